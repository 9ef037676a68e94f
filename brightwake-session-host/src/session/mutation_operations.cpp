// Mutation operations of the resident session slot: decode, apply through the core, write.
#include "brightwake/host/session/mutation_operations.h"

#include <algorithm>

#include "brightwake/core/portable_binary/portable_binary.h"
#include "brightwake/core/session/atomic_batch.h"
#include "brightwake/core/session/deferred_hydration.h"
#include "brightwake/core/session/location_cleanup_apply.h"
#include "brightwake/host/frame/operation_names.h"
#include "brightwake/host/packed/packed_mutation_batch.h"
#include "brightwake/json/record.h"

namespace bw::host {

namespace {

// Every deferred column of the listed logs, loaded from their saved logs.
Status hydrate_deferred_logs(core::ResidentSession& session, std::span<const std::uint64_t> handles) {
  // One entry is gathered for each column that is not resident, over all listed handles, and
  // hydration then runs once for the lot. Two logs with three and one such columns give four
  // entries and a single core call. A handle listed twice adds its columns twice.
  std::vector<core::Kf2V4HydrationRequest> requests;
  for (std::uint64_t handle : handles) {
    const core::ResidentLog* log = session.log_for_handle(handle);
    // A handle without a log in the session is skipped and does not fail the others.
    if (!log) continue;
    for (const core::ResidentColumn& column : log->columns) {
      if (!column.resident()) requests.push_back({handle, column.kind, column.key});
    }
  }
  // With nothing to load, the hydration call is left out and the answer is success. This covers an
  // empty handle list, handles without a log, and logs whose columns are all resident.
  if (requests.empty()) return {};
  auto report = core::hydrate_deferred_kf2_v4_columns(session, requests);
  if (!report) return fail(std::move(report).error());
  return {};
}

}  // namespace

// Bundles the two functions that the core mutation code calls back for. The executor is not set
// here; the JSON batch operation adds its own, while the single mutation and the packed batch use
// the services as returned.
core::MutationServices resident_mutation_services() {
  core::MutationServices services;
  services.hydrate_deferred_logs = hydrate_deferred_logs;
  services.apply_location_cleanup = core::apply_location_cleanup;
  return services;
}

HostResult<std::string> apply_mutation(ResidentSlot& slot, std::string_view request_json) {
  if (!slot) return fail(session_not_loaded(op::kApplyMutation));
  auto request = decode_request_json<core::CoreSessionMutationRequest>(op::kApplyMutation, request_json);
  if (!request) return request.failure();
  // The decoded request is moved into the core and is spent from here on, whether the mutation
  // succeeds or fails.
  auto result = core::apply_mutation(slot->session, std::move(request).value(), resident_mutation_services());
  if (!result) return fail(host_error_from_core_error(op::kApplyMutation, std::move(result).error()));
  return json::write_contract_compact(*result);
}

HostResult<RecordText> apply_atomic_mutation_batch(ResidentSlot& slot, std::string_view request_json,
                                                   Executor& executor) {
  if (!slot) return fail(session_not_loaded(op::kApplyAtomicMutationBatch));
  auto request = decode_request_json<core::AtomicMutationBatchRequest>(op::kApplyAtomicMutationBatch, request_json,
                                                                      executor);
  if (!request) return request.failure();
  core::MutationServices services = resident_mutation_services();
  // Just the address of the caller's executor is stored, so the services must not be kept beyond
  // this call.
  services.executor = &executor;
  auto result = core::apply_atomic_mutation_batch(slot->session, std::move(request).value(), services);
  if (!result) return fail(host_error_from_core_error(op::kApplyAtomicMutationBatch, std::move(result).error()));
  return RecordText::of(std::move(result).value());
}

// Takes the batch as a binary envelope and answers in portable binary, but applies it through the
// same core function as the JSON form. An envelope that cannot be decoded is reported as
// kInvalidBinary before the session is touched.
HostResult<Bytes> apply_atomic_mutation_batch_packed(ResidentSlot& slot, ByteSpan envelope) {
  constexpr std::string_view operation = op::kApplyAtomicMutationBatchPacked;
  if (!slot) return fail(session_not_loaded(operation));
  auto request = decode_packed_atomic_mutation_batch(envelope);
  if (!request) return fail(host_error_with_owned_detail(operation, host_code::kInvalidBinary, std::move(request).error()));
  auto result = core::apply_atomic_mutation_batch(slot->session, std::move(request).value(), resident_mutation_services());
  if (!result) return fail(host_error_from_core_error(operation, std::move(result).error()));
  // The result becomes a generic value first, because the portable binary encoder works on values.
  // Encoding comes after the batch has been applied, so a kSerializationFailed answer does not
  // mean that the batch was refused.
  auto bytes = core::encode_portable_binary(json::contract_to_value(*result));
  if (!bytes) return fail(host_error_with_owned_detail(operation, host_code::kSerializationFailed, std::move(bytes).error()));
  return std::move(bytes).value();
}

}  // namespace bw::host
