// The maneuver window operations: read the request, one core call, the record's text beside its points.
#include "brightwake/host/session/maneuver_visual_operations.h"

#include "brightwake/core/windows/maneuver_visuals/maneuver_graph_payload.h"
#include "brightwake/core/windows/maneuver_visuals/maneuver_track_payload.h"
#include "brightwake/host/frame/operation_names.h"
#include "brightwake/host/session/window_operation.h"

namespace bw::host {

// Prepares the graph and the track payloads by instantiating prepare_window with two core
// functions each, the request reader first and the function that handles the request second. The
// two must belong to the same window. Slot, operation name and request text are passed on
// unchanged, and the frame's result is returned as it comes.
HostResult<PreparedPayload> prepare_maneuver_graph_window_payload(ResidentSlot& slot, std::string_view request_json) {
  return prepare_window<core::deserialize_maneuver_graph_window_request, core::validate_maneuver_graph_request>(
      slot, op::kPrepareManeuverGraphWindowPayload, request_json);
}

HostResult<PreparedPayload> prepare_maneuver_track_window_payload(ResidentSlot& slot, std::string_view request_json) {
  return prepare_window<core::deserialize_maneuver_track_window_request, core::validate_maneuver_track_request>(
      slot, op::kPrepareManeuverTrackWindowPayload, request_json);
}

}  // namespace bw::host
