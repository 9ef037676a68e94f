// Small routines of windows and analyses: runs, labels, segment offsets, orders and the wind class.
#include <gtest/gtest.h>

#include <cmath>

#include "brightwake/core/session/snapshot_load.h"
#include "brightwake/core/windows/window_routines.h"
#include "session/session_fixtures.h"

namespace bw::core {
namespace {

ResidentSession session_with_times(const std::vector<double>& times) {
  std::string text = testing::session_snapshot({testing::session_log("a", times.size())});
  auto snapshot = read_core_state_snapshot(text);
  EXPECT_TRUE(snapshot.ok());
  auto session = load_core_state_snapshot(std::move(snapshot).value());
  EXPECT_TRUE(session.ok());
  ResidentSession s = std::move(session).value();
  ResidentLog& log = *s.mutable_log_for_handle(1);
  for (ResidentColumn& c : log.columns) {
    if (c.kind == ColumnKind::core && c.key == "ts") c.values = make_typed_buffer(TypedColumn(times));
  }
  return s;
}

TEST(WindowRoutines, timestamped_runs_break_at_gaps_reversals_and_missing_times) {
  const double nan = std::nan("");
  const struct {
    std::vector<double> times;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;
  } cases[] = {
      {{0, 5000, 15001, 16000}, {{0, 2}, {2, 4}}},
      {{0, 5000, 15000, 16000}, {{0, 4}}},  // a step of exactly 10 s still extends the run
      {{0, 5000, nan, 16000}, {{0, 2}, {3, 4}}},
      {{0, 10000, 10000, 9000}, {{0, 2}, {2, 3}, {3, 4}}},
  };
  for (const auto& c : cases) {
    const ResidentSession s = session_with_times(c.times);
    const auto runs = timestamped_runs(*resident_log_by_handle(s, 1), 0, c.times.size());
    std::vector<std::pair<std::uint64_t, std::uint64_t>> got;
    for (const auto& r : runs) got.emplace_back(r.start_row, r.end_row_exclusive);
    EXPECT_EQ(got, c.runs);
  }
  const ResidentSession s = session_with_times({0, 5000, 15001, 16000});
  EXPECT_EQ(timestamped_runs(*resident_log_by_handle(s, 1), 2, 4)[0],
            (TimestampedRun{"a", 2, 4, 15001, 16000, false}));
  EXPECT_EQ(resident_log_by_handle(s, 7), nullptr);
}

TEST(WindowRoutines, bearing_labels_round_into_the_circle) {
  EXPECT_EQ(true_bearing_label(359.6), "0\u00B0T");
  EXPECT_EQ(true_bearing_label(-0.4), "0\u00B0T");
  EXPECT_EQ(true_bearing_label(720.4), "0\u00B0T");
  EXPECT_EQ(magnetic_bearing_label(-90), "270\u00B0M");
  EXPECT_EQ(magnetic_bearing_label(std::nan("")), "0\u00B0M");
  EXPECT_EQ(true_bearing_label(12.5), "13\u00B0T");
}

TEST(WindowRoutines, segment_offset_projects_and_clamps) {
  const PlanePoint a{0, 0}, b{10, 0};
  EXPECT_DOUBLE_EQ(*segment_offset_along(0.5, a, b, PlanePoint{2, 5}, 0, 100), 30.0);
  EXPECT_DOUBLE_EQ(*segment_offset_along(0.5, a, b, PlanePoint{-5, 0}, 0, 100), 50.0);  // t clamped to 0
  EXPECT_FALSE(segment_offset_along(0.5, a, b, std::nullopt, 0, 100));
  EXPECT_FALSE(segment_offset_along(0.5, a, PlanePoint{0.0005, 0}, PlanePoint{1, 1}, 0, 100));
  EXPECT_FALSE(segment_offset_along(0.5, a, b, PlanePoint{1, 1}, kSegmentOffsetExcludedLineKind, 100));
}

TEST(WindowRoutines, orders_markers_and_shared_day_candidates) {
  const double nan = std::nan("");
  EXPECT_TRUE(timed_marker_before({1, 5, "b"}, {2, 0, "a"}));
  EXPECT_TRUE(timed_marker_before({1, 2, "z"}, {1, 3, "a"}));
  EXPECT_TRUE(timed_marker_before({1, 2, "a"}, {1, 2, "ab"}));
  EXPECT_TRUE(timed_marker_before({1e300, 0, ""}, {nan, 0, ""}));
  EXPECT_TRUE(timed_marker_before({-nan, 0, ""}, {-1e300, 0, ""}));
  EXPECT_FALSE(timed_marker_before({nan, 0, ""}, {nan, 0, ""}));
  EXPECT_TRUE(labelled_marker_before({1, "z", "a"}, {1, "a", "b"}));
  EXPECT_TRUE(labelled_marker_before({1, "a", "b"}, {1, "b", "b"}));

  EXPECT_TRUE(shared_day_candidate_before({2, 0, 0, 100, "z"}, {1, 9, 0, 1, "a"}));
  EXPECT_TRUE(shared_day_candidate_before({1, 3, 0, 100, "z"}, {1, 2, 0, 1, "a"}));
  EXPECT_TRUE(shared_day_candidate_before({1, 2, 0, 10, "z"}, {1, 2, 0, 20, "a"}));
  EXPECT_TRUE(shared_day_candidate_before({1, 2, 0, 10, "a"}, {1, 2, 5, 15, "b"}));
}

TEST(WindowRoutines, wind_band_class_table) {
  const struct {
    double a, b, expected;
  } cases[] = {{4, 100, NAN}, {16, 800, 2}, {16, 950, 3}, {10, 800, 3}, {3, 100, 1},
               {5, 399, 2},   {10, 650, 2}, {4, 400, 3},  {NAN, 1, NAN}, {1, INFINITY, NAN}};
  for (const auto& c : cases) {
    const double got = wind_band_class(c.a, c.b);
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(got)) << c.a << "," << c.b;
    } else {
      EXPECT_EQ(got, c.expected) << c.a << "," << c.b;
    }
  }
}

TEST(WindowRoutines, lowercase_prefixed_text_and_known_key_count) {
  EXPECT_EQ(lowercase_prefixed_text(json::Value("  Metric:SOG "), std::string_view("metric:")), "metric:sog");
  EXPECT_FALSE(lowercase_prefixed_text(json::Value("sog"), std::string_view("metric:")));
  EXPECT_FALSE(lowercase_prefixed_text(json::Value("   "), std::nullopt));
  EXPECT_FALSE(lowercase_prefixed_text(json::Value(3.0), std::nullopt));

  struct Entry {
    std::string key;
  };
  const std::vector<Entry> entries = {{"ts"}, {"lat"}, {"lon"}, {"sog"}, {"cog"}, {"sog"}};
  const std::set<std::string> keys = {"sog", "ts"};
  EXPECT_EQ(count_known_keys_after_core<Entry>(entries, &keys), 2u);
  EXPECT_EQ(count_known_keys_after_core<Entry>(std::span(entries).first(3), &keys), 0u);
  EXPECT_EQ(count_known_keys_after_core<Entry>(entries, nullptr), 0u);
}

}  // namespace
}  // namespace bw::core
