// The graph, polar, XY, compass and boat window operations: read the request, one core call, the answer's record.
#include "brightwake/host/session/chart_window_operations.h"

#include "brightwake/core/windows/boat/boat_window.h"
#include "brightwake/core/windows/compass/compass_window.h"
#include "brightwake/core/windows/graph/graph_inspection.h"
#include "brightwake/core/windows/graph/graph_window_payload.h"
#include "brightwake/core/windows/polar/polar_filter_reducer.h"
#include "brightwake/core/windows/polar/polar_window_payload.h"
#include "brightwake/core/windows/xy/xy_window.h"
#include "brightwake/host/frame/operation_names.h"
#include "brightwake/host/session/session_json_operation.h"
#include "brightwake/host/session/window_operation.h"

namespace bw::host {

// Answers window requests given as JSON against the resident session and hands back either a
// prepared payload or compact JSON text. Most operations only name their request type and core
// call and leave the common steps to shared helpers. The compass window and the polar filter
// reducer spell the steps out, because one has a different kind of core error and the other takes
// two JSON arguments. Failures are reported under the name of the operation that was called.
HostResult<PreparedPayload> prepare_graph_window_payload(ResidentSlot& slot, std::string_view request_json) {
  return prepare_window<core::deserialize_graph_window_request, core::build_graph_window_payload>(
      slot, op::kPrepareGraphWindowPayload, request_json);
}

// The executor is handed on to the payload builder's helper, which the graph window does without.
HostResult<PreparedPayload> prepare_polar_window_payload(ResidentSlot& slot, std::string_view request_json,
                                                         Executor& executor) {
  return prepare_window<core::deserialize_polar_window_request, core::build_polar_window_payload>(
      slot, op::kPreparePolarWindowPayload, request_json, executor);
}

HostResult<PreparedPayload> prepare_xy_window_payload(ResidentSlot& slot, std::string_view request_json,
                                                      Executor& executor) {
  return prepare_window<core::deserialize_xy_window_request, core::build_xy_window_payload>(
      slot, op::kPrepareXyWindowPayload, request_json, executor);
}

// Written out step by step because the core refuses with a single text, which has to be wrapped in
// a core error before the host can convert it.
HostResult<std::string> prepare_compass_window(ResidentSlot& slot, std::string_view request_json) {
  const std::string_view operation = op::kPrepareCompassWindow;
  // The slot is tested before the JSON is read, so with no session loaded a malformed request
  // still gets the session error.
  if (!slot) return fail(session_not_loaded(operation));
  auto request = decode_request_json<core::CompassWindowRequest>(operation, request_json);
  if (!request) return request.failure();
  auto payload = core::build_compass_window_payload(slot->session, *request);
  if (!payload) {
    // The window refuses with one text; the host reports it as the one diagnostic of its error.
    core::CoreError refused{core::core_error_with_detail(core::kCompassRequestRejectedCode, std::move(payload).error())};
    return fail(host_error_from_core_error(operation, std::move(refused)));
  }
  return json::write_contract_compact(*payload);
}

HostResult<std::string> build_boat_window_payload(ResidentSlot& slot, std::string_view request_json) {
  return run_on_session<core::BoatWindowRequest>(
      slot, op::kBuildBoatWindowPayload, request_json,
      [](core::ResidentSession& session, const core::BoatWindowRequest& request) {
        return core::build_boat_window_payload(session, request);
      });
}

HostResult<std::string> inspect_graph_times(ResidentSlot& slot, std::string_view request_json) {
  return run_on_session<core::GraphInspectionRequest>(
      slot, op::kInspectGraphTimes, request_json,
      [](core::ResidentSession& session, const core::GraphInspectionRequest& request) {
        return core::build_graph_inspection_result(session, request);
      });
}

// The new state depends on the two arguments alone. The session has to be loaded, but its content
// is not read.
HostResult<std::string> reduce_polar_filter_state(ResidentSlot& slot, std::string_view state_json,
                                                  std::string_view action_json) {
  const std::string_view operation = op::kReducePolarFilterState;
  if (!slot) return fail(session_not_loaded(operation));
  // Each argument is decoded under the operation's name plus its own suffix, so an error tells
  // which of the two texts was bad. The state is read first; if both are malformed, the state's
  // error is returned.
  const std::string state_operation = std::string(operation) + std::string(op::kStateArgumentSuffix);
  auto state = decode_request_json<core::PolarFilterState>(state_operation, state_json);
  if (!state) return state.failure();
  const std::string action_operation = std::string(operation) + std::string(op::kActionArgumentSuffix);
  auto action = decode_request_json<core::PolarFilterAction>(action_operation, action_json);
  if (!action) return action.failure();
  // The reducer's result is written directly, with no failure branch: once both arguments are
  // decoded, the call yields a state. The caller gets it as JSON, and nothing is stored here
  // between calls.
  return json::write_contract_compact(core::reduce_polar_filter_state(*state, *action));
}

}  // namespace bw::host
