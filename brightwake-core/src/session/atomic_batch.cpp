// Atomic mutation batches: checks, the all-or-nothing application and the batch answer.
#include "brightwake/core/session/atomic_batch.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string_view>
#include <unordered_set>

#include "brightwake/core/session/mutation_apply.h"
#include "brightwake/core/session/mutation_checks.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

using json::field;

namespace {
// Mutations a stretch of a batch's check holds at least.
constexpr std::size_t kMutationsCheckedInParts = 4096;

// The batch's changed keys, each appended once: mutations repeat most keys (every log names its
// metadata fields), and sorting every repeat would cost far more than the keys the answer keeps.
// The views point into the mutations' own results, which the batch answer holds unmoved.
class ChangedKeysOnce {
 public:
  // Walks seven pairs of lists, destination and source, and counts them with list so that each
  // pair has its own set in seen_. A key goes to the destination at its first sighting only, so
  // the destination keeps first-seen order until the batch sorts it. A new key list needs a pair
  // here and a larger seen_.
  void add(ChangedKeys& into, const ChangedKeys& from) {
    std::size_t list = 0;
    for (const auto& [to, keys] : {std::pair{&into.columns, &from.columns}, std::pair{&into.metadata, &from.metadata},
                                   std::pair{&into.values, &from.values}, std::pair{&into.derived, &from.derived},
                                   std::pair{&into.subsets, &from.subsets}, std::pair{&into.multiscale, &from.multiscale},
                                   std::pair{&into.maneuvers, &from.maneuvers}}) {
      std::unordered_set<std::string_view>& seen = seen_[list++];
      for (const std::string& key : *keys) {
        // The set views the string in from, not the copy in to, whose strings can move when that
        // vector grows.
        if (seen.insert(key).second) to->push_back(key);
      }
    }
  }

 private:
  // One set per list, so a key named both as a column and as metadata is kept in both.
  std::array<std::unordered_set<std::string_view>, 7> seen_;
};
}  // namespace

// Binds each member to its name in the JSON record. The spec is a function-local static, built on
// the first call and shared by reference afterwards.
const json::RecordSpec& MutationFailure::json_record() {
  using F = MutationFailure;
  static const json::RecordSpec record_spec("MutationFailure", {
                                                                field("mutationIndex", &F::mutation_index),
                                                                field("command", &F::command),
                                                                field("code", &F::code),
                                                            });
  return record_spec;
}

const json::RecordSpec& AtomicMutationBatchResult::json_record() {
  using B = AtomicMutationBatchResult;
  static const json::RecordSpec record_spec("AtomicMutationBatchResult",
                                            {
                                                field("contractName", &B::contract_name),
                                                field("contractVersion", &B::contract_version),
                                                field("transactionId", &B::transaction_id),
                                                field("committed", &B::committed),
                                                field("changed", &B::changed),
                                                field("attemptedCount", &B::attempted_count),
                                                field("mutationResults", &B::mutation_results),
                                                field("changedLogIds", &B::changed_log_ids),
                                                field("changedKeys", &B::changed_keys),
                                                field("revisions", &B::revisions),
                                                field("diagnostics", &B::diagnostics),
                                                field("effects", &B::effects),
                                                field("failure", &B::failure),
                                            });
  return record_spec;
}

// Gathers every problem instead of stopping at the first, so an answer can name a bad contract, an
// empty id and several bad mutations at once. An empty result means the batch may be applied. The
// one early return is for an oversized batch, whose mutations are then not checked one by one.
std::vector<SessionDiagnostic> validate_atomic_mutation_batch_request(const AtomicMutationBatchRequest& request,
                                                                      Executor& executor) {
  std::vector<SessionDiagnostic> out;
  if (request.contract_name != kAtomicBatchRequestContractName) {
    out.push_back(core_error_with_detail("atomic_mutation_batch_contract_name", "Expected " +
                                                                                    std::string(kAtomicBatchRequestContractName) +
                                                                                    ", got " + request.contract_name));
  }
  if (request.contract_version != kAtomicBatchRequestContractVersion) {
    out.push_back(core_error_with_detail("atomic_mutation_batch_contract_version",
                                         "Expected atomic mutation batch version " +
                                             std::to_string(kAtomicBatchRequestContractVersion) + ", got " +
                                             std::to_string(request.contract_version)));
  }
  if (trim(request.transaction_id).empty()) {
    out.push_back(core_error_with_detail("atomic_mutation_batch_transaction_id",
                                         "Atomic mutation batch transactionId must be non-empty"));
  }
  if (request.mutations.empty()) {
    out.push_back(core_error_with_detail("atomic_mutation_batch_mutations",
                                         "Atomic mutation batch requires at least one mutation"));
  }
  // The reader refuses a longer list; a batch the core builds itself (a recompute's columns) meets
  // the same bound here.
  if (request.mutations.size() > kMaxAtomicBatchMutations) {
    out.push_back(core_error_with_detail("atomic_mutation_batch_mutations",
                                         "Atomic mutation batch holds at most " +
                                             std::to_string(kMaxAtomicBatchMutations) + " mutations"));
    return out;
  }
  // A long batch is checked in stretches side by side; their diagnostics join in mutation order.
  const std::size_t count = request.mutations.size();
  // The wish is one part per 4096 mutations: 10000 mutations ask for 2 parts, 4095 for 0, and
  // parts_worth settles the number from that and the executor.
  const std::size_t parts = parts_worth(executor, count / kMutationsCheckedInParts, count);
  std::vector<std::vector<SessionDiagnostic>> found(parts);
  run_parts(executor, parts, [&](std::size_t part) {
    // The integer bounds of neighbouring parts meet without gap or overlap. With 10 mutations in 3
    // parts they are 0 to 3, 3 to 6 and 6 to 10, upper bound excluded.
    for (std::size_t i = count * part / parts; i < count * (part + 1) / parts; ++i) {
      // Each part writes only to its own slot of found, so the parts need no lock, and i is the
      // index in the whole batch, not in the stretch.
      tag_mutation_diagnostics(validate_mutation_request(request.mutations[i]), i, found[part]);
    }
  });
  std::size_t total = out.size();
  for (const auto& stretch : found) total += stretch.size();
  out.reserve(total);
  for (auto& stretch : found) {
    std::move(stretch.begin(), stretch.end(), std::back_inserter(out));
    // Swapping with an empty vector gives the stretch's memory back at once rather than at the end
    // of the function.
    std::vector<SessionDiagnostic>().swap(stretch);
  }
  return out;
}

// Takes the list by value and moves its entries on, overwriting any query_id they had: the
// mutation at index 3 is reported as mutation:3.
void tag_mutation_diagnostics(std::vector<SessionDiagnostic> diagnostics, std::size_t index,
                              std::vector<SessionDiagnostic>& into) {
  const std::string query_id = "mutation:" + std::to_string(index);
  for (SessionDiagnostic& d : diagnostics) {
    d.query_id = query_id;
    into.push_back(std::move(d));
  }
}

// The answer for a batch that changed nothing: before and after hold the same revisions, and
// committed and changed are left at their initial values.
AtomicMutationBatchResult failed_atomic_mutation_batch_result(std::string transaction_id,
                                                              const RevisionSnapshot& revisions,
                                                              std::uint64_t attempted_count,
                                                              std::vector<MutationDiagnostic> diagnostics,
                                                              std::optional<MutationFailure> failure) {
  AtomicMutationBatchResult result;
  result.transaction_id = std::move(transaction_id);
  result.attempted_count = attempted_count;
  result.revisions.before = revisions;
  result.revisions.after = revisions;
  result.diagnostics = std::move(diagnostics);
  result.failure = std::move(failure);
  return result;
}

MutationDiagnostic failed_mutation_diagnostic(const SessionDiagnostic& diagnostic,
                                              const CoreSessionMutationRequest& mutation) {
  return MutationDiagnostic{diagnostic.level, diagnostic.code, diagnostic.message, "", mutation.key};
}

// Works on a copy and moves it into session as the last step, so each earlier return leaves the
// session as it was. A batch that fails the checks comes back as an error; a stale revision or a
// refused mutation comes back as a normal value with failure set, so callers must also look at
// committed.
Result<AtomicMutationBatchResult, CoreError> apply_atomic_mutation_batch(ResidentSession& session,
                                                                         AtomicMutationBatchRequest request,
                                                                         const MutationServices& services) {
  std::vector<SessionDiagnostic> problems = validate_atomic_mutation_batch_request(
      request, services.executor != nullptr ? *services.executor : sequential_executor());
  if (!problems.empty()) return fail(std::move(problems));
  std::string transaction_id(trim(request.transaction_id));
  const RevisionSnapshot before = session.revisions;
  // The batch was built against one model revision and is refused if the session has moved on. If
  // it expects 7 and the session is at 8, the answer has an attempted count of 0 and no mutation
  // index.
  if (request.expected_model_revision != before.model_revision) {
    MutationDiagnostic stale{"warning", "stale_model_revision",
                             "Expected model revision " + std::to_string(request.expected_model_revision) +
                                 ", current revision is " + std::to_string(before.model_revision),
                             "", ""};
    return failed_atomic_mutation_batch_result(std::move(transaction_id), before, 0, {std::move(stale)},
                                               MutationFailure{std::nullopt, "", "stale_model_revision"});
  }
  // The column writes' columns are formed side by side; each write then takes its own over.
  run_items_in_parts(services.executor != nullptr ? *services.executor : sequential_executor(), request.mutations.size(),
                     [&](std::size_t i) { form_column_buffer(request.mutations[i]); });
  // The working copy shares every log; a mutation copies only the log it writes.
  ResidentSession working = session;
  // Logs whose column lists the batch's writes left out of order, and closed logs' slots: each is
  // tidied once, at the end.
  BatchTidy tidy;
  AtomicMutationBatchResult result;
  result.transaction_id = std::move(transaction_id);
  // Reserved whole: the changed keys' views point into these results.
  result.mutation_results.reserve(request.mutations.size());
  ChangedKeysOnce changed_keys;
  for (std::size_t i = 0; i < request.mutations.size(); ++i) {
    // Copied before the mutation is moved into the apply call below, because a refusal still has
    // to name them.
    const std::string command = request.mutations[i].command;
    const std::string key = request.mutations[i].key;
    // Moves the transaction id out of result, so it may run only right before returning. For the
    // third mutation i is 2: the failure names index 2 and the attempted count is 3.
    const auto refuse = [&](std::vector<MutationDiagnostic> diagnostics, std::string code) {
      return failed_atomic_mutation_batch_result(std::move(result.transaction_id), before, i + 1,
                                                 std::move(diagnostics), MutationFailure{i, command, std::move(code)});
    };
    auto outcome = apply_batch_mutation(working, std::move(request.mutations[i]), services, tidy);
    if (!outcome) {
      std::vector<MutationDiagnostic> diagnostics;
      for (const SessionDiagnostic& d : outcome.error()) {
        diagnostics.push_back(MutationDiagnostic{d.level, d.code, d.message, "", key});
      }
      // The first error names the whole refusal; an empty error list still yields a code.
      const std::string code = outcome.error().empty() ? "mutation_request_invalid" : outcome.error().front().code;
      return refuse(std::move(diagnostics), code);
    }
    BrightwakeMutationResult& applied = *outcome;
    // A mutation that was applied can still stop the batch: one diagnostic of a level other than
    // info, even a warning, discards the working copy and all earlier mutations with it.
    const auto failed = std::find_if(applied.diagnostics.begin(), applied.diagnostics.end(),
                                     [](const MutationDiagnostic& d) { return d.level != "info"; });
    if (failed != applied.diagnostics.end()) {
      // Copied first, since failed points into the list that the next line moves away.
      const std::string code = failed->code;
      return refuse(std::move(applied.diagnostics), code);
    }
    result.changed = result.changed || applied.changed;
    // Repeats are let in here, as several mutations may write the same log, and removed once after
    // the loop.
    result.changed_log_ids.insert(result.changed_log_ids.end(), applied.changed_log_ids.begin(),
                                  applied.changed_log_ids.end());
    result.diagnostics.insert(result.diagnostics.end(), applied.diagnostics.begin(), applied.diagnostics.end());
    result.effects.insert(result.effects.end(), applied.effects.begin(), applied.effects.end());
    result.mutation_results.push_back(std::move(applied));
    // Has to follow the push: the keys are viewed in the stored result, not in applied, which has
    // been moved from and ends with this pass.
    changed_keys.add(result.changed_keys, result.mutation_results.back().changed_keys);
  }
  tidy_batch(working, tidy);
  result.committed = true;
  result.attempted_count = request.mutations.size();
  sort_unique(result.changed_log_ids);
  sort_unique(result.changed_keys);
  // Read before the move below, which leaves working without dependable contents.
  result.revisions = RevisionChanges{before, working.revisions, changed_revision_names(before, working.revisions)};
  session = std::move(working);
  return result;
}

}  // namespace bw::core
