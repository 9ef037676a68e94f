// Coverage measures of one log: the rounding cut (earliest entry, latest exit, unbroken rows), the
// start-line foot, signed VMG, and the race, leg, partial and prestart verdicts of VMG coverage.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "brightwake/core/windows/track/overlays/track_elapsed_coverage.h"
#include "brightwake/core/windows/track/overlays/track_vmg_coverage.h"
#include "session/session_fixtures.h"

namespace bw::core {
namespace {

// Builds a log that moves along y only, with x zero in all rows. The timestamps are moved in last
// because their size is still needed for the length and the x column. The column index is rebuilt
// after the columns are in place.
ResidentLog coverage_log(std::vector<double> ts, std::vector<double> y) {
  ResidentLog log;
  log.log_id = "a";
  log.length = ts.size();
  log.columns.push_back(testing::resident_column("x", ColumnKind::core, std::vector<double>(ts.size(), 0.0)));
  log.columns.push_back(testing::resident_column("y", ColumnKind::core, std::move(y)));
  log.columns.push_back(testing::resident_column("ts", ColumnKind::core, std::move(ts)));
  rebuild_column_index(log);
  return log;
}

std::vector<double> second_stamps(std::size_t n) {
  std::vector<double> ts(n);
  for (std::size_t i = 0; i < n; ++i) ts[i] = 1000.0 * static_cast<double>(i);
  return ts;
}

TEST(RoundingCutCoverage, measures_the_earliest_entry_to_the_latest_exit_over_unbroken_rows) {
  // Climbs to 5 and returns, one row per second. It passes 2.5 upward at 2500 ms and downward at
  // 7500 ms, which gives the 5000 of the first case.
  const std::vector<double> there_and_back = {0, 1, 2, 3, 4, 5, 4, 3, 2, 1, 0};
  const struct {
    const char* name;
    std::vector<double> y;
    std::vector<double> ts;
    // Row ranges are flat pairs of start and exclusive end, so {0, 5, 6, 11} leaves out row 5
    // alone.
    std::vector<std::int32_t> ranges;
    std::string kind;
    double entry, exit;
    std::optional<double> to_ts;
    double value;  // NaN: unavailable
  } cases[] = {
      {"there and back", there_and_back, second_stamps(11), {0, 11}, "windward", 2.5, 2.5, {}, 5000},
      {"crossing at a row", there_and_back, second_stamps(11), {0, 11}, "windward", 3, 3, {}, 4000},
      {"capital W is leeward", there_and_back, second_stamps(11), {0, 11}, "Windward", 2.5, 2.5, {}, NAN},
      {"gap in the rows", there_and_back, second_stamps(11), {0, 5, 6, 11}, "windward", 2.5, 2.5, {}, NAN},
      {"no rows", there_and_back, second_stamps(11), {}, "windward", 2.5, 2.5, {}, NAN},
      {"window ends before the exit", there_and_back, second_stamps(11), {0, 11}, "windward", 2.5, 2.5, 6000.0, NAN},
      {"equal times never cross", {0, 1, 2, 3, 4, 3, 2}, {0, 1000, 2000, 2000, 4000, 5000, 6000}, {0, 7}, "windward", 2.5,
       2.5, {}, NAN},
      {"many crossings", {0, 3, 0, 3, 5, 3, 0, 3, 0}, second_stamps(9), {0, 9}, "windward", 1.5, 1.5, {}, 7500 - 500},
      {"leeward goes down first", {5, 4, 3, 2, 1, 2, 3}, second_stamps(7), {0, 7}, "leeward", 3.5, 2.5, {}, 4000},
  };
  for (const auto& c : cases) {
    const ResidentLog log = coverage_log(c.ts, c.y);
    TrackWindowRequest request;
    if (c.to_ts) request.time_window = TrackWindowTimeWindow{std::nullopt, c.to_ts};
    const TrackElapsedCoverage coverage =
        measure_rounding_cut_coverage(log, request, c.ranges, TrackRoundingZone{c.kind, 0, 1, c.entry, c.exit});
    EXPECT_EQ(coverage.kind, "rounding_distance") << c.name;
    EXPECT_EQ(coverage.available, !std::isnan(c.value)) << c.name;
    if (!std::isnan(c.value)) {
      EXPECT_NEAR(coverage.value, c.value, 1e-6) << c.name;
      EXPECT_FALSE(coverage.unavailable_reason) << c.name;
    } else {
      EXPECT_EQ(coverage.unavailable_reason, "rounding_cut_coverage_unavailable") << c.name;
    }
  }
}

TEST(RoundingCutCoverage, the_request_ranges_of_the_log_narrow_the_callers) {
  const ResidentLog log = coverage_log(second_stamps(11), {0, 1, 2, 3, 4, 5, 4, 3, 2, 1, 0});
  TrackWindowRequest request;
  // Rows 0 to 5 hold the entry at 2500 ms but not the exit at 7500 ms, so the measure is
  // unavailable although the caller passes all rows.
  request.selection_source_ranges_by_log["a"] = {0, 6};
  EXPECT_FALSE(measure_rounding_cut_coverage(log, request, std::vector<std::int32_t>{0, 11}, {"windward", 0, 1, 2.5, 2.5}).available);
  // Bounds outside the log do no harm: what remains is the caller's full range.
  request.selection_source_ranges_by_log["a"] = {-3, 20};
  EXPECT_TRUE(measure_rounding_cut_coverage(log, request, std::vector<std::int32_t>{0, 11}, {"windward", 0, 1, 2.5, 2.5}).available);
}

TEST(StartLineFoot, drops_the_point_on_the_first_start_line_within_its_ends) {
  const TrackSceneLine finish{"finish", "", 0, 0, 0, 100, std::nullopt, std::nullopt};
  const TrackSceneLine start{"start", "", 0, 0, 10, 0, std::nullopt, std::nullopt};
  const TrackSceneLine point_line{"start", "", 3, 3, 3, 3, std::nullopt, std::nullopt};
  const std::vector<TrackSceneLine> lines = {finish, start};
  const TrackReferencePoint p{"m1", 5, 5, 7};
  EXPECT_EQ(project_on_start_line(lines, p), (std::vector<StartLineFoot>{{"m1", 5, 5, 5, 0, 7}}));
  // The foot of this point would lie at x = -5, before the line begins, so it is held at the end
  // (0, 0).
  EXPECT_EQ(project_on_start_line(lines, TrackReferencePoint{"m1", -5, 3, 0}),
            (std::vector<StartLineFoot>{{"m1", -5, 3, 0, 0, 0}}));
  // The first start line decides. When it has no length there is no foot, and the proper line
  // after it is not tried.
  EXPECT_TRUE(project_on_start_line(std::vector<TrackSceneLine>{point_line, start}, p).empty());
  EXPECT_TRUE(project_on_start_line(lines, std::nullopt).empty());
  EXPECT_TRUE(project_on_start_line(std::vector<TrackSceneLine>{finish}, p).empty());
}

TEST(SignedVmg, downwind_rows_turn_vmg_into_progress) {
  const struct {
    const char* key;
    std::optional<double> kind, upwind;
    double expected;
  } cases[] = {
      {"vmg", 1.4, {}, 2},        {"vmg", -0.6, {}, -2},   {" VMG ", -1, {}, -2},     {"vmgx", -1, {}, 2},
      {"sog", -1, -1, 2},         {"vmg", 7, -1, -2},      {"vmg", {}, -0.0, 2},      {"vmg", {}, -0.5, -2},
      {"vmg", NAN, -1, -2},       {"vmg", 3, -1, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(sign_vmg_by_leg_kind(c.key, 2, c.kind, c.upwind), c.expected) << c.key;
  EXPECT_TRUE(is_vmg_key("Vmg"));
  EXPECT_FALSE(is_vmg_key("vm g"));
  EXPECT_FALSE(is_vmg_key("vmg_km_h_1"));
}

// The end row is exclusive, so the end time is that of the row before it: rows 2 to 5 give 2000 to
// 4000 ms. The fixed 1500 is the race start that the race durations below are counted from, half a
// second before row 2.
TrackLegRun coverage_leg(std::string kind, std::string race, int number, std::uint32_t start, std::uint32_t end) {
  return TrackLegRun{std::nullopt, 1000.0 * start, 1000.0 * (end - 1), 1500.0, std::move(kind), race,
                     race + "|" + std::to_string(number), start, end};
}

TEST(VmgCoverage, the_selection_decides_between_race_leg_partial_and_prestart) {
  const std::vector<TrackLegRun> race = {coverage_leg("prestart", "1", 0, 0, 2), coverage_leg("upwind", "1", 1, 2, 5),
                                         coverage_leg("downwind", "1", 2, 5, 8)};
  std::vector<TrackLegRun> two_races = race;
  // Only the race key changes; the leg keeps its id, so the verdict has to come from the race key.
  two_races[2].race_key = "2";
  std::vector<TrackLegRun> three_legs = race;
  three_legs.push_back(coverage_leg("upwind", "1", 3, 8, 9));
  const struct {
    const char* name;
    std::vector<TrackLegRun> legs;
    std::size_t rows;
    std::vector<std::int32_t> ranges;
    std::string kind;
    double value;
    std::uint64_t index;
    std::optional<std::string> reason;
  } cases[] = {
      {"prestart only", race, 10, {0, 2}, "prestart", 0, 0, "prestart_only"},
      {"nothing selected", race, 10, {}, "partial", 0, 0, "vmg_unavailable"},
      {"whole race, log goes on", race, 10, {0, 10}, "complete_race", 7000 - 1500, 2, {}},
      {"whole race, log ends with it", race, 8, {2, 8}, "incomplete_race", 7000 - 1500, 2, "race_finish_coverage_unavailable"},
      {"two races", two_races, 10, {2, 8}, "partial", 0, 2, {}},
      {"two of three legs", three_legs, 10, {2, 8}, "partial", 0, 2, {}},
      {"one whole leg", three_legs, 10, {1, 5}, "complete_leg", 2000, 1, {}},
      {"one leg in part", race, 10, {3, 5}, "partial", 0, 1, {}},
  };
  for (const auto& c : cases) {
    const ResidentLog log = coverage_log(second_stamps(c.rows), std::vector<double>(c.rows, 0.0));
    const std::vector<float> vmg(c.rows, 2.0f);
    const TrackElapsedCoverage coverage = summarize_vmg_coverage(log, TrackWindowRequest{}, c.ranges, c.legs, vmg);
    EXPECT_EQ(coverage.kind, c.kind) << c.name;
    // An incomplete race carries a value but still reports itself as unavailable.
    EXPECT_EQ(coverage.available, c.kind == "complete_race" || c.kind == "complete_leg") << c.name;
    if (c.kind != "partial" && c.kind != "prestart") {
      EXPECT_EQ(coverage.value, c.value) << c.name;
    }
    EXPECT_EQ(coverage.index, c.index) << c.name;
    EXPECT_EQ(coverage.unavailable_reason, c.reason) << c.name;
    if (c.kind == "prestart") {
      EXPECT_FALSE(coverage.secondary_value) << c.name;
    }
    if (c.kind == "complete_race") {
      EXPECT_EQ(coverage.race_id, "1") << c.name;
    }
    if (c.kind == "complete_leg") {
      EXPECT_EQ(coverage.leg_id, "1|1") << c.name;
    }
  }
}

TEST(VmgCoverage, the_mean_is_time_weighted_over_selected_stretches_outside_prestart) {
  const std::vector<TrackLegRun> legs = {coverage_leg("prestart", "1", 0, 0, 2), coverage_leg("upwind", "1", 1, 2, 8)};
  const std::vector<double> ts = {0, 1000, 2000, 3000, 3000, 5000, 6000, 7000};
  ResidentLog log = coverage_log(ts, std::vector<double>(8, 0.0));
  // A pair is weighted with the value of its earlier row, so the 7 of row 6 is not used. The large
  // values in rows 0 and 1 would show in the mean if any prestart pair, including the one from row
  // 1 to row 2, were counted.
  const std::vector<float> vmg = {100, 100, 1, 3, 50, 5, 7, 9};
  // Pairs (2,3), (3,4) with no time, (4,5), (5,6): (1 + 50 * 2 + 5) / 4 s.
  EXPECT_DOUBLE_EQ(*summarize_vmg_coverage(log, {}, std::vector<std::int32_t>{0, 7}, legs, vmg).secondary_value,
                   (1.0 + 100 + 5) / 4);
  // A series ending at row 4 leaves the later pairs out.
  EXPECT_DOUBLE_EQ(*summarize_vmg_coverage(log, {}, std::vector<std::int32_t>{0, 7}, legs, std::span(vmg).first(5))
                        .secondary_value,
                   (1.0 + 100) / 3);
  TrackWindowRequest request;
  request.whole_log_preview = true;
  // The caller passes no ranges here, so with the whole-log preview the request's own range
  // decides. Rows 2 and 3 leave one pair of one second with value 1.
  request.selection_source_ranges_by_log["a"] = {2, 4};
  EXPECT_DOUBLE_EQ(*summarize_vmg_coverage(log, request, {}, legs, vmg).secondary_value, 1.0);
  // From 2500 ms on only row 3 of the range is left, and a single row forms no pair, so there is
  // no mean at all.
  request.time_window = TrackWindowTimeWindow{2500.0, std::nullopt};
  EXPECT_FALSE(summarize_vmg_coverage(log, request, {}, legs, vmg).secondary_value);
}

TEST(VmgCoverage, reused_series_are_copies_and_bring_their_diagnostics) {
  // The shared list starts with an entry of its own to show that the reused diagnostics are
  // appended after it rather than replacing it.
  std::vector<SessionDiagnostic> shared = {{"warning", "first", "kept", std::nullopt}};
  const std::vector<float> series = {1, NAN, 3};
  const std::vector<SessionDiagnostic> own = {{"warning", "vmg_missing", "No VMG", "q"}};
  const std::vector<float> copy = reuse_value_series(series, own, shared);
  ASSERT_EQ(copy.size(), 3u);
  EXPECT_EQ(copy[2], 3);
  // The gap must survive as NaN in its own place, or the later values would no longer line up with
  // their rows.
  EXPECT_TRUE(std::isnan(copy[1]));
  EXPECT_EQ(shared.size(), 2u);
  EXPECT_EQ(shared[1], own[0]);
}

}  // namespace
}  // namespace bw::core
