// "core_session_build_values_window_payload": the request text goes unread to the host operation
// under the resident-session lock.
#include "app/core_session/statistics_window_commands.h"

#include "app/core_session/session_bridge.h"
#include "app/shell/command_table.h"
#include "brightwake/host/frame/operation_names.h"
#include "brightwake/host/session/statistics_window_operations.h"

namespace bw::app {

void register_statistics_window_commands(CommandTable& table) {
  using session_bridge::json_text_command;
  table.add("core_session_build_values_window_payload",
            json_text_command<&host::build_values_window_payload>(host::op::kBuildValuesWindowPayload,
                                                                  "requestJson"));
}

}  // namespace bw::app
