// "core_session_build_video_window_payload": the request text goes unread to the host operation
// under the resident-session lock.
#include "app/core_session/export_video_commands.h"

#include "app/core_session/session_bridge.h"
#include "app/shell/command_table.h"
#include "brightwake/host/frame/operation_names.h"
#include "brightwake/host/session/export_video_operations.h"

namespace bw::app {

void register_export_video_commands(CommandTable& table) {
  using session_bridge::json_text_command;
  table.add("core_session_build_video_window_payload",
            json_text_command<&host::build_video_window_payload>(host::op::kBuildVideoWindowPayload, "requestJson"));
}

}  // namespace bw::app
