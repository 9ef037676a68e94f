// The wind operations: decode, one core call on the resident session, write.
#include "brightwake/host/session/wind_operations.h"

#include "brightwake/core/session/wind_recompute.h"
#include "brightwake/host/frame/operation_names.h"

namespace bw::host {

HostResult<std::string> recompute_wind(ResidentSlot& slot, std::string_view request_json) {
  if (!slot) return fail(host_error(op::kRecomputeWind, host_code::kSessionNotLoaded, kSessionNotLoadedDetail));
  auto request = decode_request_json<core::WindRecomputeRequest>(op::kRecomputeWind, request_json);
  if (!request) return request.failure();
  auto result = core::recompute_wind(slot->session, std::move(request).value());
  if (!result) return fail(host_error_from_core_error(op::kRecomputeWind, std::move(result).error()));
  return json::write_contract_compact(*result);
}

}  // namespace bw::host
