// "core_session_get_selection_result" and "core_session_apply_analysis_control_intent": the request
// text goes unread to the host operation under the resident-session lock.
#include "app/core_session/selection_commands.h"

#include "app/core_session/session_bridge.h"
#include "brightwake/host/frame/operation_names.h"
#include "brightwake/host/session/selection_operations.h"

namespace bw::app {

void register_core_session_selection_commands(CommandTable& table) {
  using session_bridge::json_text_command;
  table.add("core_session_get_selection_result",
            json_text_command<&host::get_selection_result>(host::op::kGetSelectionResult, "requestJson"));
  // Its cross-log step shares its work on the boats between the command thread and the blocking pool.
  table.add("core_session_apply_analysis_control_intent", [](App& app, const CommandCall& call) {
    auto text = Args(call).string("requestJson");
    if (!text) return Reply::error(text.error());
    return session_bridge::bridge(app, host::op::kApplyAnalysisControlIntent, [&](host::ResidentSlot& slot) {
      return host::apply_analysis_control_intent(slot, *text, app.blocking_pool());
    });
  });
}

}  // namespace bw::app
