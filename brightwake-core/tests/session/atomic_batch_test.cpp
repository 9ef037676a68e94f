// Atomic mutation batches: all mutations or none, guarded by the model revision.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "brightwake/core/session/atomic_batch.h"
#include "cpu_growth.h"
#include "mutation_fixtures.h"

namespace bw::core {
namespace {

using testing::fastest_cpu_ms;
using testing::FixtureColumn;
using testing::kCpuTimesMeanSomething;
using testing::load_session;
using testing::mutation;
using testing::session_log;
using testing::thread_cpu_ms;

// The expected revision is taken from the session now, so the request has to be built from the
// state it will be applied to; anything applied in between makes it stale. The spaces around the
// transaction id are there to be trimmed: results report "t-1".
AtomicMutationBatchRequest batch(const ResidentSession& session, std::vector<CoreSessionMutationRequest> mutations) {
  AtomicMutationBatchRequest request;
  request.contract_name = std::string(kAtomicBatchRequestContractName);
  request.contract_version = kAtomicBatchRequestContractVersion;
  request.transaction_id = " t-1 ";
  request.expected_model_revision = session.revisions.model_revision;
  request.mutations = std::move(mutations);
  return request;
}

// The row count has to equal the length of the target log for the write to be applied. Tests pass
// another count to get a mutation that passes the request checks and then fails when it runs.
CoreSessionMutationRequest set_values(std::uint64_t handle, const std::string& key, std::size_t rows) {
  auto r = mutation("setValueColumn", handle, key);
  r.values = testing::samples(rows);
  return r;
}

// The logs get handles 1, 2 and 3 in this order, and the tests below write those numbers directly.
// The next log added to such a session gets 4.
ResidentSession fleet() { return load_session({session_log("a", 3), session_log("b", 3), session_log("c", 3)}); }

TEST(AtomicBatch, refuses_a_stale_model_revision_before_running_anything) {
  ResidentSession session = fleet();
  auto request = batch(session, {set_values(1, "sog", 3)});
  request.expected_model_revision -= 1;
  const RevisionSnapshot before = session.revisions;
  auto result = apply_atomic_mutation_batch(session, request);
  // A stale revision is an ordinary result with committed false, not an error, so callers must
  // look at both.
  ASSERT_TRUE(result.ok());
  EXPECT_FALSE(result->committed);
  EXPECT_EQ(result->attempted_count, 0u);
  EXPECT_EQ(result->transaction_id, "t-1");
  ASSERT_TRUE(result->failure);
  // No mutation was reached, so the failure carries neither an index nor a command name.
  EXPECT_EQ(*result->failure, (MutationFailure{std::nullopt, "", "stale_model_revision"}));
  ASSERT_EQ(result->diagnostics.size(), 1u);
  EXPECT_EQ(result->diagnostics[0].message, "Expected model revision " + std::to_string(before.model_revision - 1) +
                                                ", current revision is " + std::to_string(before.model_revision));
  EXPECT_EQ(session.revisions, before);
  EXPECT_EQ(find_column(*session.log_for_handle(1), ColumnKind::value, "sog"), nullptr);
}

// Handle 9 belongs to no log, so the second of three mutations fails when it runs. The attempted
// count includes the failing one, which makes it 2, while the failure index counts from zero and
// is 1. The third mutation is not run.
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
  // The first mutation did succeed, but its result is withheld because its effect was undone.
  EXPECT_TRUE(result->mutation_results.empty());
  EXPECT_EQ(result->revisions.before, result->revisions.after);
  EXPECT_EQ(session.revisions, before);
  EXPECT_EQ(find_column(*session.log_for_handle(1), ColumnKind::value, "sog"), nullptr);
}

// Malformed requests end in an error instead of an uncommitted result. The findings are collected
// together, those of the batch first and then those of its mutations, so one call reports the
// wrong version, the blank transaction id and the blank key.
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
  // The query id carries the mutation's index from zero; findings about the batch itself have
  // none.
  EXPECT_EQ(error[2].query_id, "mutation:2");
  EXPECT_FALSE(error[1].query_id);
  EXPECT_EQ(find_column(*session.log_for_handle(1), ColumnKind::value, "sog"), nullptr);
}

// The upserted log gets handle 4, which does not exist when the batch starts. The second mutation
// can address it only because mutations run against the state left by those before them, so an
// unknown handle cannot be refused up front.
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
  // Both mutations touched the log, yet its id is listed once.
  EXPECT_EQ(result->changed_log_ids, std::vector<std::string>{"d"});
  ASSERT_EQ(result->effects.size(), 11u);
  // Effects stay in the order of the mutations: the upsert's end at index 5 and the column write's
  // begin at index 6.
  EXPECT_EQ(result->effects[5].reason, "mutation:upsertLog");
  EXPECT_EQ(result->effects[6].reason, "mutation:setValueColumn");
  EXPECT_EQ(result->revisions.before, before);
  EXPECT_EQ(result->revisions.after, session.revisions);
  // The model revision moves once for each changing mutation, not once for the batch.
  EXPECT_EQ(session.revisions.model_revision, before.model_revision + 2);
  EXPECT_NE(find_column(*session.log_for_handle(4), ColumnKind::value, "sog"), nullptr);
}

// Splits work as a pool of four would and runs the parts in order.
class FourWide final : public Executor {
 public:
  std::size_t width() const override { return 4; }
  // Everything runs on the calling thread in index order, so the test is repeatable. It exercises
  // how the work is divided and put back together, not how threads interact.
  void run_parts(std::size_t count, Part part, const void* work) override {
    for (std::size_t i = 0; i < count; ++i) part(work, i);
  }
};

// The same writes go one at a time into one session and as a single batch with an executor into
// another, and the stored columns must agree row by row.
TEST(AtomicBatch, column_writes_formed_side_by_side_store_what_each_write_stores_alone) {
  std::vector<CoreSessionMutationRequest> writes;
  for (std::uint64_t handle = 1; handle <= 3; ++handle) {
    auto value = set_values(handle, "sog", 3);
    (*value.values)[1].reset();
    auto derived = mutation("setDerivedColumn", handle, "atw");
    derived.values = testing::samples(3, 10.5f);
    (*derived.values)[0].reset();
    auto subset = mutation("setSubsetSeries", handle, "marks");
    subset.values = testing::samples(2);
    subset.indexes = std::vector<std::int32_t>{0, 2};
    subset.timestamps = std::vector<double>{1750507200000.0, 1750507202000.0};
    // The sog column is written twice for each log, first with row 1 missing and then complete.
    // The later write has to win, so a batch that finished the two out of order would leave a NaN
    // in row 1.
    writes.insert(writes.end(), {value, derived, subset, set_values(handle, "sog", 3)});
  }
  ResidentSession alone = fleet();
  for (const CoreSessionMutationRequest& write : writes) testing::apply_ok(alone, write);
  ResidentSession batched = fleet();
  // The services hold only a pointer to the executor, so it has to live until the batch returns.
  FourWide executor;
  MutationServices services;
  services.executor = &executor;
  auto result = apply_atomic_mutation_batch(batched, batch(batched, writes), services);
  ASSERT_TRUE(result.ok() && result->committed);
  for (std::uint64_t handle = 1; handle <= 3; ++handle) {
    for (const auto& [kind, key] : {std::pair{ColumnKind::value, "sog"}, std::pair{ColumnKind::derived, "atw"},
                                    std::pair{ColumnKind::subset, "marks"}}) {
      const std::vector<double> want = testing::column_values(alone, handle, kind, key);
      const std::vector<double> got = testing::column_values(batched, handle, kind, key);
      ASSERT_EQ(got.size(), want.size()) << key;
      // Without this check two missing columns could compare as equal and the loop would test
      // nothing.
      ASSERT_FALSE(want.empty()) << key;
      for (std::size_t i = 0; i < want.size(); ++i) {
        // Missing samples are stored as NaN, which is not equal to itself, so a pair of NaNs has
        // to be accepted explicitly.
        EXPECT_TRUE(got[i] == want[i] || (std::isnan(got[i]) && std::isnan(want[i]))) << key << " row " << i;
      }
    }
  }
}

// Logs are compared by address: a written log is replaced by a copy, an untouched one stays the
// same object. The old pointers are only compared after the batch, not followed, because the
// session may no longer hold what they point to. Code that keeps a log pointer across a commit
// must fetch it again.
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
  // With no annotations and no keys set, this mutation has nothing to change.
  auto wind = mutation("setWindAnnotations", 1);
  auto result = apply_atomic_mutation_batch(session, batch(session, {wind}));
  ASSERT_TRUE(result.ok());
  // Committed tells that the batch went through, changed that it altered something. A batch
  // without effect still commits and reports one result for its mutation, but leaves the revisions
  // alone.
  EXPECT_TRUE(result->committed);
  EXPECT_FALSE(result->changed);
  EXPECT_EQ(result->mutation_results.size(), 1u);
  EXPECT_EQ(session.revisions, before);
}

// Values, indexes and timestamps are parallel, one entry for each sample. Index 2 needs a log of
// at least three rows.
CoreSessionMutationRequest set_subset(std::uint64_t handle, const std::string& key) {
  auto r = mutation("setSubsetSeries", handle, key);
  r.values = testing::samples(2);
  r.indexes = std::vector<std::int32_t>{0, 2};
  r.timestamps = std::vector<double>{1000, 3000};
  return r;
}

// The log's columns as (kind, key) in list order.
std::vector<std::pair<ColumnKind, std::string>> column_names(const ResidentLog& log) {
  std::vector<std::pair<ColumnKind, std::string>> out;
  for (const ResidentColumn& column : log.columns) out.emplace_back(column.kind, column.key);
  return out;
}

// The list ordered by kind then key bytes, the index naming each column's place and nothing else.
void expect_ordered_and_indexed(const ResidentLog& log) {
  const auto names = column_names(log);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  // In a sorted list equal names stand side by side, so finding no equal neighbours rules out
  // duplicates.
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  // Equal sizes, together with each entry pointing at its own name, make index and list match one
  // to one. The sizes and positions are asserted before use because names is indexed without a
  // bounds check; a failed assertion leaves only this helper, and the calling test goes on.
  ASSERT_EQ(log.column_index.size(), log.columns.size());
  for (const auto& [kind_key, position] : log.column_index) {
    ASSERT_LT(position, log.columns.size());
    EXPECT_EQ(names[position], kind_key);
  }
  EXPECT_TRUE(std::is_sorted(log.value_keys.begin(), log.value_keys.end()));
}

// Runs a long mix of adds, replacements and deletions on one log and works out separately what
// should remain. It guards the ordering and the index, which later lookups in the same batch
// depend on as much as the final state does.
TEST(AtomicBatch, keeps_columns_ordered_and_indexed_through_interleaved_adds_replaces_and_removes) {
  ResidentSession session = load_session(
      {session_log("a", 3, {{.key = "keep", .values = {1, 2, 3}}, {.key = "old", .values = {1, 2, 3}}}),
       session_log("b", 3)});
  std::vector<std::string> values = session.log_for_handle(1)->value_keys;
  std::erase(values, "old");
  // Two expectations are kept, one for the log's value_keys and one for the value columns it
  // holds. Each starts from its own list, so the test does not assume that the two agree
  // beforehand.
  std::vector<std::string> held_before;
  for (const ResidentColumn& column : session.log_for_handle(1)->columns) {
    if (column.kind == ColumnKind::value && column.key != "old") held_before.push_back(column.key);
  }
  std::vector<CoreSessionMutationRequest> mutations;
  // New keys in falling order, so each lands before the ones already there.
  for (int i = 40; i > 0; --i) {
    // For i = 35 the value column is added and deleted, and so is its subset; for i = 15 the value
    // column is added, replaced and then deleted, while its subset stays.
    const std::string key = "k" + std::to_string(i);
    mutations.push_back(set_values(1, key, 3));
    mutations.push_back(set_subset(1, "s" + key));
    if (i % 3 == 0) mutations.push_back(set_values(1, key, 3));  // replaced in place
    if (i % 5 == 0) mutations.push_back(mutation("deleteValueColumn", 1, key));
    if (i % 7 == 0) mutations.push_back(mutation("deleteSubsetSeries", 1, "s" + key));
  }
  auto derived = mutation("setDerivedColumn", 1, "atw");
  derived.values = testing::samples(3);
  mutations.push_back(derived);
  mutations.push_back(mutation("deleteValueColumn", 1, "old"));
  // Lookups in the middle of the batch find what it added earlier: deleting a column added by it
  // and replacing one of its subsets.
  mutations.push_back(mutation("deleteValueColumn", 1, "k39"));
  // Since 38 is not a multiple of 7, sk38 still exists here and is replaced, so the number of
  // subsets stays the same.
  mutations.push_back(set_subset(1, "sk38"));
  // A command that reads the whole list in order sees it ordered: its changed subsets come in
  // list order.
  auto shift = mutation("shiftLogTime", 1);
  shift.offset_ms = 1000;
  shift.expected_length = 3;
  shift.metadata_snapshot = ShiftLogTimeMetadataSnapshot{};
  mutations.push_back(shift);
  mutations.push_back(set_values(1, "a0", 3));
  mutations.push_back(set_values(2, "z", 3));
  // The shift is followed by two more writes, so it is third from the end. The position has to be
  // taken before the list is moved into the batch.
  const std::size_t shift_at = mutations.size() - 3;
  auto result = apply_atomic_mutation_batch(session, batch(session, std::move(mutations)));
  ASSERT_TRUE(result.ok());
  // The message is evaluated only when the assertion fails, so the failure is not read on a
  // committed batch, where it is empty.
  ASSERT_TRUE(result->committed) << result->failure->code;

  std::vector<std::string> added = {"a0"};
  std::vector<std::string> subsets;
  for (int i = 1; i <= 40; ++i) {
    const std::string key = "k" + std::to_string(i);
    // Multiples of 5 and k39 were deleted, leaving 31 of the 40 value keys plus a0. Of the subsets
    // 35 remain, without 7, 14, 21, 28 and 35.
    if (i % 5 != 0 && i != 39) added.push_back(key);
    if (i % 7 != 0) subsets.push_back("s" + key);
  }
  values.insert(values.end(), added.begin(), added.end());
  held_before.insert(held_before.end(), added.begin(), added.end());
  // The expected keys were gathered by number but are stored in string order, where k10 comes
  // before k2, so they have to be sorted before comparing.
  std::sort(values.begin(), values.end());
  std::sort(held_before.begin(), held_before.end());
  std::sort(subsets.begin(), subsets.end());
  const std::vector<std::string>& shifted = result->mutation_results[shift_at].changed_keys.subsets;
  EXPECT_TRUE(std::is_sorted(shifted.begin(), shifted.end()));
  // The shift touches the subsets present when it runs, and no later mutation adds or removes one,
  // so the count equals the final one.
  EXPECT_EQ(shifted.size(), subsets.size());

  for (std::uint64_t handle : {1u, 2u}) {
    SCOPED_TRACE(handle);
    expect_ordered_and_indexed(*session.log_for_handle(handle));
  }
  const ResidentLog& log = *session.log_for_handle(1);
  EXPECT_EQ(log.value_keys, values);
  std::vector<std::string> held_values;
  std::vector<std::string> held_subsets;
  for (const ResidentColumn& column : log.columns) {
    if (column.kind == ColumnKind::value) held_values.push_back(column.key);
    if (column.kind == ColumnKind::subset) held_subsets.push_back(column.key);
  }
  EXPECT_EQ(held_values, held_before);
  EXPECT_EQ(held_subsets, subsets);
  EXPECT_NE(find_column(log, ColumnKind::derived, "atw"), nullptr);
  // The write to the second log must not pick up keys from the first, although both are changed in
  // one batch.
  EXPECT_EQ(session.log_for_handle(2)->value_keys, std::vector<std::string>{"z"});
}

// Nine adds and a deletion succeed before the last write fails on its length, so there is real
// work to undo when the batch is refused.
TEST(AtomicBatch, a_failed_batch_of_column_writes_leaves_the_log_as_it_was) {
  ResidentSession session =
      load_session({session_log("a", 3, {{.key = "keep", .values = {1, 2, 3}}, {.key = "old", .values = {1, 2, 3}}})});
  const ResidentLog* before = session.log_for_handle(1);
  const auto names = column_names(*before);
  const std::vector<std::string> value_keys = before->value_keys;
  std::vector<CoreSessionMutationRequest> mutations;
  for (int i = 9; i > 0; --i) mutations.push_back(set_values(1, "k" + std::to_string(i), 3));
  mutations.push_back(mutation("deleteValueColumn", 1, "keep"));
  mutations.push_back(set_values(1, "short", 2));  // a length the log does not have: not applied
  auto result = apply_atomic_mutation_batch(session, batch(session, std::move(mutations)));
  // A wrong length is found when the mutation runs, not by the request checks, so the call itself
  // succeeds.
  ASSERT_TRUE(result.ok());
  EXPECT_FALSE(result->committed);
  // The session must still hold the same log object. The names and keys were copied before the
  // batch, so the next two checks would also show a change made in place.
  EXPECT_EQ(session.log_for_handle(1), before);
  EXPECT_EQ(column_names(*before), names);
  EXPECT_EQ(before->value_keys, value_keys);
}

// Closing a log shifts the places of the logs after it, while handles must go on finding the right
// one. Here 5 is written after 2 and 4 are closed, and 6 after 1 is closed. The new log gets
// handle 6 even though 2 and 4 are already free, so handles are not reused.
TEST(AtomicBatch, logs_closed_in_a_batch_leave_the_others_under_their_handles) {
  ResidentSession session = load_session(
      {session_log("a", 3), session_log("b", 3), session_log("c", 3), session_log("d", 3), session_log("e", 3)});
  auto upsert = mutation("upsertLog");
  upsert.log_snapshot = testing::log_snapshot("f", 3);
  auto result = apply_atomic_mutation_batch(
      session, batch(session, {mutation("closeLog", 2), set_values(3, "sog", 3), mutation("removeLog", 4),
                               set_values(5, "sog", 3), upsert, mutation("closeLog", 1), set_values(6, "sog", 3),
                               mutation("closeLog", 5)}));
  ASSERT_TRUE(result.ok());
  ASSERT_TRUE(result->committed) << result->failure->code;
  EXPECT_EQ(session.log_order, (std::vector<std::uint64_t>{3, 6}));
  ASSERT_EQ(session.logs.size(), 2u);
  // The index must lose the entries of the closed logs, or an old handle would lead to whichever
  // log moved into that place.
  ASSERT_EQ(session.handle_index.size(), 2u);
  for (const auto& [handle, log_id] : {std::pair{3u, "c"}, std::pair{6u, "f"}}) {
    const ResidentLog* log = session.log_for_handle(handle);
    ASSERT_NE(log, nullptr) << handle;
    EXPECT_EQ(log->log_id, log_id);
    EXPECT_NE(find_column(*log, ColumnKind::value, "sog"), nullptr) << handle;
  }
  for (std::uint64_t closed : {1u, 2u, 4u, 5u}) EXPECT_EQ(session.log_for_handle(closed), nullptr) << closed;
  // Handles 1, 2, 4 and 5 are retired, whether the log went by closeLog or by removeLog.
  EXPECT_EQ(session.retired_handles.size(), 4u);
}

// A multiscale value exists only while it has a level. The test empties values by dropping their
// last level or by writing a value column of the same key, and checks both what later mutations in
// the batch see and what the log holds at the end.
TEST(AtomicBatch, multiscale_values_emptied_in_a_batch_are_gone_at_its_end_unless_refilled) {
  ResidentSession session = fleet();
  // A level is identified by its key and its level id together, so one key can hold several.
  // Timestamps, values and row indexes are parallel and match the stated length of 2.
  const auto level = [](const std::string& key, const std::string& id) {
    auto r = mutation("setMultiscaleLevel", 1, key);
    r.level_id = id;
    r.updated_at_ms = 5;
    MultiscaleLevelMutationPayload payload;
    payload.stride = 1;
    payload.length = 2;
    payload.source = "runtime";
    payload.created_at_ms = 5;
    payload.timestamps = {1000, 3000};
    payload.values = {1.0f, 2.0f};
    payload.row_indexes = {0, 2};
    r.multiscale_level = payload;
    return r;
  };
  const auto drop = [](const std::string& key, const std::string& id) {
    auto r = mutation("deleteMultiscaleLevel", 1, key);
    r.level_id = id;
    r.updated_at_ms = 6;
    return r;
  };
  std::vector<CoreSessionMutationRequest> mutations;
  // The keys are added in falling order, so the sorted list at the end cannot come from mere
  // insertion order.
  for (const char* key : {"m5", "m4", "m3", "m2", "m1"}) mutations.push_back(level(key, "x2"));
  mutations.push_back(level("m1", "x4"));
  mutations.push_back(drop("m1", "x2"));  // m1 keeps x4
  mutations.push_back(drop("m2", "x2"));  // m2 emptied
  mutations.push_back(drop("m2", "x2"));  // and gone: not applied
  // The list is passed as a copy because it is used again below. The second drop of m2 must
  // already find nothing, so an emptied value has to count as gone at once and not only when the
  // batch ends.
  auto refused = apply_atomic_mutation_batch(session, batch(session, mutations));
  ASSERT_TRUE(refused.ok());
  EXPECT_FALSE(refused->committed);
  // Removes just the refused drop; the rest runs again on a session that the refusal left
  // unchanged.
  mutations.pop_back();
  mutations.push_back(set_values(1, "m3", 3));  // a value column takes its key's multiscale value away
  mutations.push_back(set_values(1, "m3", 3));  // once: written again, there is none left to take
  mutations.push_back(drop("m4", "x2"));
  mutations.push_back(level("m4", "x8"));  // emptied, then filled again
  auto result = apply_atomic_mutation_batch(session, batch(session, std::move(mutations)));
  ASSERT_TRUE(result.ok());
  ASSERT_TRUE(result->committed) << result->failure->code;
  // Eight mutations come before the first m3 write (six levels and two drops), so its result is at
  // index 8 and that of the repeated write at index 9.
  EXPECT_EQ(result->mutation_results[8].changed_keys.multiscale, std::vector<std::string>{"m3"});
  EXPECT_TRUE(result->mutation_results[9].changed_keys.multiscale.empty());
  // The repeated write has no multiscale value to remove, so no revision for multiscale data may
  // move.
  EXPECT_EQ(result->mutation_results[9].revisions.changed, (std::vector<std::string>{"modelRevision", "valueRevision"}));
  std::vector<std::pair<std::string, std::vector<std::string>>> held;
  for (const ResidentMultiscaleValue& value : session.log_for_handle(1)->multiscale) {
    std::vector<std::string> ids;
    for (const ResidentMultiscaleLevel& l : value.levels) ids.push_back(l.level_id);
    held.emplace_back(value.key, ids);
  }
  using Held = std::vector<std::pair<std::string, std::vector<std::string>>>;
  // m1 keeps its second level, m2 and m3 are gone, and m4 holds only x8: its earlier x2 must not
  // come back when the key is filled again.
  EXPECT_EQ(held, (Held{{"m1", {"x4"}}, {"m4", {"x8"}}, {"m5", {"x2"}}}));
}

// A time shift reports the "ts" column and three metadata keys: the batch gathers several keys a
// mutation, and must not move the whole gathered list at each one.
TEST(AtomicBatch, a_batch_gathering_several_keys_a_mutation_grows_linearly_in_its_mutations) {
  if (!kCpuTimesMeanSomething) GTEST_SKIP() << "the sanitized build's times tell nothing of growth";
  ResidentSession session = load_session({session_log("a", 3)});
  const auto shifts = [&](std::size_t n) {
    std::vector<CoreSessionMutationRequest> mutations;
    for (std::size_t i = 0; i < n; ++i) {
      auto shift = mutation("shiftLogTime", 1);
      // Both batch sizes are even, so the shifts cancel out and the times end where they began.
      shift.offset_ms = i % 2 == 0 ? 1000 : -1000;  // back and forth, never beyond a clock
      shift.expected_length = 3;
      shift.metadata_snapshot = ShiftLogTimeMetadataSnapshot{1000, 0, 2000};
      mutations.push_back(std::move(shift));
    }
    return batch(session, std::move(mutations));
  };
  constexpr std::size_t kShort = 2'000, kLong = 10'000;
  const AtomicMutationBatchRequest short_batch = shifts(kShort), long_batch = shifts(kLong);
  const auto run = [&](const AtomicMutationBatchRequest& request) {
    // The session and the request are copied before the clock is read, so the copies are not timed
    // and each run starts from the same state.
    ResidentSession working = session;
    AtomicMutationBatchRequest copy = request;
    const double start = thread_cpu_ms();
    auto result = apply_atomic_mutation_batch(working, std::move(copy));
    const double took = thread_cpu_ms() - start;
    EXPECT_TRUE(result.ok() && result->committed);
    // Thousands of mutations report the same three keys, and the batch lists each once, in sorted
    // order.
    EXPECT_EQ(result->changed_keys.metadata, (std::vector<std::string>{"endTs", "raceStartTime", "startTs"}));
    return took;
  };
  const auto [short_took, long_took] =
      fastest_cpu_ms(5, [&] { return run(short_batch); }, [&] { return run(long_batch); });
  // Five times the mutations measure about six times as long (the gathered keys are sorted once at
  // the end, and the long batch's results outgrow the caches); moving the list at each mutation
  // measures fourteen.
  constexpr double kLinearGrowth = 8;
  // The bound lies between the two growths measured: with 10 ms for the short batch, the long one
  // may take 80 ms, where linear work needs about 60 and repeated moving about 140.
  EXPECT_LE(long_took, short_took * kLinearGrowth)
      << kLong << " mutations: " << long_took << " ms, " << kShort << ": " << short_took << " ms";
}

// Each column write reports a key no mutation before it changed: the gathered list grows with every
// mutation, and must grow geometrically, not by what each one adds.
TEST(AtomicBatch, a_batch_of_mutations_changing_distinct_keys_grows_linearly_in_its_mutations) {
  if (!kCpuTimesMeanSomething) GTEST_SKIP() << "the sanitized build's times tell nothing of growth";
  // A single row keeps the column data small, so the time goes mostly into handling mutations and
  // keys.
  ResidentSession session = load_session({session_log("a", 1)});
  const auto writes = [&](std::size_t n) {
    std::vector<CoreSessionMutationRequest> mutations;
    for (std::size_t i = 0; i < n; ++i) mutations.push_back(set_values(1, "v" + std::to_string(i), 1));
    return batch(session, std::move(mutations));
  };
  constexpr std::size_t kShort = 2'000, kLong = 10'000;
  const AtomicMutationBatchRequest short_batch = writes(kShort), long_batch = writes(kLong);
  const auto run = [&](const AtomicMutationBatchRequest& request) {
    ResidentSession working = session;
    AtomicMutationBatchRequest copy = request;
    const double start = thread_cpu_ms();
    auto result = apply_atomic_mutation_batch(working, std::move(copy));
    const double took = thread_cpu_ms() - start;
    EXPECT_TRUE(result.ok() && result->committed);
    // No key repeats, so there must be as many keys as mutations. The request can still be read
    // here because only its copy was moved into the batch.
    EXPECT_EQ(result->changed_keys.values.size(), request.mutations.size());
    return took;
  };
  const auto [short_took, long_took] =
      fastest_cpu_ms(5, [&] { return run(short_batch); }, [&] { return run(long_batch); });
  // Five times the mutations measure five to six times as long; a list grown by each mutation's own
  // keys, moved whole at each one, measures ten.
  constexpr double kLinearGrowth = 8;
  // A ratio of 8 leaves room for noise above the linear five to six and still fails at ten.
  EXPECT_LE(long_took, short_took * kLinearGrowth)
      << kLong << " mutations: " << long_took << " ms, " << kShort << ": " << short_took << " ms";
}

TEST(AtomicBatch, wind_keys_added_in_a_batch_out_of_order_end_merged_once_each) {
  ResidentSession session = fleet();
  const auto wind_keys = [](std::vector<std::string> keys) {
    auto r = mutation("setWindAnnotations", 1, "");
    r.wind_derived_keys = std::move(keys);
    return r;
  };
  // Committing m and t first gives the next batch a group that already has keys, so it has to
  // merge with stored keys as well as with its own.
  ASSERT_TRUE(apply_atomic_mutation_batch(session, batch(session, {wind_keys({"m", "t"})})).ok());
  // Each new key sorts before the ones before it; a key already added in the batch is not added again.
  auto result = apply_atomic_mutation_batch(
      session, batch(session, {wind_keys({"s"}), wind_keys({"k"}), wind_keys({"k", "c"}), wind_keys({"t"}), wind_keys({"a"})}));
  ASSERT_TRUE(result.ok());
  ASSERT_TRUE(result->committed);
  // The third mutation repeats k but brings c, and one new key is enough to count as a change. The
  // fourth brings only t, which the log held before the batch, so nothing changes.
  EXPECT_TRUE(result->mutation_results[2].changed);
  EXPECT_FALSE(result->mutation_results[3].changed);
  const std::vector<DerivedGroup>& groups = session.log_for_handle(1)->derived_groups;
  ASSERT_EQ(groups.size(), 1u);
  // The group holds the wind's own keys beside those asked for.
  EXPECT_EQ(groups[0].keys, (std::vector<std::string>{"a", "atw", "c", "k", "m", "s", "t", "vmg"}));
}

// The logs are written in different patterns, yet they must all end with the same list. A later
// write adds its annotation beside the earlier ones and does not replace them, even when another
// log was written in between.
TEST(AtomicBatch, every_log_a_batch_annotates_ends_with_its_annotations_in_rank_order) {
  ResidentSession session = fleet();
  const auto annotate = [](std::uint64_t handle, std::vector<std::string> keys) {
    auto r = mutation("setWindAnnotations", handle, "");
    std::vector<PortableAnnotation> annotations;
    for (std::string& key : keys) annotations.push_back({std::move(key), json::Value(json::Object())});
    r.wind_annotations = std::move(annotations);
    return r;
  };
  // Each log is loaded with a leg list; the first log is written again after the others, and the
  // second twice in a row.
  auto result = apply_atomic_mutation_batch(
      session, batch(session, {annotate(1, {"gateDetection"}), annotate(2, {"gateDetection"}),
                               annotate(2, {"offsetLegOverlay"}), annotate(3, {"gateDetection", "offsetLegOverlay"}),
                               annotate(1, {"offsetLegOverlay"})}));
  ASSERT_TRUE(result.ok());
  ASSERT_TRUE(result->committed);
  for (std::uint64_t handle = 1; handle <= 3; ++handle) {
    std::vector<std::string> keys;
    for (const PortableAnnotation& a : session.log_for_handle(handle)->annotations) keys.push_back(a.key);
    // The expected order is not alphabetical: offsetLegOverlay comes before gateDetection although
    // logs 1 and 2 received them the other way round.
    EXPECT_EQ(keys, (std::vector<std::string>{"legList", "offsetLegOverlay", "gateDetection"})) << "log " << handle;
  }
}

TEST(AtomicBatch, writes_failure_as_null_when_committed) {
  const AtomicMutationBatchResult result =
      failed_atomic_mutation_batch_result("t", RevisionSnapshot{}, 0, {}, std::nullopt);
  const std::string text = json::write_contract_compact(result);
  // The field must be written as null and not left out. The closing brace in the searched text
  // also requires it to be the last member of its object.
  EXPECT_NE(text.find(R"("failure":null})"), std::string::npos) << text;
  const json::Value value = json::contract_to_value(result);
  EXPECT_EQ(value.as_object().begin()->key, "attemptedCount");
}

}  // namespace
}  // namespace bw::core
