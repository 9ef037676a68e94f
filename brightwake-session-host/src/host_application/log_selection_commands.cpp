// The active log, the selected logs and the fleet roles as commands.
#include "brightwake/host/host_application/log_selection_commands.h"

#include "brightwake/host/host_application/application_session_logs.h"
#include "brightwake/host/host_application/fleet_roles.h"
#include "brightwake/json/record.h"

namespace bw::host {

using json::field;

// Reads the commands for the active log, the selected logs and the fleet roles, and applies them
// to the host state. The log commands change the application session in the snapshot and ask for
// it to be persisted when something changed. The role commands change the runtime's fleet roles,
// checked against the open logs, and merge what changed into the command context instead of
// queuing an effect. Two small helpers hold these two ways of reporting, so that the execute
// functions stay alike.
const json::RecordSpec& SetActiveLogCommand::json_record() {
  static const json::RecordSpec record_spec("SetActiveLog", {field("logId", &SetActiveLogCommand::log_id)});
  return record_spec;
}

const json::RecordSpec& SetSelectedLogsCommand::json_record() {
  static const json::RecordSpec record_spec("SetSelectedLogs", {field("logIds", &SetSelectedLogsCommand::log_ids)});
  return record_spec;
}

const json::RecordSpec& SetFleetRoleCommand::json_record() {
  static const json::RecordSpec record_spec("SetFleetRole", {
                                                         field("logId", &SetFleetRoleCommand::log_id),
                                                         field("role", &SetFleetRoleCommand::role),
                                                     });
  return record_spec;
}

const json::RecordSpec& SetFleetRolesCommand::json_record() {
  static const json::RecordSpec record_spec("SetFleetRoles", {
                                                          field("logIds", &SetFleetRolesCommand::log_ids),
                                                          field("role", &SetFleetRolesCommand::role),
                                                      });
  return record_spec;
}

const json::RecordSpec& MakePrimaryFocusCommand::json_record() {
  static const json::RecordSpec record_spec("MakePrimaryFocus", {field("logId", &MakePrimaryFocusCommand::log_id)});
  return record_spec;
}

Result<SetActiveLogCommand> deserialize_set_active_log_command(std::span<json::Member> members) {
  return read_command_kind<SetActiveLogCommand>(members);
}

Result<SetSelectedLogsCommand> deserialize_set_selected_logs_command(std::span<json::Member> members) {
  return read_command_kind<SetSelectedLogsCommand>(members);
}

Result<SetFleetRoleCommand> deserialize_set_fleet_role_command(std::span<json::Member> members) {
  return read_command_kind<SetFleetRoleCommand>(members);
}

Result<SetFleetRolesCommand> deserialize_set_fleet_roles_command(std::span<json::Member> members) {
  return read_command_kind<SetFleetRolesCommand>(members);
}

Result<MakePrimaryFocusCommand> deserialize_make_primary_focus_command(std::span<json::Member> members) {
  return read_command_kind<MakePrimaryFocusCommand>(members);
}

namespace {

// The session has already been changed when this runs, since the call that changes it is evaluated
// as the argument. This only turns its result into a status and, where needed, an effect.
Status persist_when(HostCommandContext& context, Result<bool> changed) {
  if (!changed) return changed.failure();
  // A command that sets what is already set reports false and so causes no needless write of the
  // snapshot.
  if (*changed) context.effects.push_back(persist_snapshot_effect());
  return {};
}

// Counterpart of persist_when for roles. It queues no effect itself; the change is left in the
// context for whoever ends the transition.
Status report_roles(HostCommandContext& context, Result<FleetRoleChange> change) {
  if (!change) return change.failure();
  // Merged, not assigned, so a change noted earlier in the same context is not lost when a later
  // command changes nothing.
  context.fleet_roles |= *change;
  return {};
}

// Returns a reference into the snapshot, so it must not be kept across a change to the open logs.
// The role functions change the runtime part of the state, which is separate from this list.
const std::vector<std::string>& open_log_ids(const HostCommandContext& context) {
  return context.state.snapshot.application_session.open_log_ids;
}

}  // namespace

Status execute_set_active_log(HostCommandContext& context, const SetActiveLogCommand& command) {
  return persist_when(context, set_active_log(context.state.snapshot.application_session, command.log_id));
}

Status execute_set_selected_logs(HostCommandContext& context, const SetSelectedLogsCommand& command) {
  return persist_when(context, set_selected_logs(context.state.snapshot.application_session, command.log_ids));
}

Status execute_set_fleet_role(HostCommandContext& context, const SetFleetRoleCommand& command) {
  // Wraps the single ID in an array so that one log and many go through the same set_fleet_roles
  // and obey the same rules.
  const std::string ids[] = {command.log_id};
  return report_roles(context, set_fleet_roles(context.state.runtime.fleet_roles, open_log_ids(context), ids, command.role));
}

// The whole list goes down in one call, giving one result for all the logs instead of one for
// each.
Status execute_set_fleet_roles(HostCommandContext& context, const SetFleetRolesCommand& command) {
  return report_roles(context, set_fleet_roles(context.state.runtime.fleet_roles, open_log_ids(context),
                                               command.log_ids, command.role));
}

// Changes roles as well, so it reports through the same merged change as the commands that set a
// role by name.
Status execute_make_primary_focus(HostCommandContext& context, const MakePrimaryFocusCommand& command) {
  return report_roles(context, make_primary_focus(context.state.runtime.fleet_roles, open_log_ids(context), command.log_id));
}

// Needs neither the open logs nor a failure path: the reset yields its change directly, not
// wrapped in a result, so report_roles is not used and the status is a success.
Status execute_reset_fleet_roles(HostCommandContext& context) {
  context.fleet_roles |= reset_fleet_roles(context.state.runtime.fleet_roles);
  return {};
}

}  // namespace bw::host
