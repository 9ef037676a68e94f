// The wind operations: decode, one core call on the resident session, write.
#include "brightwake/host/session/wind_operations.h"

#include "brightwake/core/session/auto_derived.h"
#include "brightwake/core/session/wind_recompute.h"
#include "brightwake/host/frame/operation_names.h"
#include "brightwake/host/session/session_json_operation.h"

namespace bw::host {

// Runs the two wind operations on the resident session through run_on_session, which gets the
// slot, the operation name, the request text and a lambda making the core call.
HostResult<std::string> recompute_wind(ResidentSlot& slot, std::string_view request_json) {
  return run_on_session<core::WindRecomputeRequest>(
      slot, op::kRecomputeWind, request_json,
      [](core::ResidentSession& session, core::WindRecomputeRequest request) {
        // The lambda owns its request by value, so it can be moved into the core call, while the
        // auto-derived operation only lends its request by const reference.
        return core::recompute_wind(session, std::move(request));
      });
}

HostResult<std::string> compute_auto_derived(ResidentSlot& slot, std::string_view request_json) {
  return run_on_session<core::AutoDerivedRequest>(
      slot, op::kComputeAutoDerived, request_json,
      [](core::ResidentSession& session, const core::AutoDerivedRequest& request) {
        return core::compute_auto_derived(session, request);
      });
}

}  // namespace bw::host
