// The command kinds of the active log, the selected logs and the fleet roles.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "brightwake/foundation/result.h"
#include "brightwake/host/host_application/host_command.h"
#include "brightwake/host/host_application/host_runtime_state.h"
#include "brightwake/json/record_fwd.h"

namespace bw::host {

struct SetActiveLogCommand {
  std::optional<std::string> log_id;
  static const json::RecordSpec& json_record();
};

struct SetSelectedLogsCommand {
  std::vector<std::string> log_ids;
  static const json::RecordSpec& json_record();
};

struct SetFleetRoleCommand {
  std::string log_id;
  FleetRole role = FleetRole::normal;
  static const json::RecordSpec& json_record();
};

struct SetFleetRolesCommand {
  std::vector<std::string> log_ids;
  FleetRole role = FleetRole::normal;
  static const json::RecordSpec& json_record();
};

struct MakePrimaryFocusCommand {
  std::string log_id;
  static const json::RecordSpec& json_record();
};

// The kinds' readers: the members the kind tag reader held, in the order of the command object.
Result<SetActiveLogCommand> deserialize_set_active_log_command(std::span<json::Member> members);
Result<SetSelectedLogsCommand> deserialize_set_selected_logs_command(std::span<json::Member> members);
Result<SetFleetRoleCommand> deserialize_set_fleet_role_command(std::span<json::Member> members);
Result<SetFleetRolesCommand> deserialize_set_fleet_roles_command(std::span<json::Member> members);
Result<MakePrimaryFocusCommand> deserialize_make_primary_focus_command(std::span<json::Member> members);

// The session kinds ask for the snapshot to be stored when they changed it; the fleet role kinds
// report their change to the closing step and add no effect themselves.
Status execute_set_active_log(HostCommandContext& context, const SetActiveLogCommand& command);
Status execute_set_selected_logs(HostCommandContext& context, const SetSelectedLogsCommand& command);
Status execute_set_fleet_role(HostCommandContext& context, const SetFleetRoleCommand& command);
Status execute_set_fleet_roles(HostCommandContext& context, const SetFleetRolesCommand& command);
Status execute_make_primary_focus(HostCommandContext& context, const MakePrimaryFocusCommand& command);
Status execute_reset_fleet_roles(HostCommandContext& context);

}  // namespace bw::host
