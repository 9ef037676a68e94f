// The wind operations: decode, one core call on the resident session, write.
#include "brightwake/host/session/wind_operations.h"

#include "brightwake/core/session/auto_derived.h"
#include "brightwake/core/session/wind_recompute.h"
#include "brightwake/host/frame/operation_names.h"

namespace bw::host {

namespace {

// One core operation on the loaded session: decode, run, write.
template <class Request, class Run>
HostResult<std::string> run_on_session(ResidentSlot& slot, std::string_view operation, std::string_view request_json,
                                       Run&& run) {
  if (!slot) return fail(session_not_loaded(operation));
  auto request = decode_request_json<Request>(operation, request_json);
  if (!request) return request.failure();
  auto result = run(slot->session, std::move(request).value());
  if (!result) return fail(host_error_from_core_error(operation, std::move(result).error()));
  return json::write_contract_compact(*result);
}

}  // namespace

HostResult<std::string> recompute_wind(ResidentSlot& slot, std::string_view request_json) {
  return run_on_session<core::WindRecomputeRequest>(
      slot, op::kRecomputeWind, request_json,
      [](core::ResidentSession& session, core::WindRecomputeRequest request) {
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
