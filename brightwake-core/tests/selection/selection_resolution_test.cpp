// Resolving selections against a session: the request checks, the cache with its two keys, the
// detached form and the result written from the cache.
#include <gtest/gtest.h>

#include "brightwake/core/selection/selection_resolution.h"
#include "brightwake/core/cross_log/fleet_timeline.h"
#include "brightwake/core/session/committed_selection.h"
#include "selection_test_support.h"

namespace bw::core {
namespace {

using testing::findings_of;
using testing::json_of;
using testing::neutral_selection_request;
using testing::value_column;

// A request that breaks many rules at once gets them all back in one answer: first the request's
// own members, then the logs in request order. The expected list is compared whole, so moving a
// check inside resolve_selection breaks this test.
TEST(SelectionResolution, collects_every_finding_in_check_order) {
  ResidentSession session = testing::load_session({testing::session_log("a", 10)});
  SelectionRequest r = neutral_selection_request(session);
  r.contract_name = "Other";
  r.contract_version = 2;
  r.wind_angle_deg = NAN;
  r.time_range.from_ts_ms = INFINITY;
  // The gap must be at least 1 and the pre and post seconds non-negative. Tack breaks the first
  // rule and gybe the second, yet both give the same finding code, and only the message tells them
  // apart.
  r.filters.maneuver.tack.min_gap_sec = 0.5;
  r.filters.maneuver.gybe.pre_sec = -1;
  r.options.intervals_only = false;
  r.logs[0].length = 11;
  // The copy also carries the stale length 11, but a repeated id is reported as a duplicate only,
  // so the stale length appears once in the list.
  r.logs.push_back(r.logs[0]);
  // An untrimmed id gets one finding and is not looked up as well; otherwise " b" would also be
  // told as not resident.
  r.logs.push_back({" b", 1, 0, "", "", "", {}});
  r.logs.push_back({"zz", 1, 0, "", "", "", {}});
  // A blank id is reported as empty, not as untrimmed: trimming it would leave nothing.
  r.logs.push_back({" \t ", 1, 0, "", "", "", {}});
  r.logs.push_back({"", 1, 0, "", "", "", {}});
  // Each repeat is told.
  r.logs.push_back(r.logs[0]);
  // These seven ids repeat the seven logs in order, which keeps the order finding out of the list
  // above; that one is tested on its own below.
  r.open_log_ids = {"a", "a", " b", "zz", " \t ", "", "a"};
  const std::uint64_t revision = session.revisions.selection_revision;
  auto result = resolve_selection(session, r);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(findings_of(result.error()),
            (std::vector<std::string>{
                "selection_request_contract_name: Expected BrightwakeSelectionRequest, got Other",
                "selection_request_contract_version: Expected selection request version 1, got 2",
                "selection_request_wind_angle: Selection windAngleDeg must be finite",
                "selection_request_time_range: Selection timeRange.fromTsMs must be finite or null",
                "selection_request_maneuver_window: Selection tack window must contain finite non-negative pre/post "
                "seconds and minGapSec >= 1",
                "selection_request_maneuver_window: Selection gybe window must contain finite non-negative pre/post "
                "seconds and minGapSec >= 1",
                "selection_request_intervals_only: SelectionRequest v1 supports intervalsOnly results only",
                "selection_request_stale_length: Selection log a expected length 11, current length is 10",
                "selection_request_duplicate_log: Duplicate selection log id a",
                "selection_request_log_id: Selection log ids must already be trimmed",
                "selection_request_log_not_resident: Selection log zz is not resident",
                "selection_request_log_id: Selection log id must be non-empty",
                "selection_request_log_id: Selection log id must be non-empty",
                "selection_request_duplicate_log: Duplicate selection log id a",
            }));
  // A refused request must leave no trace: neither the revision nor the cache key moves, so the
  // next request is judged against the state before it.
  EXPECT_EQ(session.revisions.selection_revision, revision);
  EXPECT_TRUE(session.selection_cache.selection_key.empty());

  SelectionRequest reordered = neutral_selection_request(session);
  reordered.open_log_ids = {"b"};
  auto order = resolve_selection(session, reordered);
  ASSERT_FALSE(order.ok());
  EXPECT_EQ(findings_of(order.error()),
            std::vector<std::string>{"selection_request_open_log_order: Selection openLogIds must match logs in request order"});
}

TEST(SelectionResolution, a_repeated_request_answers_from_the_cache) {
  // The logs are loaded as b, a, and the request keeps that order in its open ids. The intervals
  // and the effect's log ids come back sorted by id, a before b.
  ResidentSession session = testing::load_session({testing::session_log("b", 20), testing::session_log("a", 10)});
  SelectionRequest r = neutral_selection_request(session);
  // With an empty reason the effect carries selection_changed instead.
  r.reason = "";
  r.open_log_ids = {"b", "a"};
  const std::uint64_t revision = session.revisions.selection_revision;
  auto first = resolve_selection(session, r);
  ASSERT_TRUE(first.ok());
  EXPECT_TRUE(first->changed);
  EXPECT_EQ(first->selected_count, 30u);
  EXPECT_EQ(first->log_count, 2u);
  ASSERT_EQ(first->intervals_by_log.size(), 2u);
  EXPECT_EQ(first->intervals_by_log[0].log_id, "a");
  // The log's ten rows are one interval from row 0 up to but not including row 10, followed by the
  // row count.
  EXPECT_EQ(first->intervals_by_log[0].intervals, (std::vector<SelectionInterval>{{0, 10, 10}}));
  ASSERT_EQ(first->effects.size(), 1u);
  EXPECT_EQ(first->effects[0].type, "needsFilteredAverageRefresh");
  EXPECT_EQ(first->effects[0].log_ids, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(first->effects[0].reason, "selection_changed");
  // The selected key joins the time range's part, all when no range is set, with the filter key.
  // The committed identity then adds the result form to it.
  EXPECT_EQ(first->selected_key, "all|" + first->filter_key);
  EXPECT_EQ(session.revisions.selection_revision, revision + 1);
  EXPECT_EQ(committed_selection_identity(session), first->selected_key + "|intervals_only");

  // The same request again finds its key in the cache: the intervals are repeated in full, but
  // there is no effect and no new revision, so nothing is refreshed twice.
  auto second = resolve_selection(session, r);
  ASSERT_TRUE(second.ok());
  EXPECT_FALSE(second->changed);
  EXPECT_TRUE(second->effects.empty());
  EXPECT_EQ(second->selected_key, first->selected_key);
  EXPECT_EQ(second->intervals_by_log, first->intervals_by_log);
  EXPECT_EQ(session.revisions.selection_revision, revision + 1);
}

TEST(SelectionResolution, per_log_inputs_that_change_rows_make_a_new_selection) {
  // A request that differs only in a log's leg keys, its maneuver windows (read by a maneuver
  // filter) or the set of logs must not get the previous selection back.
  ResidentSession session = testing::load_session({testing::session_log("a", 10), testing::session_log("b", 10)});
  // The maneuver filter has to be on, because the windows changed in the third variant are read by
  // it.
  SelectionRequest base = neutral_selection_request(session);
  base.filters.advanced = json_of(R"({"maneuvers":"remove"})");
  ASSERT_TRUE(resolve_selection(session, base).ok());
  // Four copies of the base, each changed in one respect, so that a failure names the input
  // missing from the key.
  std::vector<SelectionRequest> variants(4, base);
  variants[0].logs[0].active_leg_key = "trk_leg_num";
  variants[1].logs[0].active_leg_kind_key = "sailgp_leg_kind";
  variants[2].logs[1].maneuver_windows.push_back(json_of(R"({"type":"tack","maneuverStartTs":0,"maneuverEndTs":2000})"));
  // The log and its open id go together; with the id left in place the request would be refused
  // for its open log order.
  variants[3].logs.pop_back();
  variants[3].open_log_ids.pop_back();
  for (std::size_t i = 0; i < variants.size(); ++i) {
    // The base is resolved again before each variant. Otherwise a variant would be compared with
    // the one before it, and a change the key misses could pass unnoticed.
    ASSERT_TRUE(resolve_selection(session, base).ok());
    auto changed = resolve_selection(session, variants[i]);
    ASSERT_TRUE(changed.ok()) << i;
    EXPECT_TRUE(changed->changed) << i;
  }
  EXPECT_EQ(resolve_selection(session, variants[3])->log_count, 1u);
}

TEST(SelectionResolution, filtered_rows_are_reused_while_the_base_key_stays) {
  ResidentSession session = testing::load_session({testing::session_log("a", 10)});
  SelectionRequest r = neutral_selection_request(session);
  ASSERT_TRUE(resolve_selection(session, r).ok());
  // Rows filtered under the cached base key are kept: a time range alone does not filter again.
  session.selection_cache.row_ranges_by_log.begin()->second = {{2, 4}};
  // The range covers all ten rows, so the count shows where the rows came from: the planted {2, 4}
  // gives 2, while filtering again would give 10.
  r.time_range = {0.0, 9000.0, "0.000:9000.000"};
  auto cut = resolve_selection(session, r);
  ASSERT_TRUE(cut.ok());
  EXPECT_TRUE(cut->changed);
  EXPECT_EQ(cut->selected_count, 2u);
  // The common polar settings change the filter key, not the base key.
  r.filters.advanced = json_of(R"({"commonPolar":{"enabled":true,"sliderPct":100}})");
  auto polar = resolve_selection(session, r);
  ASSERT_TRUE(polar.ok());
  EXPECT_NE(polar->filter_key, cut->filter_key);
  EXPECT_EQ(session.selection_cache.row_ranges_by_log.begin()->second, (RowRanges{{2, 4}}));
  // A new base key filters again.
  r.filters.selected_leg = "1";
  // Filtering for leg 1 keeps no row of this log, so the planted range is replaced by an empty
  // list.
  ASSERT_TRUE(resolve_selection(session, r).ok());
  EXPECT_TRUE(session.selection_cache.row_ranges_by_log.begin()->second.empty());
}

TEST(SelectionResolution, without_filter_rebuild_a_fresh_session_selects_nothing) {
  ResidentSession session = testing::load_session({testing::session_log("a", 10)});
  SelectionRequest r = neutral_selection_request(session);
  // With rebuilding off, only rows already filtered can be selected, and a fresh session has none.
  // That is a valid empty selection, not an error, and it still counts as a change.
  r.options.allow_filter_rebuild = false;
  auto result = resolve_selection(session, r);
  ASSERT_TRUE(result.ok());
  EXPECT_TRUE(result->changed);
  EXPECT_EQ(result->selected_count, 0u);
  // A log without selected rows is left out of the list instead of standing there with no
  // intervals.
  EXPECT_TRUE(result->intervals_by_log.empty());
}

TEST(SelectionResolution, detached_runs_leave_the_committed_selection_as_it_was) {
  ResidentSession session = testing::load_session({testing::session_log("a", 10)});
  SelectionRequest r = neutral_selection_request(session);
  ASSERT_TRUE(resolve_selection(session, r).ok());
  const SelectionCache before = session.selection_cache;
  const std::uint64_t revision = session.revisions.selection_revision;
  const auto timeline = std::make_shared<const crosslog::TimelineCache>();
  session.cross_log_cache = timeline;
  SelectionRequest other = r;
  // Rows are 1000 ms apart and both ends of the range count, so 3000 to 5000 takes rows 3, 4 and
  // 5.
  other.time_range = {3000.0, 5000.0, "3000.000:5000.000"};
  auto detached = resolve_selection_detached(session, other);
  ASSERT_TRUE(detached.ok());
  EXPECT_TRUE(detached->changed);
  EXPECT_EQ(detached->selected_count, 3u);
  EXPECT_EQ(session.selection_cache, before);
  EXPECT_EQ(session.revisions.selection_revision, revision);
  EXPECT_EQ(session.cross_log_cache, nullptr) << "a detached run that changed the selection kept the timeline";
  // The detached run cleared the timeline, so it is put back to let the committed run show that it
  // clears it too.
  session.cross_log_cache = timeline;
  // This is the same request as the detached run. Had that run left its keys in the cache, the
  // answer here would be unchanged and the revision would stay put.
  auto committed = resolve_selection(session, other);
  ASSERT_TRUE(committed.ok());
  EXPECT_TRUE(committed->changed);
  EXPECT_EQ(session.revisions.selection_revision, revision + 1);
  EXPECT_EQ(session.cross_log_cache, nullptr) << "the timeline outlived the selection it was aligned to";
}

TEST(SelectionResolution, the_hydration_list_names_every_value_filter_key_as_listed) {
  ResidentSession session = testing::load_session({testing::session_log("a", 10), testing::session_log("b", 10)});
  SelectionRequest r = neutral_selection_request(session);
  r.logs[1].active_leg_key = " ";  // blank keys are not loaded
  // vmg is filtered twice, from below and from above. Both entries reach the list, in filter order
  // and without merging.
  const SelectionFilterSettings settings = parse_selection_filters(json_of(
      R"({"valueFilters":[{"key":"vmg","min":2},{"key":"sog","min":5},{"key":"vmg","mode":"below","max":9}]})"));
  const std::vector<ValueColumnRequest> list = selection_hydration_list(session, r, settings);
  std::vector<std::string> tail_a, tail_b;
  for (const ValueColumnRequest& entry : list) {
    (entry.log_handle == session.log_order[0] ? tail_a : tail_b).push_back(entry.requested_key);
  }
  // 25 fixed keys, the two leg keys, the polar angle source, then the filters in their order.
  ASSERT_EQ(tail_a.size(), 31u);
  // Only the part that depends on the request is compared by name; the fixed keys are checked by
  // their number alone. Log b has one key fewer because of its blank leg key.
  tail_a.erase(tail_a.begin(), tail_a.begin() + 25);
  EXPECT_EQ(tail_a, (std::vector<std::string>{"leg", "leg_kind", "atw", "vmg", "sog", "vmg"}));
  ASSERT_EQ(tail_b.size(), 30u);
  tail_b.erase(tail_b.begin(), tail_b.begin() + 25);
  EXPECT_EQ(tail_b, (std::vector<std::string>{"leg_kind", "atw", "vmg", "sog", "vmg"}));
}

TEST(SelectionResolution, the_revision_stays_at_its_largest_value) {
  ResidentSession session = testing::load_session({testing::session_log("a", 10)});
  // One more step would wrap the unsigned counter to 0, so a changed selection would seem to have
  // an earlier revision.
  session.revisions.selection_revision = UINT64_MAX;
  ASSERT_TRUE(resolve_selection(session, neutral_selection_request(session)).ok());
  EXPECT_EQ(session.revisions.selection_revision, UINT64_MAX);
}

TEST(CommittedSelection, windows_read_whole_logs_until_a_selection_is_committed) {
  ResidentSession session = testing::load_session({testing::session_log("a", 10), testing::session_log("b", 10)});
  const std::uint64_t a = session.log_order[0], b = session.log_order[1];
  EXPECT_FALSE(has_committed_selection(session));
  // Before the first commit the row count passed in decides the answer: ten rows give {0, 10}, and
  // zero rows give no range at all instead of an empty {0, 0}.
  EXPECT_EQ(selected_row_ranges(session, a, 10), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 10}}));
  EXPECT_TRUE(selected_row_ranges(session, a, 0).empty());
  SelectionRequest r = neutral_selection_request(session);
  // Both ends count, so 2000 to 4000 takes rows 2, 3 and 4, written as {2, 5} with the end left
  // out.
  r.time_range = {2000.0, 4000.0, "2000.000:4000.000"};
  r.logs.pop_back();
  r.open_log_ids.pop_back();
  ASSERT_TRUE(resolve_selection(session, r).ok());
  EXPECT_TRUE(has_committed_selection(session));
  EXPECT_EQ(selected_row_ranges(session, a, 10), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{2, 5}}));
  // The committed rows are cut to the count the caller passes: with 3 rows, {2, 5} becomes {2, 3}.
  EXPECT_EQ(selected_row_ranges(session, a, 3), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{2, 3}}));
  // Once a selection is committed, a log outside it has no rows. Falling back to the whole log, as
  // before the commit, would bring back rows that were left out.
  EXPECT_TRUE(selected_row_ranges(session, b, 10).empty());
  EXPECT_EQ(committed_selection_spans(session, a), (std::vector<MetricRowSpan>{{2, 5}}));
}

}  // namespace
}  // namespace bw::core
