// The maneuver operations: decode, one core call, write.
#include "brightwake/host/session/maneuver_operations.h"

#include "brightwake/core/session/maneuver_detection/detection_pipeline.h"
#include "brightwake/core/windows/maneuvers/maneuver_selection.h"
#include "brightwake/core/windows/maneuvers/maneuvers_window_payload.h"
#include "brightwake/host/frame/operation_names.h"

namespace bw::host {

// Recomputes maneuvers, builds their window payload and reduces a selection state by an action,
// each answered as compact JSON. The first two check the slot, decode one request and map a core
// failure to a host error under the operation's name. The reducer also demands a loaded slot, but
// it never hands the session to the core and works on its two decoded texts alone.
HostResult<std::string> recompute_maneuvers_v1(ResidentSlot& slot, std::string_view request_json, Executor& executor) {
  if (!slot) return fail(session_not_loaded(op::kRecomputeManeuversV1));
  auto request = decode_request_json<core::ManeuverRecomputeRequest>(op::kRecomputeManeuversV1, request_json);
  if (!request) return request.failure();
  auto receipt = core::recompute_maneuvers_v1(slot->session, *request, executor);
  if (!receipt) return fail(host_error_from_core_error(op::kRecomputeManeuversV1, std::move(receipt).error()));
  return json::write_contract_compact(*receipt);
}

HostResult<std::string> build_maneuvers_window_payload(ResidentSlot& slot, std::string_view request_json) {
  const std::string_view operation = op::kBuildManeuversWindowPayload;
  if (!slot) return fail(session_not_loaded(operation));
  auto request = decode_request_json<core::ManeuversWindowRequest>(operation, request_json);
  if (!request) return request.failure();
  auto payload = core::build_maneuvers_window_payload(slot->session, *request);
  if (!payload) return fail(host_error_from_core_error(operation, std::move(payload).error()));
  return json::write_contract_compact(*payload);
}

HostResult<std::string> reduce_maneuver_selection(ResidentSlot& slot, std::string_view state_json,
                                                  std::string_view action_json) {
  const std::string_view operation = op::kReduceManeuverSelection;
  if (!slot) return fail(session_not_loaded(operation));
  // Two texts are decoded for one operation, so each gets its own suffix on the operation name; a
  // decode failure then tells whether the state or the action was bad.
  const std::string state_operation = std::string(operation) + std::string(op::kStateArgumentSuffix);
  // The state is read before the action, so when both texts are bad the state's failure is the one
  // returned.
  auto state = decode_request_json<core::ManeuverSelectionState>(state_operation, state_json);
  if (!state) return state.failure();
  const std::string action_operation = std::string(operation) + std::string(op::kActionArgumentSuffix);
  auto action = decode_request_json<core::ManeuverSelectionAction>(action_operation, action_json);
  if (!action) return action.failure();
  // No core error is mapped here: once both texts have decoded, the reduced state goes straight to
  // the writer.
  return json::write_contract_compact(core::reduce_maneuver_selection(*state, *action));
}

}  // namespace bw::host
