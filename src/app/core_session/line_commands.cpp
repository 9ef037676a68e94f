// "core_session_apply_lines_request" and "core_session_plan_race_cut": the request text goes unread to
// the host operation under the resident-session lock.
#include "app/core_session/line_commands.h"

#include "app/core_session/session_bridge.h"
#include "brightwake/host/frame/operation_names.h"
#include "brightwake/host/session/line_operations.h"

namespace bw::app {

void register_core_session_line_commands(CommandTable& table) {
  using session_bridge::json_text_command;
  table.add("core_session_apply_lines_request",
            json_text_command<&host::apply_lines_request>(host::op::kApplyLinesRequest, "requestJson"));
  table.add("core_session_plan_race_cut",
            json_text_command<&host::plan_race_cut>(host::op::kPlanRaceCut, "requestJson"));
}

}  // namespace bw::app
