// Committing feature settings: the value pickers kept apart under their own contract, every other
// family through the feature settings state, and the mobile application's keys mapped to families.
#include "brightwake/host/host_application/feature_settings_commands.h"

#include <algorithm>
#include <utility>

#include "brightwake/core/windows/video/media_workspace.h"
#include "brightwake/host/host_application/feature_settings_defaults.h"
#include "brightwake/host/host_application/feature_settings_refresh.h"
#include "brightwake/host/host_application/feature_settings_state.h"
#include "brightwake/host/host_application/host_command_operations.h"
#include "brightwake/host/host_application/settings_normalization.h"
#include "brightwake/json/record.h"

namespace bw::host {

using json::field;

// Applies commits and restores of feature settings to the snapshot and queues the effects that
// announce them. The value pickers live in their own JSON value with a revision inside it; the
// other families are decoded from one shared value into a state, changed there and written back
// whole. Both routes compare old with new, so an unchanged value raises no committed effect. A
// mobile command is split into ordinary commits, run one after another on the same snapshot, and
// their effects are merged before they reach the caller.
const json::RecordSpec& CommitFeatureSettingsCommand::json_record() {
  using C = CommitFeatureSettingsCommand;
  static const json::RecordSpec record_spec("CommitFeatureSettings",
                                     {
                                         field("featureId", &C::feature_id),
                                         field("settingsContractName", &C::settings_contract_name),
                                         field("settingsContractVersion", &C::settings_contract_version),
                                         field("value", &C::value),
                                     });
  return record_spec;
}

const json::RecordSpec& RestoreFeatureSettingsDefaultsCommand::json_record() {
  static const json::RecordSpec record_spec("RestoreFeatureSettingsDefaults",
                                     {field("featureId", &RestoreFeatureSettingsDefaultsCommand::feature_id)});
  return record_spec;
}

const json::RecordSpec& CommitMobileFeatureSettingsCommand::json_record() {
  using C = CommitMobileFeatureSettingsCommand;
  static const json::RecordSpec record_spec("CommitMobileFeatureSettings", {
                                                                        field("pickerState", &C::picker_state),
                                                                        field("featureSettings", &C::feature_settings),
                                                                    });
  return record_spec;
}

Result<CommitFeatureSettingsCommand> deserialize_commit_feature_settings_command(std::span<json::Member> members) {
  return read_command_kind<CommitFeatureSettingsCommand>(members);
}

Result<RestoreFeatureSettingsDefaultsCommand> deserialize_restore_feature_settings_defaults_command(
    std::span<json::Member> members) {
  return read_command_kind<RestoreFeatureSettingsDefaultsCommand>(members);
}

Result<CommitMobileFeatureSettingsCommand> deserialize_commit_mobile_feature_settings_command(
    std::span<json::Member> members) {
  return read_command_kind<CommitMobileFeatureSettingsCommand>(members);
}

namespace {

constexpr std::string_view kVideoFeatureId = "video";
constexpr std::string_view kAppearanceFeatureId = "appearance";
constexpr std::string_view kRevisionKey = "revision";

// A revision that is missing or not an unsigned number counts as 0, so a picker state that never
// held one starts from there.
std::uint64_t picker_revision(const json::Value& picker_state) {
  const json::Value* revision = picker_state.find(kRevisionKey);
  return revision != nullptr && revision->is_unsigned() ? revision->as_unsigned() : 0;
}

// Does nothing to a value that is not an object. Callers use it twice on one candidate: first with
// the current revision for the comparison, then with the next one for storing.
void set_picker_revision(json::Value& picker_state, std::uint64_t revision) {
  if (picker_state.is_object()) picker_state.as_object().insert(std::string(kRevisionKey), json::Value(revision));
}

// Queues the committed effect and then asks for the snapshot to be saved, so a path that changes
// settings gets both by calling this once. An empty refresh list still announces the commit.
void push_committed(HostCommandContext& context, std::string feature_id, std::uint64_t revision,
                    std::vector<std::string> refresh, bool restored = false) {
  HostTransitionEffect effect;
  effect.type = HostEffectKind::feature_settings_committed;
  effect.feature_id = std::move(feature_id);
  effect.revision = revision;
  effect.restored = restored;
  effect.refresh_surface_ids = std::move(refresh);
  context.effects.push_back(std::move(effect));
  context.persist_snapshot();
}

Status commit_picker(HostCommandContext& context, const CommitFeatureSettingsCommand& command) {
  // Name and version must both match exactly; a picker value under another version is refused
  // before it is normalized or compared.
  if (command.settings_contract_name != kPickerStateContractName ||
      command.settings_contract_version != kPickerStateContractVersion) {
    return fail("picker settings contract is incompatible");
  }
  json::Value& stored = context.state.snapshot.picker_state;
  const std::uint64_t current = picker_revision(stored);
  json::Value candidate = normalize_picker_state(command.value);
  // The stored revision replaces whatever the command sent, so only real settings can differ
  // below. If revision 5 is stored and the same values arrive marked 2, the candidate becomes 5,
  // equals the stored value and nothing is announced.
  set_picker_revision(candidate, current);
  if (candidate == stored) return {};
  const std::uint64_t revision = next_feature_settings_revision(current);
  set_picker_revision(candidate, revision);
  // The exchange keeps the old value for working out which surfaces to refresh; from here on,
  // stored already refers to the new one.
  json::Value before = std::exchange(stored, std::move(candidate));
  push_committed(context, std::string(kPickerFeatureId), revision,
                 surfaces_to_refresh_for_feature_settings(kPickerFeatureId, &before, stored));
  return {};
}

// Returns a copy, not a pointer into the map, because callers compare it with the entry after the
// state has been changed in place.
std::optional<FeatureSettingsEntry> entry_of(const FeatureSettingsState& state, const std::string& feature_id) {
  const auto found = state.entries.find(feature_id);
  if (found == state.entries.end()) return std::nullopt;
  return found->second;
}

// A commit of media associations must follow the catalogue revision the page last read.
Status check_video_revision(const CommitFeatureSettingsCommand& command, const FeatureSettingsEntry* before) {
  const json::Value* expected = command.value.find("expectedRevision");
  // The check is opt-in: a command without an unsigned expectedRevision passes.
  if (expected == nullptr || !expected->is_unsigned()) return {};
  // This is the catalogue revision inside the value, not the entry's own revision. With no entry
  // or no readable number it counts as 0, so a first commit that sends expectedRevision must send
  // 0; with 3 stored, sending 2 is refused.
  const std::uint64_t stored = before != nullptr ? read_catalog_revision(before->value).value_or(0) : 0;
  if (expected->as_unsigned() != stored) return fail("Media changed. Review the operation again.");
  return {};
}

Status commit_family(HostCommandContext& context, const CommitFeatureSettingsCommand& command) {
  json::Value& stored = context.state.snapshot.feature_settings;
  // The decoded state is a working copy. The refusals below return before it is written back, so
  // they leave the stored settings as they were.
  auto state = feature_settings_state_from_value(stored);
  if (!state) return fail(feature_settings_state_error(state.error()));
  const std::optional<FeatureSettingsEntry> before = entry_of(*state, command.feature_id);
  if (command.feature_id == kVideoFeatureId) {
    if (auto checked = check_video_revision(command, before ? &*before : nullptr); !checked) return checked;
    // Media associations the video window could not use are refused before anything is stored.
    if (auto message = core::validate_media_workspace(command.value)) return fail(std::move(*message));
  }
  auto diagnostic = commit_feature_settings(*state, command.feature_id, command.settings_contract_name,
                                            command.settings_contract_version, command.value);
  // The entry is looked up again after the commit, since the commit may have created it; at()
  // relies on one being there for this feature, applied or not.
  const FeatureSettingsEntry& after = state->entries.at(command.feature_id);
  if (!before || !(*before == after)) {
    std::vector<std::string> refresh;
    // Settings that were kept but not applied are still announced, with no surfaces to refresh,
    // because what the surfaces show has not changed.
    if (after.applied) {
      refresh = surfaces_to_refresh_for_feature_settings(command.feature_id, before ? &before->value : nullptr, after.value);
    }
    push_committed(context, command.feature_id, after.revision, std::move(refresh));
  }
  // Reported separately from the committed effect, so a commit that left the entry equal to the
  // old one can still yield a diagnostic.
  if (diagnostic) {
    HostTransitionEffect effect;
    effect.type = HostEffectKind::feature_settings_diagnostic;
    effect.diagnostic = json::contract_to_value(*diagnostic);
    context.effects.push_back(std::move(effect));
  }
  // Written back even when the entry is unchanged, since the state carries diagnostics beside its
  // entries.
  stored = json::contract_to_value(*state);
  return {};
}

}  // namespace

Status execute_commit_feature_settings(HostCommandContext& context, const CommitFeatureSettingsCommand& command) {
  if (command.feature_id == kPickerFeatureId) return commit_picker(context, command);
  return commit_family(context, command);
}

Status execute_restore_feature_settings_defaults(HostCommandContext& context,
                                                const RestoreFeatureSettingsDefaultsCommand& command) {
  if (command.feature_id == kPickerFeatureId) {
    json::Value& stored = context.state.snapshot.picker_state;
    const std::uint64_t current = picker_revision(stored);
    // Normalizing no value at all yields the default picker state. As in a commit, it takes the
    // current revision first, so restoring pickers already at their defaults ends here without a
    // new revision.
    json::Value candidate = normalize_picker_state(std::nullopt);
    set_picker_revision(candidate, current);
    if (candidate == stored) return {};
    const std::uint64_t revision = next_feature_settings_revision(current);
    set_picker_revision(candidate, revision);
    stored = std::move(candidate);
    push_committed(context, std::string(kPickerFeatureId), revision,
                   surfaces_to_refresh_for_feature_settings(kPickerFeatureId, nullptr, stored), true);
    return {};
  }
  json::Value& stored = context.state.snapshot.feature_settings;
  auto state = feature_settings_state_from_value(stored);
  if (!state) return fail(feature_settings_state_error(state.error()));
  const std::optional<FeatureSettingsEntry> before = entry_of(*state, command.feature_id);
  auto revision = restore_feature_settings_defaults(*state, command.feature_id);
  if (!revision) return revision.failure();
  const FeatureSettingsEntry& after = state->entries.at(command.feature_id);
  // A family already at its defaults keeps its entry and revision, so before and after are equal
  // and no effect is queued. A family without an entry always continues, because the restore has
  // just created one.
  if (before && *before == after) return {};
  stored = json::contract_to_value(*state);
  push_committed(context, command.feature_id, *revision,
                 surfaces_to_refresh_for_feature_settings(command.feature_id, nullptr, after.value), true);
  return {};
}

Status execute_commit_mobile_feature_settings(HostCommandContext& context,
                                              const CommitMobileFeatureSettingsCommand& command) {
  // Commits are collected first and run later: the pickers lead when present, then the families in
  // the order of the key table.
  std::vector<CommitFeatureSettingsCommand> commits;
  if (!command.picker_state.is_null()) {
    commits.push_back({std::string(kPickerFeatureId), std::string(kPickerStateContractName),
                       kPickerStateContractVersion, command.picker_state});
  }
  for (const auto& [key, family] : mobile_feature_settings_keys()) {
    // The retired appearance family is not committed from the mobile application.
    if (family == kAppearanceFeatureId) continue;
    const json::Value* settings = command.feature_settings.find(key);
    // A family the application left out, or sent as something other than an object, is skipped, so
    // a partial command touches only the families it carries.
    if (settings == nullptr || !settings->is_object()) continue;
    const json::Value* name = settings->find("contractName");
    const json::Value* version = settings->find("contractVersion");
    // A missing contract name or version is passed on as empty or 0 rather than refused here,
    // which leaves the judgement to the same commit path the other commands use.
    commits.push_back({std::string(family), name != nullptr && name->is_string() ? name->as_string() : std::string(),
                       version != nullptr && version->is_unsigned() ? static_cast<std::uint32_t>(version->as_unsigned()) : 0,
                       *settings});
  }
  // Each commit's effects are kept once: the snapshot is asked to be saved at most once.
  std::vector<HostTransitionEffect> effects;
  for (const CommitFeatureSettingsCommand& commit : commits) {
    std::vector<HostTransitionEffect> own;
    std::vector<std::string> changed;
    // The nested context shares the state, so each commit sees what the previous ones stored, but
    // it has its own effect list so that effects can be compared before they are passed on.
    HostCommandContext nested{context.registry, context.state, changed, own, {}, true};
    if (auto done = execute_commit_feature_settings(nested, commit); !done) return done;
    for (HostTransitionEffect& effect : own) {
      // Only effects equal in every compared field are merged. Committed effects of two families
      // differ in feature_id, so both stay, in order of first appearance.
      if (std::find(effects.begin(), effects.end(), effect) == effects.end()) effects.push_back(std::move(effect));
    }
  }
  // Reached only when every commit succeeded; until then the caller's effect list has received
  // nothing from this command.
  for (HostTransitionEffect& effect : effects) context.effects.push_back(std::move(effect));
  return {};
}

}  // namespace bw::host
