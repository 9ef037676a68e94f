// Atomic mutation batches: all mutations or none, guarded by the model revision.
#include <gtest/gtest.h>

#include "brightwake/core/session/atomic_batch.h"
#include "mutation_fixtures.h"

namespace bw::core {
namespace {

using testing::FixtureColumn;
using testing::load_session;
using testing::mutation;
using testing::session_log;

AtomicMutationBatchRequest batch(const ResidentSession& session, std::vector<CoreSessionMutationRequest> mutations) {
  AtomicMutationBatchRequest request;
  request.contract_name = std::string(kAtomicBatchRequestContractName);
  request.contract_version = kAtomicBatchRequestContractVersion;
  request.transaction_id = " t-1 ";
  request.expected_model_revision = session.revisions.model_revision;
  request.mutations = std::move(mutations);
  return request;
}

CoreSessionMutationRequest set_values(std::uint64_t handle, const std::string& key, std::size_t rows) {
  auto r = mutation("setValueColumn", handle, key);
  r.values = testing::samples(rows);
  return r;
}

ResidentSession fleet() { return load_session({session_log("a", 3), session_log("b", 3), session_log("c", 3)}); }

TEST(AtomicBatch, refuses_a_stale_model_revision_before_running_anything) {
  ResidentSession session = fleet();
  auto request = batch(session, {set_values(1, "sog", 3)});
  request.expected_model_revision -= 1;
  const RevisionSnapshot before = session.revisions;
  auto result = apply_atomic_mutation_batch(session, request);
  ASSERT_TRUE(result.ok());
  EXPECT_FALSE(result->committed);
  EXPECT_EQ(result->attempted_count, 0u);
  EXPECT_EQ(result->transaction_id, "t-1");
  ASSERT_TRUE(result->failure);
  EXPECT_EQ(*result->failure, (MutationFailure{std::nullopt, "", "stale_model_revision"}));
  ASSERT_EQ(result->diagnostics.size(), 1u);
  EXPECT_EQ(result->diagnostics[0].message, "Expected model revision " + std::to_string(before.model_revision - 1) +
                                                ", current revision is " + std::to_string(before.model_revision));
  EXPECT_EQ(session.revisions, before);
  EXPECT_EQ(find_column(*session.log_for_handle(1), ColumnKind::value, "sog"), nullptr);
}

TEST(AtomicBatch, rolls_back_every_mutation_when_one_is_not_applied) {
  ResidentSession session = fleet();
  const RevisionSnapshot before = session.revisions;
  auto result = apply_atomic_mutation_batch(
      session, batch(session, {set_values(1, "sog", 3), mutation("closeLog", 9), set_values(2, "sog", 3)}));
  ASSERT_TRUE(result.ok());
  EXPECT_FALSE(result->committed);
  EXPECT_EQ(result->attempted_count, 2u);
  EXPECT_EQ(*result->failure, (MutationFailure{1, "closeLog", "log_not_found"}));
  ASSERT_EQ(result->diagnostics.size(), 1u);
  EXPECT_EQ(result->diagnostics[0].code, "log_not_found");
  EXPECT_TRUE(result->mutation_results.empty());
  EXPECT_EQ(result->revisions.before, result->revisions.after);
  EXPECT_EQ(session.revisions, before);
  EXPECT_EQ(find_column(*session.log_for_handle(1), ColumnKind::value, "sog"), nullptr);
}

TEST(AtomicBatch, refuses_a_batch_whose_mutation_fails_its_checks) {
  ResidentSession session = fleet();
  auto request = batch(session, {set_values(1, "sog", 3), set_values(2, "sog", 3), set_values(3, " ", 3)});
  request.transaction_id = "  ";
  request.contract_version = 2;
  auto result = apply_atomic_mutation_batch(session, request);
  ASSERT_FALSE(result.ok());
  const CoreError& error = result.error();
  ASSERT_EQ(error.size(), 3u);
  EXPECT_EQ(error[0].code, "atomic_mutation_batch_contract_version");
  EXPECT_EQ(error[1].message, "Atomic mutation batch transactionId must be non-empty");
  EXPECT_EQ(error[2].message, "Mutation key must be non-empty");
  EXPECT_EQ(error[2].query_id, "mutation:2");
  EXPECT_FALSE(error[1].query_id);
  EXPECT_EQ(find_column(*session.log_for_handle(1), ColumnKind::value, "sog"), nullptr);
}

TEST(AtomicBatch, commits_later_mutations_against_earlier_ones) {
  ResidentSession session = fleet();
  const RevisionSnapshot before = session.revisions;
  auto upsert = mutation("upsertLog");
  upsert.log_snapshot = testing::log_snapshot("d", 2);
  auto result = apply_atomic_mutation_batch(session, batch(session, {upsert, set_values(4, "sog", 2)}));
  ASSERT_TRUE(result.ok());
  EXPECT_TRUE(result->committed);
  EXPECT_TRUE(result->changed);
  EXPECT_FALSE(result->failure);
  EXPECT_EQ(result->attempted_count, 2u);
  EXPECT_EQ(result->changed_log_ids, std::vector<std::string>{"d"});
  ASSERT_EQ(result->effects.size(), 11u);
  EXPECT_EQ(result->effects[5].reason, "mutation:upsertLog");
  EXPECT_EQ(result->effects[6].reason, "mutation:setValueColumn");
  EXPECT_EQ(result->revisions.before, before);
  EXPECT_EQ(result->revisions.after, session.revisions);
  EXPECT_EQ(session.revisions.model_revision, before.model_revision + 2);
  EXPECT_NE(find_column(*session.log_for_handle(4), ColumnKind::value, "sog"), nullptr);
}

TEST(AtomicBatch, copies_only_the_logs_it_writes) {
  ResidentSession session = fleet();
  const ResidentLog* untouched = session.log_for_handle(2);
  const ResidentLog* touched = session.log_for_handle(1);
  auto result = apply_atomic_mutation_batch(session, batch(session, {set_values(1, "sog", 3)}));
  ASSERT_TRUE(result.ok() && result->committed);
  EXPECT_EQ(session.log_for_handle(2), untouched);
  EXPECT_NE(session.log_for_handle(1), touched);
}

TEST(AtomicBatch, commits_unchanged_results_without_moving_counters) {
  ResidentSession session = fleet();
  const RevisionSnapshot before = session.revisions;
  auto wind = mutation("setWindAnnotations", 1);
  auto result = apply_atomic_mutation_batch(session, batch(session, {wind}));
  ASSERT_TRUE(result.ok());
  EXPECT_TRUE(result->committed);
  EXPECT_FALSE(result->changed);
  EXPECT_EQ(result->mutation_results.size(), 1u);
  EXPECT_EQ(session.revisions, before);
}

TEST(AtomicBatch, writes_failure_as_null_when_committed) {
  const AtomicMutationBatchResult result = new_atomic_batch_result("t", RevisionSnapshot{}, 0, {}, std::nullopt);
  const std::string text = json::write_contract_compact(result);
  EXPECT_NE(text.find(R"("failure":null})"), std::string::npos) << text;
  const json::Value value = json::contract_to_value(result);
  EXPECT_EQ(value.as_object().begin()->key, "attemptedCount");
}

}  // namespace
}  // namespace bw::core
