// Metric aggregates and value registry reads on the resident slot: decode, one core call, write.
#include "brightwake/host/session/read_operations.h"

#include "brightwake/core/session/metric_aggregate.h"
#include "brightwake/core/session/value_registry_read.h"
#include "brightwake/host/frame/operation_names.h"
#include "brightwake/json/record.h"

namespace bw::host {

namespace {

// The frame of a JSON read: empty slot refused first, then the request read, then the core call.
template <class Request, class CoreCall>
HostResult<RecordText> run_json_read(ResidentSlot& slot, std::string_view operation, std::string_view request_json,
                                      CoreCall&& call) {
  if (!slot) return fail(session_not_loaded(operation));
  auto request = decode_request_json<Request>(operation, request_json);
  if (!request) return request.failure();
  auto result = call(slot->session, *request);
  if (!result) return fail(host_error_from_core_error(operation, std::move(result).error()));
  return RecordText::of(std::move(result).value());
}

}  // namespace

HostResult<RecordText> aggregate_metrics(ResidentSlot& slot, std::string_view request_json, Executor& executor) {
  return run_json_read<core::MetricAggregateBatchRequest>(
      slot, op::kAggregateMetrics, request_json,
      [&executor](core::ResidentSession& session, const core::MetricAggregateBatchRequest& request) {
        return core::aggregate_requested_metrics(session, request, executor);
      });
}

HostResult<RecordText> read_value_registry(ResidentSlot& slot, std::string_view request_json, Executor& executor) {
  return run_json_read<core::ValueRegistryBatchReadRequest>(
      slot, op::kReadValueRegistry, request_json,
      [&executor](const core::ResidentSession& session, const core::ValueRegistryBatchReadRequest& request) {
        return core::read_value_registry(session, request, executor);
      });
}

}  // namespace bw::host
