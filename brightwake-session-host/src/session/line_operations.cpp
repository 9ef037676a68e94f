// The lines, start window and race-cut planning operations: decode, one core call on the resident
// session, write.
#include "brightwake/host/session/line_operations.h"

#include "brightwake/core/race_cut/race_cut_plan.h"
#include "brightwake/core/race_cut/vkx_race_cut.h"
#include "brightwake/core/session/lines/lines_request.h"
#include "brightwake/core/windows/start/start_window_payload.h"
#include "brightwake/host/frame/operation_names.h"
#include "brightwake/host/session/session_json_operation.h"
#include "brightwake/host/session/window_operation.h"

namespace bw::host {

// Puts line changes, two kinds of race-cut planning and the start window on the resident session,
// each through a shared frame that takes the slot, the operation name and the request text. The
// plans return the text of run_on_session directly. The lines request goes through
// run_request_on_session instead, which hands back the core result so that it can be wrapped as a
// RecordText here. The start window gives its reader and its builder as template arguments.
HostResult<RecordText> apply_lines_request(ResidentSlot& slot, std::string_view request_json) {
  auto result = run_request_on_session<core::LinesRequest>(
      slot, op::kApplyLinesRequest, request_json,
      [](core::ResidentSession& session, core::LinesRequest& request) {
        // The request comes by mutable reference so that it can be moved into the core; it must
        // not be read after this call.
        return core::apply_lines_request(session, std::move(request));
      });
  if (!result) return std::move(result).failure();
  return RecordText::of(std::move(result).value());
}

HostResult<std::string> plan_race_cut(ResidentSlot& slot, std::string_view request_json) {
  return run_on_session<core::RaceCutPlanRequest>(
      slot, op::kPlanRaceCut, request_json,
      [](core::ResidentSession& session, const core::RaceCutPlanRequest& request) {
        return core::plan_race_cut(session, request);
      });
}

HostResult<std::string> plan_vkx_race_cut(ResidentSlot& slot, std::string_view request_json) {
  return run_on_session<core::VkxRaceCutPlanRequest>(
      slot, op::kPlanVkxRaceCut, request_json,
      [](core::ResidentSession& session, const core::VkxRaceCutPlanRequest& request) {
        return core::plan_vkx_race_cut(session, request);
      });
}

HostResult<PreparedPayload> prepare_start_window_payload(ResidentSlot& slot, std::string_view request_json) {
  return prepare_window<core::deserialize_start_window_request, core::build_start_window_payload>(
      slot, op::kPrepareStartWindowPayload, request_json);
}

}  // namespace bw::host
