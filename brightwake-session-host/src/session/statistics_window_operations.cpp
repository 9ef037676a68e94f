// The statistics window operations: decode, one core call, write.
#include "brightwake/host/session/statistics_window_operations.h"

#include <type_traits>

#include "brightwake/core/windows/boxplot/boxplot_window.h"
#include "brightwake/core/windows/distribution/distribution_window.h"
#include "brightwake/core/windows/values_segments/segments_window.h"
#include "brightwake/core/windows/values_segments/values_window.h"
#include "brightwake/host/frame/operation_names.h"

namespace bw::host {

namespace {

// Decode, one core call on the session (its parts on the executor, for a window that splits its
// work), write.
template <class Request, auto Build>
HostResult<std::string> statistics_window_operation(std::string_view operation, ResidentSlot& slot,
                                                    std::string_view request_json,
                                                    Executor& executor = sequential_executor()) {
  // The slot is checked before the text is decoded, so an empty slot answers session-not-loaded
  // even when the request is malformed too.
  if (!slot) return fail(session_not_loaded(operation));
  auto request = decode_request_json<Request>(operation, request_json);
  // The decoder's failure already names this operation, so it is returned unchanged. Only failures
  // of the core call need converting below.
  if (!request) return request.failure();
  auto payload = [&] {
    // The core functions come in two shapes, with and without an executor. Build is a template
    // argument, so the branch is chosen at compile time and the call that does not fit is
    // discarded rather than compiled. A plain if would fail to build for one shape or the other.
    if constexpr (std::is_invocable_v<decltype(Build), core::ResidentSession&, const Request&, Executor&>) {
      return Build(slot->session, *request, executor);
    } else {
      return Build(slot->session, *request);
    }
  }();
  if (!payload) return fail(host_error_from_core_error(operation, std::move(payload).error()));
  return json::write_contract_compact(*payload);
}

}  // namespace

// No executor is taken here, so the template's default sequential_executor() applies. It reaches
// the core function only if that function accepts one.
HostResult<std::string> build_values_window_payload(ResidentSlot& slot, std::string_view request_json) {
  return statistics_window_operation<core::ValuesWindowRequest, &core::build_values_window_payload>(
      op::kBuildValuesWindowPayload, slot, request_json);
}

// The caller's executor is passed by reference down to the core call. The same holds for the
// distribution and boxplot windows below.
HostResult<std::string> build_segments_window_payload(ResidentSlot& slot, std::string_view request_json, Executor& executor) {
  return statistics_window_operation<core::SegmentsWindowRequest, &core::build_segments_window_payload>(
      op::kBuildSegmentsWindowPayload, slot, request_json, executor);
}

HostResult<std::string> build_distribution_window_payload(ResidentSlot& slot, std::string_view request_json, Executor& executor) {
  return statistics_window_operation<core::DistributionWindowRequest, &core::build_distribution_window_payload>(
      op::kBuildDistributionWindowPayload, slot, request_json, executor);
}

HostResult<std::string> build_boxplot_window_payload(ResidentSlot& slot, std::string_view request_json, Executor& executor) {
  return statistics_window_operation<core::BoxplotWindowRequest, &core::build_boxplot_window_payload>(
      op::kBuildBoxplotWindowPayload, slot, request_json, executor);
}

}  // namespace bw::host
