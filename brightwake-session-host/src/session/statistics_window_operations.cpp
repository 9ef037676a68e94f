// The statistics window operations: decode, one core call, write.
#include "brightwake/host/session/statistics_window_operations.h"

#include "brightwake/core/windows/values_segments/values_window.h"
#include "brightwake/host/frame/operation_names.h"

namespace bw::host {

HostResult<std::string> build_values_window_payload(ResidentSlot& slot, std::string_view request_json) {
  const std::string_view operation = op::kBuildValuesWindowPayload;
  if (!slot) return fail(session_not_loaded(operation));
  auto request = decode_request_json<core::ValuesWindowRequest>(operation, request_json);
  if (!request) return request.failure();
  auto payload = core::build_values_window_payload(slot->session, *request);
  if (!payload) return fail(host_error_from_core_error(operation, std::move(payload).error()));
  return json::write_contract_compact(*payload);
}

}  // namespace bw::host
