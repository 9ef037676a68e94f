// The maneuver recompute operation: decode, one core call on the resident session, write.
#include "brightwake/host/session/maneuver_operations.h"

#include "brightwake/core/session/maneuver_detection/detection_pipeline.h"
#include "brightwake/host/frame/operation_names.h"

namespace bw::host {

HostResult<std::string> recompute_maneuvers_v1(ResidentSlot& slot, std::string_view request_json) {
  if (!slot) return fail(host_error(op::kRecomputeManeuversV1, host_code::kSessionNotLoaded, kSessionNotLoadedDetail));
  auto request = decode_request_json<core::ManeuverRecomputeRequest>(op::kRecomputeManeuversV1, request_json);
  if (!request) return request.failure();
  auto receipt = core::recompute_maneuvers_v1(slot->session, *request);
  if (!receipt) return fail(host_error_from_core_error(op::kRecomputeManeuversV1, std::move(receipt).error()));
  return json::write_contract_compact(*receipt);
}

}  // namespace bw::host
