// Reading a host command (envelope, then kind) and carrying it out: reading refusals come before the
// host's state is touched, and a handler whose refusals may follow its changes works on a copy that
// replaces the state only on success.
#include "brightwake/host/host_application/host_command.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include "brightwake/json/reader.h"
#include "brightwake/json/record.h"

namespace bw::host {

namespace {

constexpr std::string_view kContractNameKey = "contractName";
constexpr std::string_view kContractVersionKey = "contractVersion";
constexpr std::string_view kTypeKey = "type";
constexpr std::string_view kCommandExpected = "struct HostApplicationCommand";
// Surfaces refreshed for a fleet role change are marked with this reason when they are not showing.
constexpr std::string_view kFleetRoleChangeReason = "fleet-role-change";

std::string backquoted(std::string_view what, std::string_view key) {
  return std::string(what) + " `" + std::string(key) + "`";
}

std::array<std::string_view, kHostCommandKindCount> kind_tags() {
  std::array<std::string_view, kHostCommandKindCount> tags{};
  const auto table = host_command_kind_table();
  for (std::size_t i = 0; i < tags.size(); ++i) tags[i] = table[i].tag;
  return tags;
}

}  // namespace

Result<std::size_t> host_command_kind_from_tag(json::Value tag) {
  const json::HostContentWording wording;
  if (tag.is_unsigned()) {
    if (tag.as_unsigned() < kHostCommandKindCount) return static_cast<std::size_t>(tag.as_unsigned());
    return fail("invalid value: " + json::describe_found(tag) + ", expected variant index 0 <= i < " +
                std::to_string(kHostCommandKindCount));
  }
  if (!tag.is_string()) return fail(json::invalid_type_text(tag, "variant identifier"));
  static const auto tags = kind_tags();
  std::size_t position = 0;
  std::string error;
  if (!json::read_enum_value(tags, position, std::move(tag), error)) return fail(std::move(error));
  return position;
}

Result<HostCommandKind> deserialize_host_application_command_kind(std::span<json::Member> held) {
  std::vector<json::Member> members;
  members.reserve(held.size());
  std::optional<std::size_t> position;
  for (json::Member& member : held) {
    if (member.key != kTypeKey) {
      members.push_back(std::move(member));
      continue;
    }
    if (position) return fail(backquoted("duplicate field", kTypeKey));
    auto found = host_command_kind_from_tag(std::move(member.value));
    if (!found) return found.failure();
    position = *found;
  }
  if (!position) return fail(backquoted("missing field", kTypeKey));
  HostCommandKind out;
  out.position = *position;
  const HostCommandKindRow& row = host_command_kind_table()[out.position];
  std::string error;
  if (row.read != nullptr && !row.read(members, out.members, error)) return fail(std::move(error));
  return out;
}

namespace {

void push_surface_once(std::vector<std::string>& ids, const std::string& id) {
  if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
}

// The fleet role effects: the committed revision, each participating surface refreshed when it
// shows in the active profile or marked stale otherwise, and the analysis control when the primary
// focus moved.
void push_fleet_role_change_effects(HostCommandContext& context, bool primary_focus_changed) {
  const FleetRoleSession& roles = context.state.runtime.fleet_roles;
  context.effects.push_back(fleet_roles_committed_effect(roles.revision, primary_focus_changed));
  const HostApplicationSnapshot& snapshot = context.state.snapshot;
  const auto profile = snapshot.workspace.profiles.find(snapshot.active_profile);
  for (const WorkspaceSurfaceDescriptor& surface : context.registry.surfaces) {
    if (!surface.fleet_role_policy.consumes) continue;
    push_surface_once(context.changed_surface_ids, surface.id);
    bool visible = false;
    if (profile != snapshot.workspace.profiles.end()) {
      auto panel = profile->second.panels.find(surface.id);
      visible = panel != profile->second.panels.end() && panel->second.is_visible;
    }
    if (visible) {
      context.effects.push_back(surface_effect(HostEffectKind::cancel_surface, surface.id));
      context.effects.push_back(surface_effect(HostEffectKind::refresh_surface, surface.id));
    } else {
      context.effects.push_back(mark_surface_dirty_effect(surface.id, std::string(kFleetRoleChangeReason), roles.revision));
    }
  }
  if (primary_focus_changed) {
    context.effects.push_back(recompute_analysis_control_effect(roles.primary_focus_log_id, roles.revision));
  }
}

}  // namespace

bool read_record_members(const json::RecordSpec& record_spec, void* record, std::span<json::Member> members,
                         std::string& error) {
  // The kind's own wording, also when its reader is called without the kind tag reader around it.
  const json::HostContentWording wording;
  const auto& fields = record_spec.fields();
  std::vector<bool> seen(fields.size(), false);
  for (json::Member& member : members) {
    const int index = record_spec.find(member.key, 0);
    if (index < 0) continue;
    const auto i = static_cast<std::size_t>(index);
    if (seen[i]) {
      error = backquoted("duplicate field", fields[i].key);
      return false;
    }
    seen[i] = true;
    const json::Field& f = fields[i];
    if (!f.codec->read_value(static_cast<char*>(record) + f.offset, std::move(member.value), error)) return false;
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (seen[i]) continue;
    const json::Field& f = fields[i];
    if (f.presence == json::Presence::required) {
      error = backquoted("missing field", f.key);
      return false;
    }
    if (f.presence == json::Presence::optional) f.codec->set_absent(static_cast<char*>(record) + f.offset);
  }
  return true;
}

Result<HostApplicationCommand> deserialize_host_application_command(std::string_view text) {
  json::TextReader reader(text);
  // The kind's records walk their objects as the text gave them, so a key given twice is met twice.
  reader.keep_document_order();
  // A contract version past 64 bits is refused by value; the kind's kept members stay values.
  reader.read_wide_integers_as_integers(true);
  HostApplicationCommand command;
  std::vector<json::Member> held;
  bool has_name = false, has_version = false;
  // There is no array form: an array is refused like any other value, where reading stopped (its
  // opening bracket), not before the text's first byte.
  bool ok = reader.peek_token() == '['
                ? reader.fail_at_next("invalid type: sequence, expected " + std::string(kCommandExpected))
                : reader.begin_object(kCommandExpected);
  bool first = true, has = false;
  std::string_view key;
  while (ok) {
    if (!(ok = reader.next_key(first, has, key)) || !has) break;
    if (key == kContractNameKey || key == kContractVersionKey) {
      const bool is_name = key == kContractNameKey;
      bool& seen = is_name ? has_name : has_version;
      if (seen) {
        ok = reader.fail_here(backquoted("duplicate field", key));
        break;
      }
      seen = true;
      if (!(ok = reader.member_colon())) break;
      if (is_name) {
        ok = reader.read_string(command.contract_name);
      } else {
        std::uint64_t version = 0;
        ok = reader.read_unsigned(version, std::numeric_limits<std::uint32_t>::max(), "u32");
        command.contract_version = static_cast<std::uint32_t>(version);
      }
      continue;
    }
    json::Member member{std::string(key), json::Value()};
    if (!(ok = reader.member_colon())) break;
    if ((ok = reader.read_value(member.value))) held.push_back(std::move(member));
  }
  if (ok) ok = reader.end_object();
  if (ok && !has_name) ok = reader.fail_here(backquoted("missing field", kContractNameKey));
  if (ok && !has_version) ok = reader.fail_here(backquoted("missing field", kContractVersionKey));
  if (ok) {
    auto kind = deserialize_host_application_command_kind(held);
    if (kind) command.command = std::move(*kind);
    else ok = reader.fail_here(kind.error());
  }
  if (ok) ok = reader.finish();
  if (!ok) return fail(reader.error_text());
  return command;
}

Result<HostTransition> execute_host_command(HostApplication& host, const HostCommandKind& command) {
  return run_host_command(host, host_command_kind_table()[command.position], command.members);
}

Result<HostTransition> run_host_command(HostApplication& host, const HostCommandKindRow& row, const std::any& members) {
  if (row.execute == nullptr) return fail("host command " + std::string(row.tag) + " is not built yet");

  HostTransition transition;
  // A kind whose checks all come before its first change runs on the state itself; any other on a copy.
  std::optional<HostApplicationState> copy;
  if (!row.checks_first) copy.emplace(host.state);
  HostApplicationState& working = copy ? *copy : host.state;
  HostCommandContext context{*host.registry, working, transition.changed_surface_ids, transition.effects, {}, true};
  if (auto done = row.execute(context, members); !done) return done.failure();

  if (context.run_fleet_role_step) {
    FleetRoleChange pruned =
        prune_fleet_roles(working.runtime.fleet_roles, working.snapshot.application_session.open_log_ids);
    if (pruned.changed || context.fleet_roles.changed) {
      push_fleet_role_change_effects(context, pruned.primary_focus_changed || context.fleet_roles.primary_focus_changed);
    }
  }
  if (copy) host.state = std::move(*copy);
  return transition;
}

Result<std::string> dispatch_host_command(HostApplication& host, std::string_view command_json) {
  auto command = deserialize_host_application_command(command_json);
  if (!command) return fail("host command is invalid: " + command.error());
  if (command->contract_name != kHostCommandContractName || command->contract_version != kHostCommandContractVersion) {
    return fail("host command contract is incompatible");
  }
  auto transition = execute_host_command(host, command->command);
  if (!transition) return transition.failure();
  // The transition carries the whole state: the runtime state is lent for the writing and handed back.
  const std::string state_text = host.snapshot_text.write(host.state.snapshot);
  transition->state = PrewrittenJson{&state_text};
  transition->runtime_state = std::move(host.state.runtime);
  std::string text = json::write_contract_compact(*transition);
  host.state.runtime = std::move(transition->runtime_state);
  return text;
}

}  // namespace bw::host
