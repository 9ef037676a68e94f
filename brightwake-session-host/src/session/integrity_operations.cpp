// The integrity and location cleanup operations: decode, one core call on the resident session, write.
#include "brightwake/host/session/integrity_operations.h"

#include "brightwake/core/session/location_cleanup.h"
#include "brightwake/core/session/log_integrity_batch.h"
#include "brightwake/host/frame/operation_names.h"
#include "brightwake/host/session/session_json_operation.h"
#include "brightwake/json/record.h"

namespace bw::host {

HostResult<RecordText> analyze_log_integrity(ResidentSlot& slot, std::string_view request_json, Executor& executor) {
  if (!slot) return fail(session_not_loaded(op::kAnalyzeLogIntegrity));
  auto request = decode_request_json<core::LogIntegrityBatchRequest>(op::kAnalyzeLogIntegrity, request_json);
  if (!request) return request.failure();
  auto result = core::analyze_log_integrity_batch(slot->session, *request, executor);
  if (!result) return fail(host_error_from_core_error(op::kAnalyzeLogIntegrity, std::move(result).error()));
  // Written as the answer is sent, in parts: a long batch's text is most of its time.
  return RecordText::of(std::move(result).value());
}

HostResult<std::string> plan_location_cleanup(ResidentSlot& slot, std::string_view request_json) {
  if (!slot) return fail(session_not_loaded(op::kPlanLocationCleanup));
  auto request = decode_request_json<core::LocationCleanupPlanBatchRequest>(op::kPlanLocationCleanup, request_json);
  if (!request) return request.failure();
  auto result = core::plan_location_cleanup(slot->session, *request);
  if (!result) return fail(host_error_from_core_error(op::kPlanLocationCleanup, std::move(result).error()));
  return json::write_contract_compact(*result);
}

}  // namespace bw::host
