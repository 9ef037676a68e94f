// Atomic mutation batches: an ordered list of mutations applied to a working copy of the session
// and committed in one step, or not at all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/session/mutation_apply.h"
#include "brightwake/core/session/mutation_request.h"
#include "brightwake/core/session/mutation_result.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/foundation/executor.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"

namespace bw::core {

inline constexpr std::string_view kAtomicBatchRequestContractName = "BrightwakeCoreSessionAtomicMutationBatchRequest";
inline constexpr std::uint32_t kAtomicBatchRequestContractVersion = 1;
inline constexpr std::string_view kAtomicBatchResultContractName = "BrightwakeCoreSessionAtomicMutationBatchResult";
inline constexpr std::uint32_t kAtomicBatchResultContractVersion = 1;

struct MutationFailure {
  std::optional<std::uint64_t> mutation_index;  // absent when the batch failed as a whole
  std::string command;
  std::string code;

  static const json::RecordSpec& json_record();
  bool operator==(const MutationFailure&) const = default;
};

struct AtomicMutationBatchResult {
  std::string contract_name{kAtomicBatchResultContractName};
  std::uint32_t contract_version = kAtomicBatchResultContractVersion;
  std::string transaction_id;
  bool committed = false;
  bool changed = false;
  std::uint64_t attempted_count = 0;
  std::vector<BrightwakeMutationResult> mutation_results;
  std::vector<std::string> changed_log_ids;
  ChangedKeys changed_keys;
  RevisionChanges revisions;
  std::vector<MutationDiagnostic> diagnostics;
  std::vector<MutationEffect> effects;
  std::optional<MutationFailure> failure;

  static const json::RecordSpec& json_record();
  bool operator==(const AtomicMutationBatchResult&) const = default;
};

// Every problem of the batch and of each mutation (tagged "mutation:<i>"); empty when acceptable.
std::vector<SessionDiagnostic> validate_atomic_mutation_batch_request(const AtomicMutationBatchRequest& request,
                                                                      Executor& executor = sequential_executor());
// Appends the mutation's diagnostics with `queryId` "mutation:<index>".
void tag_mutation_diagnostics(std::vector<SessionDiagnostic> diagnostics, std::size_t index,
                              std::vector<SessionDiagnostic>& into);
// An answer that did not commit: nothing changed, before = after = `revisions`.
AtomicMutationBatchResult failed_atomic_mutation_batch_result(std::string transaction_id,
                                                              const RevisionSnapshot& revisions,
                                                              std::uint64_t attempted_count,
                                                              std::vector<MutationDiagnostic> diagnostics,
                                                              std::optional<MutationFailure> failure);
MutationDiagnostic failed_mutation_diagnostic(const SessionDiagnostic& diagnostic,
                                              const CoreSessionMutationRequest& mutation);

// The check's diagnostics are the error; every other outcome, a refused batch included, is a result.
Result<AtomicMutationBatchResult, CoreError> apply_atomic_mutation_batch(ResidentSession& session,
                                                                         AtomicMutationBatchRequest request,
                                                                         const MutationServices& services = {});

}  // namespace bw::core
