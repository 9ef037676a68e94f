// The graph and polar window operations: read the request, one core call, the answer's record.
#include "brightwake/host/session/chart_window_operations.h"

#include "brightwake/core/windows/graph/graph_inspection.h"
#include "brightwake/core/windows/graph/graph_window_payload.h"
#include "brightwake/core/windows/polar/polar_window_payload.h"
#include "brightwake/host/frame/operation_names.h"
#include "brightwake/host/session/session_json_operation.h"
#include "brightwake/host/session/window_operation.h"

namespace bw::host {

HostResult<PreparedPayload> prepare_graph_window_payload(ResidentSlot& slot, std::string_view request_json) {
  return prepare_window<core::deserialize_graph_window_request, core::build_graph_window_payload>(
      slot, op::kPrepareGraphWindowPayload, request_json);
}

HostResult<PreparedPayload> prepare_polar_window_payload(ResidentSlot& slot, std::string_view request_json) {
  return prepare_window<core::deserialize_polar_window_request, core::build_polar_window_payload>(
      slot, op::kPreparePolarWindowPayload, request_json);
}

HostResult<std::string> inspect_graph_times(ResidentSlot& slot, std::string_view request_json) {
  return run_on_session<core::GraphInspectionRequest>(
      slot, op::kInspectGraphTimes, request_json,
      [](core::ResidentSession& session, const core::GraphInspectionRequest& request) {
        return core::build_graph_inspection_result(session, request);
      });
}

}  // namespace bw::host
