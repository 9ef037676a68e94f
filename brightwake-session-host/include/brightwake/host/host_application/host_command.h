// The host command: the envelope around one of 44 command kinds, and the kind table through which
// each kind is read and carried out. A command family plugs in by filling its rows of the table.
#pragma once

#include <any>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/foundation/result.h"
#include "brightwake/host/host_application/fleet_roles.h"
#include "brightwake/host/host_application/host_application.h"
#include "brightwake/host/host_application/host_transition.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::host {

inline constexpr std::string_view kHostCommandContractName = "BrightwakeHostCommand";
inline constexpr std::uint32_t kHostCommandContractVersion = 4;
inline constexpr std::size_t kHostCommandKindCount = 44;

// What a handler works on and reports: a copy of the state that replaces the host's own only when
// the command succeeds, so a refused command changes nothing.
struct HostCommandContext {
  const WorkspaceRegistry& registry;
  HostApplicationState& state;
  std::vector<std::string>& changed_surface_ids;
  std::vector<HostTransitionEffect>& effects;
  // Set by the fleet role kinds; the closing step turns it into fleet role effects.
  FleetRoleChange fleet_roles;
  // Cleared by a handler whose path ends without the closing fleet role step.
  bool run_fleet_role_step = true;

  // Asks the page to save the snapshot.
  void persist_snapshot() { effects.push_back(persist_snapshot_effect()); }
};

// A command kind as read: its position in the kind table and its members.
struct HostCommandKind {
  std::size_t position = 0;
  std::any members;
};

struct HostApplicationCommand {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  HostCommandKind command;
};

// One row of the kind table.
struct HostCommandKindRow {
  std::string_view tag;
  // Reads the kind's members from the command's other members (document order, repeats kept);
  // null for the unit kinds, which ignore every member.
  bool (*read)(std::span<json::Member> members, std::any& out, std::string& error) = nullptr;
  // Carries the kind out on the context's state; null while the kind's family is not built.
  Status (*execute)(HostCommandContext& context, const std::any& members) = nullptr;
  // True only when every refusal of the kind comes before its first change: it then runs on the
  // state itself rather than on a copy.
  bool checks_first = false;
  // The field table `read` reads the members through, for describing the kind; null for the unit kinds.
  const json::RecordSpec& (*record)() = nullptr;
};

// Walks the members once in document order under the record's table: unknown names skipped, a
// name met twice refused at once, then the first absent required field in declaration order.
bool read_record_members(const json::RecordSpec& record_spec, void* record, std::span<json::Member> members,
                         std::string& error);

// A struct kind's reader: the kind's members as the kind tag reader held them, to the kind or its
// one decoding failure.
template <class Command>
using CommandKindReader = Result<Command> (*)(std::span<json::Member> members);

// The member walk under the record of `Command`, which every struct kind's reader performs.
template <class Command>
Result<Command> read_command_kind(std::span<json::Member> members) {
  Command command{};
  std::string error;
  if (!read_record_members(Command::json_record(), &command, members, error)) return fail(std::move(error));
  return command;
}

// A kind's reader in the form of the table's rows.
template <class Command, CommandKindReader<Command> Read>
bool read_kind_members(std::span<json::Member> members, std::any& out, std::string& error) {
  auto command = Read(members);
  if (!command) {
    error = command.error();
    return false;
  }
  out = std::move(*command);
  return true;
}

// Whether a kind may run on the state itself (every refusal before its first change).
enum class Refusals : bool { may_follow_changes, before_changes };

// A row of a kind with members, read by the kind's reader `Read` and carried out by `Execute`.
template <class Command, Status (*Execute)(HostCommandContext&, const Command&), CommandKindReader<Command> Read>
constexpr HostCommandKindRow struct_kind(std::string_view tag, Refusals refusals = Refusals::may_follow_changes) {
  return {tag, &read_kind_members<Command, Read>,
          [](HostCommandContext& context, const std::any& members) {
            return Execute(context, std::any_cast<const Command&>(members));
          },
          refusals == Refusals::before_changes, &Command::json_record};
}
template <Status (*Execute)(HostCommandContext&)>
constexpr HostCommandKindRow unit_kind(std::string_view tag, Refusals refusals = Refusals::may_follow_changes) {
  return {tag, nullptr, [](HostCommandContext& context, const std::any&) { return Execute(context); },
          refusals == Refusals::before_changes};
}

// The 44 rows in position order.
std::span<const HostCommandKindRow> host_command_kind_table();

// The kind's position from the value of "type": its tag, or the position itself as an integer.
Result<std::size_t> host_command_kind_from_tag(json::Value tag);
// The kind from the command's members other than the envelope's (document order, repeats kept):
// "type" selects the row, whose record reads the other members; a unit kind ignores them.
Result<HostCommandKind> deserialize_host_application_command_kind(std::span<json::Member> held);

// Reads the whole command text: the envelope, then the kind. Refusals end with the position.
Result<HostApplicationCommand> deserialize_host_application_command(std::string_view text);

// Runs one read kind on a copy of the state, then the fleet role closing step; the host's state
// is replaced only on success.
Result<HostTransition> execute_host_command(HostApplication& host, const HostCommandKind& command);
// The same for one row of the table and the members it read.
Result<HostTransition> run_host_command(HostApplication& host, const HostCommandKindRow& row, const std::any& members);

// The command text to the transition text, or the message of the refusal.
Result<std::string> dispatch_host_command(HostApplication& host, std::string_view command_json);

}  // namespace bw::host
