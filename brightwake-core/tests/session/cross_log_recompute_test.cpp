// The cross-log recompute on a resident session: its refusals, the comparison scope's columns
// committed in one batch (and the stale ones deleted), the transaction id and the timing profile.
#include "brightwake/core/session/cross_log_recompute.h"

#include <gtest/gtest.h>

#include "brightwake/json/reader.h"
#include "session_fixtures.h"

namespace bw::core {
namespace {

using testing::FixtureColumn;
using testing::load_session;
using testing::session_log;

FixtureColumn derived(std::string key, std::vector<double> values) { return {std::move(key), "derived", "f32", std::move(values), {}}; }

std::string boat(const std::string& id, double upd_offset, std::vector<FixtureColumn> extra = {}) {
  std::vector<double> upd;
  for (int i = 0; i < 6; ++i) upd.push_back(10.0 * i + upd_offset);
  extra.push_back(derived("updistabs", upd));
  return session_log(id, 6, std::move(extra));
}

TEST(CrossLogRecompute, refuses_before_changing_anything) {
  ResidentSession empty = load_session({});
  EXPECT_EQ(recompute_cross_log(empty, " \t", false).error().front().code, "cross_log_reason");
  EXPECT_EQ(recompute_cross_log(empty, "r", false).error().front().code, "cross_log_logs");

  ResidentSession session = load_session({boat("a", 0), session_log("b", 6)});
  const RevisionSnapshot before = session.revisions;
  auto refused = recompute_cross_log(session, "r", false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().front().code, "cross_log_source_missing");
  EXPECT_EQ(refused.error().front().message, "Log b has no resident updistabs metric");
  EXPECT_EQ(session.revisions, before);
}

TEST(CrossLogRecompute, two_open_logs_receive_the_comparison_columns_in_one_batch) {
  ResidentSession session = load_session({boat("a", 0, {derived("ttl", {1, 1, 1, 1, 1, 1})}), boat("b", -5)});
  for (const std::uint64_t handle : {1, 2}) session.mutable_log_for_handle(handle)->metadata.race_type = " None ";
  auto result = recompute_cross_log(session, "!!", false);
  ASSERT_TRUE(result) << result.error().front().message;
  EXPECT_EQ(result->mode, "non_race");
  EXPECT_EQ(result->active_log_ids, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(result->temporal_overlap);
  EXPECT_TRUE(result->mutation.committed);
  EXPECT_EQ(result->mutation.transaction_id, "cross-log:settled");
  ASSERT_EQ(result->outputs.size(), 2u);
  EXPECT_EQ(result->outputs[0].output_keys,
            (std::vector<std::string>{"toturn", "currentlegsailed", "vmc", "dtl", "leader", "rank"}));
  EXPECT_EQ(result->outputs[0].finite_counts[3].count, 6u);  // dtl at every row
  const ResidentLog& a = *session.log_for_handle(1);
  const ResidentLog& b = *session.log_for_handle(2);
  EXPECT_EQ(find_column(a, ColumnKind::derived, "ttl"), nullptr) << "a held ttl outside a race";
  ASSERT_NE(find_column(b, ColumnKind::derived, "dtl"), nullptr);
  EXPECT_EQ(value_at(*find_column(b, ColumnKind::derived, "dtl"), 2), -5);
  const ResidentColumn* rank = find_column(a, ColumnKind::subset, "rank");
  ASSERT_NE(rank, nullptr);
  EXPECT_EQ(rank->sample_count, 1u) << "a leads throughout: one change point";

  const std::string& timing = result->diagnostics.at(0).message;
  std::vector<std::size_t> at;
  for (const std::string_view stage : {"\"crosslog_hydration_input_pack\"", "\"crosslog_kernel\"",
                                       "\"crosslog_alignFleetMs\"", "\"crosslog_ttlSortMs\"",
                                       "\"crosslog_output_decode_plan\"", "\"crosslog_atomic_commit\"", "\"kernelProfile\""}) {
    at.push_back(timing.find(stage));
    EXPECT_NE(at.back(), std::string::npos) << stage;
  }
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << timing;
  EXPECT_EQ(timing.find("crosslog_coreMs"), std::string::npos);
  EXPECT_TRUE(json::parse(timing).ok());
}

TEST(CrossLogRecompute, one_log_keeps_its_own_leg_columns_and_loses_the_comparison) {
  ResidentSession session = load_session({boat("a", 0, {derived("dtl", {1, 1, 1, 1, 1, 1}),
                                                       {"rank", "subset", "f32", {1}, {0}}})});
  auto result = recompute_cross_log(session, "Wind shift: cross-log", false);
  ASSERT_TRUE(result) << result.error().front().message;
  EXPECT_EQ(result->mode, "none");
  EXPECT_TRUE(result->active_log_ids.empty());
  EXPECT_FALSE(result->temporal_overlap);
  EXPECT_EQ(result->mutation.transaction_id, "cross-log:Wind-shift--cross-log");
  EXPECT_EQ(result->outputs.at(0).output_keys, (std::vector<std::string>{"toturn", "currentlegsailed", "vmc"}));
  const ResidentLog& a = *session.log_for_handle(1);
  EXPECT_EQ(find_column(a, ColumnKind::derived, "dtl"), nullptr);
  EXPECT_EQ(find_column(a, ColumnKind::subset, "rank"), nullptr);
  EXPECT_NE(find_column(a, ColumnKind::derived, "vmc"), nullptr);
}

}  // namespace
}  // namespace bw::core
