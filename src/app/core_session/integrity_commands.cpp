// "core_session_analyze_log_integrity" and "core_session_plan_location_cleanup": the request text
// goes unread to one host operation under the resident-session lock.
#include "app/core_session/integrity_commands.h"

#include "app/core_session/session_bridge.h"
#include "brightwake/host/frame/operation_names.h"
#include "brightwake/host/session/integrity_operations.h"

namespace bw::app {

void register_core_session_integrity_commands(CommandTable& table) {
  using session_bridge::json_text_command;
  table.add("core_session_analyze_log_integrity",
            json_text_command<&host::analyze_log_integrity>(host::op::kAnalyzeLogIntegrity, "requestJson"));
  table.add("core_session_plan_location_cleanup",
            json_text_command<&host::plan_location_cleanup>(host::op::kPlanLocationCleanup, "requestJson"));
}

}  // namespace bw::app
