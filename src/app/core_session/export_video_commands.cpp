// "core_session_build_video_window_payload" and "core_session_build_export_document": the request
// text goes unread to the host operation under the resident-session lock.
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
  table.add("core_session_build_export_document",
            json_text_command<&host::build_export_document>(host::op::kBuildExportDocument, "requestJson"));
}

}  // namespace bw::app
