// "core_session_build_table_window_payload" and "core_session_build_table_export_document": the
// request text goes unread to the host operation under the resident-session lock; the logs' work
// runs in parts on the blocking pool.
#include "app/core_session/table_window_commands.h"

#include "app/core_session/session_bridge.h"
#include "app/shell/command_table.h"
#include "brightwake/host/frame/operation_names.h"
#include "brightwake/host/session/table_window_operations.h"

namespace bw::app {

void register_table_window_commands(CommandTable& table) {
  using session_bridge::json_text_command;
  table.add("core_session_build_table_window_payload",
            json_text_command<&host::build_table_window_payload>(host::op::kBuildTableWindowPayload, "requestJson"));
  table.add("core_session_build_table_export_document",
            json_text_command<&host::build_table_export_document>(host::op::kBuildTableExportDocument, "requestJson"));
}

}  // namespace bw::app
