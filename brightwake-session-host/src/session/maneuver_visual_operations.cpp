// The maneuver window operations: read the request, one core call, the record's text beside its points.
#include "brightwake/host/session/maneuver_visual_operations.h"

#include <utility>

#include "brightwake/core/windows/maneuver_visuals/maneuver_graph_payload.h"
#include "brightwake/core/windows/maneuver_visuals/maneuver_track_payload.h"
#include "brightwake/host/frame/operation_names.h"
#include "brightwake/json/record.h"

namespace bw::host {
namespace {

template <auto Read, auto Build>
HostResult<PreparedPayload> prepare_window(ResidentSlot& slot, std::string_view operation, std::string_view request_json) {
  if (!slot) return fail(session_not_loaded(operation));
  auto request = Read(request_json);
  if (!request) return fail(host_error_with_owned_detail(operation, host_code::kInvalidJson, std::move(request).error()));
  auto payload = Build(slot->session, *request);
  if (!payload) return fail(host_error_from_core_error(operation, std::move(payload).error()));
  PreparedPayload prepared;
  prepared.metadata = json::write_contract_compact(*payload);
  prepared.payload = std::move(payload->packed);
  return prepared;
}

}  // namespace

HostResult<PreparedPayload> prepare_maneuver_graph_window_payload(ResidentSlot& slot, std::string_view request_json) {
  return prepare_window<core::deserialize_maneuver_graph_window_request, core::validate_maneuver_graph_request>(
      slot, op::kPrepareManeuverGraphWindowPayload, request_json);
}

HostResult<PreparedPayload> prepare_maneuver_track_window_payload(ResidentSlot& slot, std::string_view request_json) {
  return prepare_window<core::deserialize_maneuver_track_window_request, core::validate_maneuver_track_request>(
      slot, op::kPrepareManeuverTrackWindowPayload, request_json);
}

}  // namespace bw::host
