// The kernel's phases on small fleets built in the test: leg alignment, fleet leg lengths, the
// current-leg metrics, course distances and the driver's skip rules, profile and timeline cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>

#include "brightwake/core/cross_log/current_leg_metrics.h"
#include "brightwake/core/cross_log/fleet_legs.h"
#include "brightwake/core/cross_log/fleet_ranking.h"
#include "brightwake/core/cross_log/leg_summaries.h"
#include "core_test_support.h"
#include "packed_fleet.h"

namespace bw::core::crosslog {
namespace {

using testing::output_column;
using testing::pack_logs;
using testing::TestLog;

CrossLogEntry entry_with_kinds(std::string id, std::vector<double> kinds, std::vector<double> legs) {
  CrossLogEntry e;
  e.log_id = std::move(id);
  e.row_count = kinds.size();
  e.is_race_log = true;
  StepSeries k, g;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    k.idx.push_back(static_cast<std::int32_t>(i));
    k.val.push_back(kinds[i]);
    g.idx.push_back(static_cast<std::int32_t>(i));
    g.val.push_back(legs[i]);
  }
  e.leg_kind_series = k;
  e.leg_series = g;
  return e;
}

TEST(CrossLogPhases, nan_columns_hold_the_quiet_nan_pattern) {
  EXPECT_TRUE(nan_f32_column(0).empty());
  const std::vector<float> nine = nan_f32_column(9);
  ASSERT_EQ(nine.size(), 9u);
  for (const float v : nine) EXPECT_EQ(std::bit_cast<std::uint32_t>(v), 0x7FC00000u);
}

TEST(CrossLogPhases, a_boat_skipping_the_offset_leg_counts_it_as_sailed) {
  CrossLogEntryMap entries;
  entries.emplace("a", entry_with_kinds("a", {0, 1, 3, -1}, {0, 1, 2, 3}));
  entries.emplace("b", entry_with_kinds("b", {0, 1, -1, 0, 1}, {0, 1, 2, 0, 1}));
  const std::vector<std::string> cross = {"a", "b"};
  align_fleet_legs(entries, cross);
  EXPECT_EQ(entries.at("a").leg_ordinal, (std::vector<double>{0, 1, 2, 3}));
  // The downwind leg is the fleet's third; a kind of 0 restarts the count.
  EXPECT_EQ(entries.at("b").leg_ordinal, (std::vector<double>{0, 1, 3, 0, 1}));

  CrossLogEntryMap plain;
  plain.emplace("b", entry_with_kinds("b", {1, -1}, {1, 2}));
  align_fleet_legs(plain, std::vector<std::string>{"b"});
  EXPECT_TRUE(plain.at("b").leg_ordinal.empty());
  EXPECT_EQ(leg_at(plain.at("b"), 1), 2);
}

TEST(CrossLogPhases, fleet_leg_length_counts_marks_without_upwind_distance_whatever_the_log_order) {
  // Leg 1 runs between a mark without upwind distance and one with it: each reaching boat's candidate
  // is the distance between the marks (100 m), each upwind boat's candidate is NaN, and a NaN in the
  // middle of the list leaves the leg without a length.
  const RoundingMarks marks = {{0, {0, 0, kNan}}, {1, {0, 100, 5}}};
  LogLegSummaries summaries;
  summaries["reach"] = {{1, LegSummary{0, 0, 0, 80, 80, kKindReach}}};
  summaries["reach2"] = {{1, LegSummary{0, 0, 0, 85, 85, kKindReach}}};
  summaries["up1"] = {{1, LegSummary{0, 0, 0, 90, 90, kKindUpwind}}};
  summaries["up2"] = {{1, LegSummary{0, 0, 0, 95, 95, kKindUpwind}}};
  const struct {
    std::vector<std::string> order;
    std::optional<double> length;
  } cases[] = {
      {{"reach", "up1", "up2"}, std::nullopt}, {{"up1", "up2", "reach"}, std::nullopt},
      {{"up1", "reach", "up2"}, std::nullopt}, {{"reach", "up1"}, std::nullopt},
      {{"up1", "up2"}, std::nullopt},          {{"reach", "up1", "reach2"}, 100.0},
      {{"up1", "reach2", "reach"}, 100.0},
  };
  for (const auto& c : cases) {
    const FleetLegLengths lengths = fleet_leg_lengths(c.order, summaries, marks);
    EXPECT_FALSE(lengths.contains(0));
    ASSERT_EQ(lengths.contains(1), c.length.has_value()) << c.order[0] << " of " << c.order.size();
    if (c.length) {
      EXPECT_EQ(lengths.at(1), *c.length);
    }
  }
}

TEST(CrossLogPhases, current_leg_distances_and_vmc_towards_the_mark) {
  // One upwind leg to a mark at upd 100 (rounded by the same boat), then downwind.
  CrossLogEntry e;
  e.log_id = "a";
  e.row_count = 4;
  e.ts = {0, 1000, 2000, 3000};
  e.x = {0, 0, 0, 0};
  e.y = {0, 1, 100, 60};
  e.updistabs = {0, 60, 100, 60};
  e.leg_series = StepSeries{{0, 3}, {1, 2}};
  e.leg_kind_series = StepSeries{{0, 3}, {1, -1}};
  CrossLogEntryMap entries;
  entries.emplace("a", e);
  const std::vector<std::string> listed = {"a"};
  const CurrentLegMetrics metrics = compute_current_leg_metrics(entries, listed);
  const CurrentLegColumns& c = metrics.columns.at("a");
  EXPECT_EQ(c.toturn[1], 40);             // 40 m below the mark
  EXPECT_EQ(c.currentlegsailed[1], 60);
  EXPECT_EQ(c.toturn[2], 0);              // at the mark, never negative
  EXPECT_EQ(c.toturn[3], 0);              // no mark ends leg 2: it ends at the boat's own last row
  EXPECT_EQ(c.currentlegsailed[3], 40);   // 40 m down from the mark
  const RoundingMarks marks = find_rounding_marks(entries, listed);
  std::vector<float> v(4, std::numeric_limits<float>::quiet_NaN());
  vmc(e, marks, 60000, v);
  EXPECT_FLOAT_EQ(v[0], static_cast<float>(kKnotsPerMetrePerSecond));  // 1 m closer in 1 s
  EXPECT_TRUE(std::isnan(v[2]));  // the next row is on another leg
  EXPECT_TRUE(std::isnan(v[3]));  // the last row
  vmc(e, marks, 500, v = std::vector<float>(4, std::numeric_limits<float>::quiet_NaN()));
  EXPECT_TRUE(std::isnan(v[0]));  // samples further apart than the gap tolerance
}

// vmc written beside toturn, stretch by stretch of rows, is what each pass writes alone: a leg change,
// a leg-kind change and a gap fall on and beside the stretches' edges.
TEST(CrossLogPhases, vmc_written_beside_the_leg_distances_matches_each_pass_alone) {
  constexpr std::uint64_t kRows = 5000;
  CrossLogEntry e;
  e.log_id = "a";
  e.row_count = kRows;
  std::vector<double> ts(kRows), x(kRows), y(kRows);
  for (std::uint64_t r = 0; r < kRows; ++r) {
    ts[r] = 1000.0 * static_cast<double>(r) + (r >= 4096 ? 120000.0 : 0.0);  // a gap after row 4095
    x[r] = 0.5 * static_cast<double>(r);
    y[r] = 50 * std::sin(static_cast<double>(r) / 100) + static_cast<double>(r % 2048);
  }
  e.ts = DoubleColumn(ts);
  e.x = DoubleColumn(x);
  e.y = DoubleColumn(y);
  e.updistabs = WideningColumn(DoubleColumn(y));
  e.leg_series = StepSeries{{0, 2048, 4100}, {1, 2, 3}};
  e.leg_kind_series = StepSeries{{0, 2047, 4100}, {1, -1, 2}};
  CrossLogEntryMap entries;
  entries.emplace("a", e);
  const std::vector<std::string> listed = {"a"};
  std::vector<float> toturn = nan_f32_column(kRows), sailed = nan_f32_column(kRows), fused = nan_f32_column(kRows);
  const std::map<std::string, CurrentLegColumns> into = {{"a", CurrentLegColumns{toturn, sailed, fused}}};
  const CurrentLegMetrics together = compute_current_leg_metrics(entries, listed, into, sequential_executor(), 60000);
  const CurrentLegMetrics apart = compute_current_leg_metrics(entries, listed);
  std::vector<float> alone = nan_f32_column(kRows);
  vmc(e, together.marks, 60000, alone);
  const auto bits = [](std::span<const float> v) {
    std::vector<std::uint32_t> out;
    for (const float f : v) out.push_back(std::bit_cast<std::uint32_t>(f));
    return out;
  };
  EXPECT_EQ(bits(fused), bits(alone));
  EXPECT_EQ(bits(toturn), bits(apart.columns.at("a").toturn));
  EXPECT_EQ(bits(sailed), bits(apart.columns.at("a").currentlegsailed));
  EXPECT_GT(std::count_if(fused.begin(), fused.end(), [](float v) { return std::isfinite(v); }), 4000);
}

TEST(CrossLogPhases, course_distance_adds_the_legs_between_two_boats) {
  const FleetLegLengths lengths = {{2, 300}};
  FleetState behind{0, 0, 0, 0, 1, 1, kNan, 50, kNan, kNan, true, false, false};
  FleetState ahead{1, 0, 1000, 0, 3, 1, kNan, kNan, 20, kNan, true, false, false};
  EXPECT_EQ(signed_course_distance(lengths, behind, ahead), -(20 + 50 + 300));
  EXPECT_EQ(signed_course_distance(lengths, ahead, behind), 0);
  EXPECT_TRUE(std::isnan(signed_course_distance({}, behind, ahead)));  // the leg between has no length
  ahead.time = 61000;
  EXPECT_TRUE(std::isnan(signed_course_distance(lengths, behind, ahead)));
}

TEST(CrossLogPhases, course_distance_on_one_leg_reads_negative_for_the_trailing_boat) {
  // On one leg the trailing boat is the lower one upwind, the higher one downwind, and the one
  // further from the turn on a reach.
  const struct {
    const char* name;
    double kind, upd_trailing, upd_leading, toturn_trailing, toturn_leading;
  } cases[] = {
      {"upwind", kKindUpwind, 40, 100, kNan, kNan},
      {"downwind", kKindDownwind, 100, 40, kNan, kNan},
      {"reach", kKindReach, 50, 50, 80, 20},
  };
  for (const auto& c : cases) {
    const FleetState trailing{0, 0, 0, c.upd_trailing, 2, c.kind, kNan, c.toturn_trailing, kNan, kNan, true, false, false};
    const FleetState leading{1, 0, 0, c.upd_leading, 2, c.kind, kNan, c.toturn_leading, kNan, kNan, true, false, false};
    EXPECT_EQ(signed_course_distance({}, trailing, leading), -60) << c.name;
    EXPECT_EQ(signed_course_distance({}, leading, trailing), 60) << c.name;
  }
}

TEST(CrossLogPhases, race_order_goes_by_leg_then_progress_then_height) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const std::vector<std::string> ids = {"a", "b"};
  const struct {
    const char* name;
    double leg_a, progress_a, upd_a, leg_b, progress_b, upd_b;
    int expected;  // sign: negative when a goes first
  } cases[] = {
      {"higher leg first whatever the keys", 2, 90, 0, 1, 10, 50, -1},
      {"smaller key first on one leg", 1, 10, 0, 1, 20, 50, -1},
      {"finite key before a non-finite one", 1, kInf, 50, 1, 20, 0, 1},
      {"two infinite keys go to the heights", 1, kInf, 10, 1, -kInf, 5, -1},
      {"two infinite keys, the other way", 1, -kInf, 5, 1, kInf, 10, 1},
      {"a NaN and an infinite key go to the heights", 1, kNan, 10, 1, -kInf, 5, -1},
      {"equal keys go to the heights", 1, 20, 5, 1, 20, 10, 1},
  };
  for (const auto& c : cases) {
    const FleetState a{0, 0, 0, c.upd_a, c.leg_a, 1, c.progress_a, kNan, kNan, kNan, true, false, false};
    const FleetState b{1, 0, 0, c.upd_b, c.leg_b, 1, c.progress_b, kNan, kNan, kNan, true, false, false};
    const int got = compare_fleet_states(a, b, true, false, ids);
    EXPECT_EQ((got > 0) - (got < 0), c.expected) << c.name;
  }
}

// Two boats on one upwind leg sampled each second, `lag` apart in time.
std::vector<TestLog> two_boats(double start_b, bool race) {
  std::vector<TestLog> logs(2);
  for (int k = 0; k < 2; ++k) {
    TestLog& log = logs[k];
    log.id = k == 0 ? "a" : "b";
    log.race = race;
    for (int i = 0; i < 10; ++i) {
      log.ts.push_back((k == 0 ? 0 : start_b) + 1000.0 * i);
      log.x.push_back(0);
      log.y.push_back(10.0 * i - 5 * k);
      log.upd.push_back(10.0 * i - 5 * k);
    }
    log.legs = {{0, 1}};
    log.kinds = {{0, 1}};
  }
  return logs;
}

TEST(CrossLogKernel, skips_the_comparison_for_one_log_or_logs_apart_in_time) {
  struct Case {
    std::vector<TestLog> logs;
    std::optional<double> gap;
    std::string skip;
  };
  std::vector<TestLog> one = two_boats(0, false);
  one.pop_back();
  const Case cases[] = {
      {one, std::nullopt, "single-open-log"},
      {two_boats(80000, false), std::nullopt, "no-overlapping-time-ranges"},
      {two_boats(70000, false), 80000.0, ""},
      {two_boats(0, false), 0.0, ""},
  };
  for (const Case& c : cases) {
    CrossLogDerivedPackedRequest request = pack_logs(c.logs);
    request.max_gap_ms = c.gap;
    auto result = compute_crosslog(request, nullptr, "");
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->profile.skip_reason, c.skip);
    EXPECT_EQ(result->profile.has_temporal_overlap, c.skip.empty());
    EXPECT_EQ(result->profile.returned_bytes, 28u * 10 * c.logs.size());
    const std::vector<double> toturn = output_column(*result, "a", "toturn");
    EXPECT_EQ(toturn.size(), 10u);
    if (!c.skip.empty()) {
      for (const std::string_view key : {"dtl", "ttl", "leader", "rank"}) {
        for (const double v : output_column(*result, "a", key)) EXPECT_TRUE(std::isnan(v)) << key;
      }
    }
  }
}

TEST(CrossLogKernel, without_race_logs_the_higher_boat_leads_by_its_height) {
  auto result = compute_crosslog(pack_logs(two_boats(0, false)), nullptr, "");
  ASSERT_TRUE(result);
  EXPECT_EQ(output_column(*result, "a", "rank")[3], 1);
  EXPECT_EQ(output_column(*result, "a", "leader")[3], 1);
  EXPECT_EQ(output_column(*result, "a", "dtl")[3], 0);
  EXPECT_EQ(output_column(*result, "b", "rank")[3], 2);
  EXPECT_EQ(output_column(*result, "b", "dtl")[3], -5);
  // No race log, no leader trajectory: ttl only where ranked first.
  EXPECT_EQ(output_column(*result, "a", "ttl")[3], 0);
  EXPECT_TRUE(std::isnan(output_column(*result, "b", "ttl")[3]));
}

TEST(CrossLogKernel, on_a_downwind_leg_the_trailing_boat_reads_behind) {
  // Race logs running down one leg: b is 5 m further up the course than a, so a leads.
  std::vector<TestLog> logs = two_boats(0, true);
  for (std::size_t k = 0; k < logs.size(); ++k) {
    for (std::size_t i = 0; i < logs[k].upd.size(); ++i) logs[k].y[i] = logs[k].upd[i] = 100.0 - 10.0 * i + 5.0 * k;
    logs[k].kinds = {{0, -1}};
  }
  auto result = compute_crosslog(pack_logs(logs), nullptr, "");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(output_column(*result, "a", "rank")[3], 1);
  EXPECT_EQ(output_column(*result, "a", "dtl")[3], 0);
  EXPECT_EQ(output_column(*result, "b", "rank")[3], 2);
  EXPECT_EQ(output_column(*result, "b", "dtl")[3], -5);
}

TEST(CrossLogKernel, a_leg_between_two_boats_needs_a_finite_fleet_length) {
  // a on leg 1, b on leg 3, c alone on leg 2: c's run gives leg 2 its length, unless its ends are so far
  // apart that the length overflows, when a's distance to b has no value.
  const struct {
    const char* name;
    std::vector<double> upd_c;
    std::vector<double> dtl_a;
  } cases[] = {
      {"ends 10 m apart", {0, 5, 10}, {-30, -30}},
      {"ends whose difference overflows", {-1e308, 0, 1e308}, {kNan, kNan, kNan}},
  };
  for (const auto& c : cases) {
    std::vector<TestLog> logs(3);
    const std::vector<double> upd[] = {{0, 10, 20}, {100, 110, 120}, c.upd_c};
    for (int k = 0; k < 3; ++k) {
      logs[k].id = std::string(1, static_cast<char>('a' + k));
      logs[k].race = true;
      logs[k].ts = {0, 1000, 2000};
      logs[k].x = {0, 0, 0};
      logs[k].y = logs[k].upd = upd[k];
      logs[k].legs = {{0, k == 0 ? 1 : k == 1 ? 3 : 2}};
      logs[k].kinds = {{0, 1}};
    }
    auto result = compute_crosslog(pack_logs(logs), nullptr, "");
    ASSERT_TRUE(result) << result.error();
    const std::vector<double> dtl = output_column(*result, "a", "dtl");
    for (std::size_t row = 0; row < c.dtl_a.size(); ++row) {
      const bool both_nan = std::isnan(dtl[row]) && std::isnan(c.dtl_a[row]);
      EXPECT_TRUE(both_nan || dtl[row] == c.dtl_a[row]) << c.name << " row " << row << ": " << dtl[row];
    }
  }
}

TEST(CrossLogKernel, reuses_its_timeline_until_a_time_changes) {
  TimelineCacheSlot slot;
  const std::vector<TestLog> logs = two_boats(500, true);
  auto first = compute_crosslog(pack_logs(logs), &slot, "k");
  auto second = compute_crosslog(pack_logs(logs), &slot, "k");
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(first->profile.timeline_cache_hit);
  EXPECT_TRUE(second->profile.timeline_cache_hit);
  EXPECT_GT(second->profile.timeline_cache_retained_bytes, 0u);
  EXPECT_EQ(first->payload, second->payload);
  std::vector<TestLog> moved = logs;
  moved[1].ts[4] += 1;
  auto third = compute_crosslog(pack_logs(moved), &slot, "k");
  ASSERT_TRUE(third);
  EXPECT_FALSE(third->profile.timeline_cache_hit);
  std::vector<TestLog> single = logs;
  single.pop_back();
  ASSERT_TRUE(compute_crosslog(pack_logs(single), &slot, "k"));
  EXPECT_FALSE(slot) << "a skipped run empties the slot";
}

TEST(CrossLogKernel, a_negative_or_unusable_gap_tolerance_is_read_as_60_s_and_zero_is_kept) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    double start_b;  // b's first sample; a's last is at 9 s
    double gap;
    std::string skip;
  };
  // 56 s between the logs is bridged by 60 s, 71 s is not.
  const Case cases[] = {
      {65000, -1, ""},
      {80000, -1, "no-overlapping-time-ranges"},
      {65000, -1e300, ""},
      {65000, -kInf, ""},
      {80000, kInf, "no-overlapping-time-ranges"},
      {65000, std::numeric_limits<double>::quiet_NaN(), ""},
      {65000, -0.0, "no-overlapping-time-ranges"},
      {65000, 0.0, "no-overlapping-time-ranges"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.start_b << " " << c.gap);
    CrossLogDerivedPackedRequest request = pack_logs(two_boats(c.start_b, true));
    request.max_gap_ms = c.gap;
    auto result = compute_crosslog(request, nullptr, "");
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->profile.skip_reason, c.skip);
    if (!(c.gap < 0) && std::isfinite(c.gap)) continue;
    // Bit for bit what no tolerance at all gives.
    request.max_gap_ms.reset();
    auto unset = compute_crosslog(std::move(request), nullptr, "");
    ASSERT_TRUE(unset);
    EXPECT_TRUE(result->payload == unset->payload);
  }
}

// The payload of each output, by position.
std::vector<std::vector<std::uint8_t>> output_bytes(const CrossLogKernelResult& result) {
  std::vector<std::vector<std::uint8_t>> out;
  for (const CrossLogOutputEntry& e : result.entries) {
    const auto* from = result.payload.data() + e.toturn.bytes.offset;
    out.emplace_back(from, from + 28 * static_cast<std::size_t>(e.row_count));
  }
  return out;
}

TEST(CrossLogKernel, a_repeated_log_id_takes_its_later_entry_and_stands_once_per_mention) {
  std::vector<TestLog> boats = two_boats(500, true);
  TestLog later = boats[0];  // a second entry for "a": 20 m behind where the first puts it
  for (double& v : later.y) v -= 20;
  later.upd = later.y;
  const std::vector<std::string> a_b = {"a", "b"};
  struct Case {
    std::string name;
    std::vector<TestLog> logs;
    std::vector<std::string> open;
    std::optional<std::vector<std::string>> cross;
    // What the request must answer exactly as: the same lists over logs given once each.
    std::vector<TestLog> as_logs;
    std::vector<std::string> as_open;
    std::optional<std::vector<std::string>> as_cross;
    std::vector<std::string> outputs;
    std::uint32_t compared;
  };
  const Case cases[] = {
      {"entry repeated", {boats[0], boats[1], later}, a_b, a_b, {later, boats[1]}, a_b, a_b, a_b, 2},
      // No open list: each entry is listed, and compared, once per mention.
      {"entry repeated, no lists", {boats[0], boats[1], later}, {}, std::nullopt, {later, boats[1], later}, {},
       std::nullopt, {"a", "b", "a"}, 3},
      {"open log repeated", boats, {"b", "a", "b"}, a_b, boats, {"b", "a", "b"}, a_b, {"b", "a", "b"}, 2},
      {"compared log repeated", boats, a_b, std::vector<std::string>{"b", "a", "b"}, boats, a_b,
       std::vector<std::string>{"b", "a", "b"}, a_b, 3},
  };
  test::ThreadPerPart threads(4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CrossLogDerivedPackedRequest request = pack_logs(c.logs);
    request.open_log_ids = c.open;
    request.cross_log_open_log_ids = c.cross;
    auto result = compute_crosslog(request, nullptr, "");
    ASSERT_TRUE(result) << result.error();
    std::vector<std::string> ids;
    for (const CrossLogOutputEntry& e : result->entries) ids.push_back(e.log_id);
    EXPECT_EQ(ids, c.outputs);
    EXPECT_EQ(result->profile.open_logs, c.compared);
    EXPECT_EQ(result->profile.total_samples, 10 * c.compared);
    EXPECT_EQ(result->profile.returned_bytes, 28u * 10 * c.outputs.size());
    EXPECT_TRUE(result->profile.skip_reason.empty());
    // Every mention of a log answers the same columns.
    const std::vector<std::vector<std::uint8_t>> bytes = output_bytes(*result);
    for (std::size_t k = 0; k < ids.size(); ++k) {
      const std::size_t first = std::find(ids.begin(), ids.end(), ids[k]) - ids.begin();
      EXPECT_TRUE(bytes[k] == bytes[first]) << k;
    }
    CrossLogDerivedPackedRequest as = pack_logs(c.as_logs);
    as.open_log_ids = c.as_open;
    as.cross_log_open_log_ids = c.as_cross;
    auto expected = compute_crosslog(std::move(as), nullptr, "");
    ASSERT_TRUE(expected);
    EXPECT_TRUE(result->payload == expected->payload);
    auto on_threads = compute_crosslog(request, nullptr, "", threads);
    ASSERT_TRUE(on_threads);
    EXPECT_TRUE(on_threads->payload == result->payload);
  }
  // The later entry decides: with it "a" trails b, where the first entry led.
  auto first = compute_crosslog(pack_logs(boats), nullptr, "");
  CrossLogDerivedPackedRequest twice = pack_logs({boats[0], boats[1], later});
  twice.open_log_ids = a_b;
  auto replaced = compute_crosslog(std::move(twice), nullptr, "");
  ASSERT_TRUE(first && replaced);
  EXPECT_EQ(output_column(*first, "a", "rank")[5], 1);
  EXPECT_EQ(output_column(*replaced, "a", "rank")[5], 2);
  EXPECT_EQ(output_column(*replaced, "b", "rank")[5], 1);
}

// A log compared more than once fills its ttl column once, but its rows wait for and get a time to
// leader once per mention. The logs differ in length so that a count taken from the wrong mention shows.
TEST(CrossLogKernel, a_repeated_log_counts_its_ttl_rows_once_per_mention) {
  std::vector<TestLog> boats = two_boats(500, true);
  TestLog& b = boats[1];
  for (auto* column : {&b.ts, &b.x, &b.y, &b.upd}) column->resize(7);
  TestLog shorter = boats[0];  // a later entry for "a", its first 4 rows
  for (auto* column : {&shorter.ts, &shorter.x, &shorter.y, &shorter.upd}) column->resize(4);
  struct Case {
    std::string name;
    std::vector<TestLog> logs;
    std::vector<std::string> open;
    std::optional<std::vector<std::string>> cross;
    std::vector<std::string> mentions;  // the compared logs, once per mention
    std::uint32_t pending;
  };
  const std::vector<std::string> a_b = {"a", "b"};
  const Case cases[] = {
      {"each once", boats, a_b, std::nullopt, a_b, 17},
      {"compared log repeated", boats, a_b, std::vector<std::string>{"b", "a", "b"}, {"b", "a", "b"}, 24},
      {"compared three times", boats, a_b, std::vector<std::string>{"a", "b", "a", "a"}, {"a", "b", "a", "a"}, 37},
      {"entry repeated, no lists", {boats[0], b, shorter}, {}, std::nullopt, {"a", "b", "a"}, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CrossLogDerivedPackedRequest request = pack_logs(c.logs);
    request.open_log_ids = c.open;
    request.cross_log_open_log_ids = c.cross;
    auto result = compute_crosslog(std::move(request), nullptr, "");
    ASSERT_TRUE(result) << result.error();
    ASSERT_TRUE(result->profile.skip_reason.empty());
    EXPECT_EQ(result->profile.ttl_pending_samples, c.pending);
    std::uint32_t written = 0;
    for (const std::string& id : c.mentions) {
      for (const double v : output_column(*result, id, "ttl")) written += std::isfinite(v) ? 1 : 0;
    }
    EXPECT_GT(written, 0u);
    EXPECT_EQ(result->profile.ttl_written, written);
  }
}

// Every block of a fleet resolved in order, as the kernel's sample loop does: how many states each grid
// time holds, the grid times visited one by one, the most states held at once and the counters.
struct ResolvedFleet {
  std::vector<std::size_t> states_per_time;
  std::vector<std::vector<FleetState>> states;  // per grid time
  std::uint64_t visited = 0;
  std::size_t held = 0;
  TimelineCounters counters;
};

ResolvedFleet resolve_fleet(const std::vector<TestLog>& logs, double gap_ms) {
  const CrossLogDerivedPackedRequest request = pack_logs(logs);
  CrossLogEntryMap entries;
  std::vector<std::string> ids;
  for (const CurrentLegEntryRequest& entry : request.entries) {
    entries.insert_or_assign(entry.log_id, *decode_current_leg_entry(entry, request.packed_bytes));
    ids.push_back(entry.log_id);
  }
  const CurrentLegMetrics metrics = compute_current_leg_metrics(entries, ids);
  std::uint64_t cache_samples = 0;
  const std::vector<SampleSeries> series =
      build_sample_series(ids, entries, metrics.columns, metrics.marks, cache_samples);
  const Timeline timeline = build_timeline(series, ids, nullptr, "", gap_ms);
  const std::vector<SeriesSpan> spans = series_spans(series, timeline, gap_ms);
  StateResolver resolver(series, timeline, gap_ms, spans);
  const std::size_t grid = timeline.grid().size();
  const std::size_t blocks = (grid + StateResolver::kBlock - 1) / StateResolver::kBlock;
  ResolvedFleet r;
  std::vector<FleetState> gathered;
  for (std::size_t b = 0; b < blocks; ++b) {
    const std::size_t boats = resolver.prepare(b);
    for (std::size_t i = 0; i < boats; ++i) resolver.resolve(b, i);
    for (std::size_t g = b * StateResolver::kBlock; g < std::min(grid, (b + 1) * StateResolver::kBlock); ++g) {
      const std::span<const FleetState> at = resolver.states_at(g, gathered);
      r.states_per_time.push_back(at.size());
      r.states.emplace_back(at.begin(), at.end());
    }
  }
  resolver.add_counters(r.counters, blocks);
  r.visited = resolver.visited();
  r.held = resolver.held_states();
  return r;
}

TEST(CrossLogPhases, the_state_resolver_works_and_holds_states_only_where_a_boat_has_samples) {
  // Thousands of one-sample logs 10 ms apart: each boat is visited at its own sample alone, and the
  // grid times around it are counted without a visit (gap skips within the tolerance, range skips
  // beyond it), where every boat used to be resolved and held at every grid time.
  constexpr std::size_t kOneSampleLogs = 3000;
  const auto log_at = [](std::string id, std::vector<double> ts) {
    TestLog log;
    log.id = std::move(id);
    for (std::size_t i = 0; i < ts.size(); ++i) {
      log.x.push_back(0);
      log.y.push_back(0);
      log.upd.push_back(static_cast<double>(i));
    }
    log.ts = std::move(ts);
    return log;
  };
  std::vector<TestLog> short_logs;
  for (std::size_t k = 0; k < kOneSampleLogs; ++k) short_logs.push_back(log_at("s" + std::to_string(k), {10.0 * k}));
  // A boat with two samples further apart than the tolerance beside one sampled every 100 ms: between
  // its samples it has no state, and it is visited only at the first time of that stretch.
  const TestLog sparse = log_at("sparse", {0, 100000});
  std::vector<double> every_100_ms;
  for (int i = 0; i <= 1000; ++i) every_100_ms.push_back(100.0 * i);
  const TestLog dense = log_at("dense", every_100_ms);
  struct Case {
    const char* name;
    std::vector<TestLog> logs;
    double gap_ms;
    std::uint64_t visited;
  };
  const Case cases[] = {
      {"one-sample logs, all within the tolerance", short_logs, 60000, kOneSampleLogs},
      {"one-sample logs, a tolerance of 5 s", short_logs, 5000, kOneSampleLogs},
      {"two samples 100 s apart", {sparse, dense}, 60000, 1001 + 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ResolvedFleet r = resolve_fleet(c.logs, c.gap_ms);
    EXPECT_EQ(r.visited, c.visited);
    EXPECT_LE(r.held, 2 * StateResolver::kBlock * 2);
    // The counters as resolving every boat at every grid time gives them.
    std::vector<double> grid;
    for (const TestLog& log : c.logs) grid.insert(grid.end(), log.ts.begin(), log.ts.end());
    std::sort(grid.begin(), grid.end());
    grid.erase(std::unique(grid.begin(), grid.end()), grid.end());
    ASSERT_EQ(r.states_per_time.size(), grid.size());
    std::uint64_t range = 0, gap = 0;
    std::vector<std::size_t> states(grid.size(), 0);
    for (const TestLog& log : c.logs) {
      const double lo = log.ts.front(), hi = log.ts.back();
      for (std::size_t g = 0; g < grid.size(); ++g) {
        const double t = grid[g];
        if (t < lo - c.gap_ms || t > hi + c.gap_ms) ++range;
        else if (std::find(log.ts.begin(), log.ts.end(), t) == log.ts.end()) ++gap;
        else ++states[g];
      }
    }
    EXPECT_EQ(r.counters.range_skips, range);
    EXPECT_EQ(r.counters.gap_skips, gap);
    EXPECT_EQ(r.states_per_time, states);
  }
}

TEST(CrossLogPhases, interpolates_only_between_samples_with_equal_leg_kind_and_activity) {
  // Boat a sampled at 0 s and 5 s, boat b at 2.5 s alone; with a 10 s tolerance a is interpolated at
  // 2.5 s only when both its samples hold one leg and one kind: a missing value equals none.
  using Steps = std::vector<std::pair<std::int32_t, double>>;
  const struct {
    const char* name;
    Steps legs, kinds;
    std::optional<double> upd;  // a's state at 2.5 s
  } cases[] = {
      {"one leg and kind", {{0, 1}}, {{0, 1}}, 150},
      {"no leg", {}, {{0, 1}}, std::nullopt},
      {"no kind", {{0, 1}}, {}, std::nullopt},
      {"a leg change 5 s apart", {{0, 1}, {1, 2}}, {{0, 1}}, std::nullopt},
  };
  for (const auto& c : cases) {
    TestLog a{"a", {0, 5000}, {0, 0}, {0, 0}, {100, 200}, c.legs, c.kinds, false, std::nullopt};
    TestLog b{"b", {2500}, {0}, {0}, {0}, {{0, 1}}, {{0, 1}}, false, std::nullopt};
    const ResolvedFleet r = resolve_fleet({a, b}, 10000);
    ASSERT_EQ(r.states.size(), 3u) << c.name;
    const auto at = std::find_if(r.states[1].begin(), r.states[1].end(),
                                 [](const FleetState& s) { return s.log_index == 0; });
    ASSERT_EQ(at != r.states[1].end(), c.upd.has_value()) << c.name;
    if (c.upd) {
      EXPECT_EQ(at->upd, *c.upd) << c.name;
    }
    EXPECT_EQ(r.counters.gap_skips, c.upd ? 2u : 3u) << c.name;  // b alone at 0 s and 5 s
  }
}

// Bit for bit, NaNs included.
bool same_state(const FleetState& a, const FleetState& b) {
  const auto same = [](double x, double y) { return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y); };
  return a.log_index == b.log_index && a.row == b.row && same(a.time, b.time) && same(a.upd, b.upd) &&
         same(a.leg, b.leg) && same(a.kind, b.kind) && same(a.progress, b.progress) && same(a.toturn, b.toturn) &&
         same(a.currentlegsailed, b.currentlegsailed) && same(a.finish_ts, b.finish_ts) && a.exact == b.exact &&
         a.inactive == b.inactive && a.finished == b.finished;
}

TEST(CrossLogPhases, a_log_listed_again_is_read_once_and_resolved_as_a_log_of_its_own) {
  // "a" sampled every 100 ms with a gap beyond the tolerance, "b" every 150 ms from 50 ms on; the
  // same fleet with "a" listed three times, and with two logs of a's rows under their own ids.
  const auto log_of = [](std::string id, double first, double step, bool race) {
    TestLog log;
    log.id = std::move(id);
    log.race = race;
    for (int i = 0; i < 300; ++i) {
      log.ts.push_back(first + step * i + (i >= 200 ? 90000 : 0));
      log.x.push_back(i);
      log.y.push_back(0.5 * i);
      log.upd.push_back(static_cast<double>(i % 40));
    }
    if (race) {
      log.legs = {{0, 1.0}, {120, 2.0}};
      log.kinds = {{0, 1.0}, {120, -1.0}};
    }
    return log;
  };
  for (const bool race : {false, true}) {
    SCOPED_TRACE(race ? "race logs" : "other logs");
    const TestLog a = log_of("a", 0, 100, race), b = log_of("b", 50, 150, race);
    TestLog a2 = a, a3 = a;
    a2.id = "a2";
    a3.id = "a3";
    const ResolvedFleet twice = resolve_fleet({a, b, a, a}, 5000);
    const ResolvedFleet apart = resolve_fleet({a, b, a2, a3}, 5000);
    EXPECT_EQ(twice.visited, resolve_fleet({a, b}, 5000).visited);
    EXPECT_LT(twice.visited, apart.visited);
    EXPECT_EQ(twice.states_per_time, apart.states_per_time);
    ASSERT_EQ(twice.states.size(), apart.states.size());
    for (std::size_t g = 0; g < twice.states.size(); ++g) {
      ASSERT_EQ(twice.states[g].size(), apart.states[g].size()) << g;
      for (std::size_t k = 0; k < twice.states[g].size(); ++k) {
        EXPECT_TRUE(same_state(twice.states[g][k], apart.states[g][k])) << "grid time " << g << ", state " << k;
      }
    }
    EXPECT_EQ(twice.counters.range_skips, apart.counters.range_skips);
    EXPECT_EQ(twice.counters.gap_skips, apart.counters.gap_skips);
    EXPECT_EQ(twice.counters.terminal_held, apart.counters.terminal_held);
  }
}

TEST(CrossLogKernel, finished_race_boats_cost_their_own_samples_and_keep_the_standing_they_finished_with) {
  // One-sample race logs 10 ms apart: each boat finishes at its only sample and stays at its finish
  // until the grid ends, which used to cost the ranking a state per boat at every later grid time.
  constexpr std::size_t kBoats = 3000;
  std::vector<TestLog> logs;
  for (std::size_t k = 0; k < kBoats; ++k) {
    TestLog log;
    log.id = "r" + std::to_string(k);
    log.race = true;
    log.ts = {10.0 * static_cast<double>(k)};
    log.x = {static_cast<double>(k)};
    log.y = {0};
    log.upd = {static_cast<double>(k % 97)};
    log.legs = {{0, 1.0}};
    log.kinds = {{0, 1.0}};
    logs.push_back(std::move(log));
  }
  const ResolvedFleet resolved = resolve_fleet(logs, 60000);
  EXPECT_EQ(resolved.visited, kBoats);
  EXPECT_LE(resolved.held, 2 * StateResolver::kBlock * 2);
  // Every boat still counts as held at its finish at each grid time from its own on.
  const std::uint64_t held_times = kBoats * (kBoats + 1) / 2;
  EXPECT_EQ(resolved.counters.terminal_held, held_times);

  auto in_order = compute_crosslog(pack_logs(logs), nullptr, "");
  ASSERT_TRUE(in_order) << in_order.error();
  EXPECT_EQ(in_order->profile.terminal_held_samples, held_times);
  EXPECT_EQ(in_order->profile.single_resolved_samples, 1u);
  EXPECT_EQ(in_order->profile.multi_resolved_samples, held_times - 1);
  // Each boat finishes behind all before it; the first leads, and only its distance is known (no boat
  // still racing carries the distance on).
  for (const std::size_t k : {std::size_t{0}, std::size_t{1}, std::size_t{2}, kBoats / 2, kBoats - 1}) {
    SCOPED_TRACE(k);
    const std::string id = "r" + std::to_string(k);
    EXPECT_EQ(output_column(*in_order, id, "rank"), std::vector<double>{static_cast<double>(k + 1)});
    EXPECT_EQ(output_column(*in_order, id, "leader"), std::vector<double>{k == 0 ? 1.0 : 0.0});
    const std::vector<double> dtl = output_column(*in_order, id, "dtl");
    ASSERT_EQ(dtl.size(), 1u);
    if (k == 0) EXPECT_EQ(dtl[0], 0);
    else EXPECT_TRUE(std::isnan(dtl[0]));
  }
  test::ThreadPerPart threads(4);
  auto on_threads = compute_crosslog(pack_logs(logs), nullptr, "", threads);
  ASSERT_TRUE(on_threads);
  EXPECT_TRUE(on_threads->payload == in_order->payload);
  EXPECT_EQ(on_threads->profile.terminal_held_samples, held_times);
  EXPECT_EQ(on_threads->profile.multi_resolved_samples, held_times - 1);
}

TEST(CrossLogKernel, the_resident_shape_writes_the_packed_values_and_fills_a_log_listed_twice) {
  CrossLogDerivedPackedRequest request = pack_logs(two_boats(500, true));
  request.open_log_ids = {"b", "a"};
  request.cross_log_open_log_ids = std::vector<std::string>{"a", "b"};
  auto packed = compute_crosslog(request, nullptr, "");
  ASSERT_TRUE(packed) << packed.error();
  ASSERT_EQ(packed->entries.size(), 2u);
  EXPECT_EQ(output_column(*packed, "b", "rank")[5], 2);

  // The session's own run may list a log twice: each mention gets the same columns.
  CrossLogRunInput input;
  for (const CurrentLegEntryRequest& entry : request.entries) {
    input.entries.insert_or_assign(entry.log_id, *decode_current_leg_entry(entry, request.packed_bytes));
  }
  input.open_log_ids = {"b", "a", "b"};
  input.cross_log_open_log_ids = std::vector<std::string>{"a", "b"};
  const CrossLogColumnsResult columns = compute_crosslog_columns(std::move(input), nullptr, "");
  ASSERT_EQ(columns.outputs.size(), 3u);
  for (std::size_t i = 0; i < kOutputKeys.size(); ++i) {
    const std::vector<float>& first = columns.outputs[0].columns[i];
    const std::vector<float>& again = columns.outputs[2].columns[i];
    ASSERT_EQ(first.size(), again.size());
    EXPECT_EQ(std::memcmp(first.data(), again.data(), 4 * first.size()), 0) << kOutputKeys[i];  // NaNs too
  }
  for (std::size_t k = 0; k < 2; ++k) {
    const CrossLogOutputEntry& e = packed->entries[k];
    EXPECT_EQ(columns.outputs[k].log_id, e.log_id);
    for (std::size_t i = 0; i < kOutputKeys.size(); ++i) {
      const std::vector<float>& values = columns.outputs[k].columns[i];
      ASSERT_EQ(values.size(), 10u);
      EXPECT_EQ(std::memcmp(values.data(), packed->payload.data() + e.column(i).bytes.offset, 40), 0)
          << e.log_id << " " << kOutputKeys[i];
    }
  }
}

TEST(CrossLogPhases, rounding_and_step_reads_match_their_plain_definitions) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  for (const double x : {0.0, 0.49, 0.5, -0.5, -0.51, -1.5, 2.5, -2.5, 1e10, -1e10, 2147483646.5, 2147483647.0,
                         -2147483647.5, -2147483648.0, -2147483648.5, kInf, -kInf}) {
    const double r = std::floor(x + 0.5);
    const std::int32_t want = r >= 2147483647.0    ? INT32_MAX
                              : r <= -2147483648.0 ? INT32_MIN
                                                   : static_cast<std::int32_t>(r);
    EXPECT_EQ(round_i32(x), want) << x;
  }
  EXPECT_EQ(round_i32(kNan), 0);

  const std::optional<StepSeries> series = StepSeries{{2, 5, 5, 9}, {1, kNan, 3, 4}};
  // Ascending, repeated, skipping ahead and going back: the cursor answers what the search answers.
  const std::uint64_t rows[] = {0, 1, 2, 2, 3, 4, 5, 6, 8, 9, 10, 40, 3, 0, 9, 7, 2147483647u, 4294967296u, 12};
  StepCursor cursor(series);
  for (const std::uint64_t row : rows) {
    const double got = cursor.at(row), want = step_value(series, row);
    EXPECT_TRUE(std::bit_cast<std::uint64_t>(got) == std::bit_cast<std::uint64_t>(want) ||
                (std::isnan(got) && std::isnan(want)))
        << row;
  }
  StepCursor none(std::nullopt);
  EXPECT_TRUE(std::isnan(none.at(0)) && std::isnan(none.at(7)));
}

// The phases run through a log stretch by stretch of one leg value: every row a cursor steps over reads
// what the row it stood on read, bit for bit.
TEST(CrossLogPhases, a_cursor_tells_how_far_its_value_holds) {
  const auto same = [](double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) || (std::isnan(a) && std::isnan(b));
  };
  struct Case {
    const char* name;
    std::optional<StepSeries> legs;
    std::vector<double> ordinals;
  };
  const Case cases[] = {
      {"changes, a repeated index, a repeated value, NaN", StepSeries{{0, 3, 3, 6, 9, 12}, {1, 2, 2, 2, kNan, 3}}, {}},
      {"first change after row 0", StepSeries{{4}, {7}}, {}},
      {"no series", std::nullopt, {}},
      {"ordinals shorter than the rows, with NaN among them", StepSeries{{0, 10}, {1, 5}},
       {1, 1, 1, 2, 2, kNan, kNan, 2, 3, 3, 3, 3}},
  };
  constexpr std::uint64_t kRows = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CrossLogEntry entry;
    entry.row_count = kRows;
    entry.leg_series = c.legs;
    entry.leg_ordinal = c.ordinals;
    LegCursor legs(entry);
    StepCursor steps(c.legs);
    std::uint64_t visited = 0;
    for (std::uint64_t row = 0; row < kRows;) {
      const double g = legs.at(row), step = steps.at(row);
      const std::uint64_t leg_end = legs.holds_until(row), step_end = steps.holds_until(row);
      ASSERT_GT(leg_end, row);
      ASSERT_GT(step_end, row);
      for (std::uint64_t r = row; r < std::min(leg_end, kRows); ++r) EXPECT_TRUE(same(leg_at(entry, r), g)) << r;
      // A bounded look ends where the bound does, or where the unbounded one ends before it.
      for (const std::uint64_t limit : {row + 1, row + 3, row + 17}) {
        EXPECT_EQ(legs.holds_until(row, limit), std::min(leg_end, limit)) << row << " " << limit;
      }
      for (std::uint64_t r = row; r < std::min(step_end, kRows); ++r) {
        EXPECT_TRUE(same(step_value(c.legs, r), step)) << r;
      }
      row = std::min(leg_end, step_end);
      ++visited;
    }
    EXPECT_LT(visited, kRows);  // stretches, not rows
  }
}

TEST(CrossLogPhases, finite_range_keeps_the_extremes_of_the_finite_values_only) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    std::vector<double> values;
    double lo, hi;
  };
  const Case cases[] = {
      {{3, kNan, -kInf, 1, 2, kInf, 9, 4, -2}, -2, 9},  // lanes and a tail
      {{kNan, 5}, 5, 5},
      {{7, 1, 3, 8, 2, 6, 5, 4}, 1, 8},
  };
  for (const Case& c : cases) {
    const FiniteRange range = finite_range(c.values);
    EXPECT_EQ(range.lo, c.lo);
    EXPECT_EQ(range.hi, c.hi);
  }
  for (const std::vector<double>& none : {std::vector<double>{}, std::vector<double>{kNan, kInf, -kInf, kNan, kNan}}) {
    const FiniteRange range = finite_range(none);
    EXPECT_GT(range.lo, range.hi);
  }
}

TEST(CrossLogKernel, the_first_undecodable_entry_is_the_error) {
  CrossLogDerivedPackedRequest request = pack_logs(two_boats(0, false));
  request.entries[0].x.bytes.offset = 1u << 30;
  request.entries[1].y.bytes.offset = 1u << 30;
  auto result = compute_crosslog(request, nullptr, "");
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("for a.x exceeds payload length"), std::string::npos) << result.error();
}

}  // namespace
}  // namespace bw::core::crosslog
