// Routines over drawn track levels: runs and path breaks, the boat anchor, continuous paths, range
// intersection and colour break points.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "brightwake/core/windows/track/geometry/track_ranges.h"
#include "brightwake/core/windows/track/geometry/track_runs.h"
#include "windows/track/track_fixture.h"

namespace bw::core {
namespace {

// Points i = 0..n-1 at x = i, y = 0, ts = 1000 i, seq = source index = i.
TrackLevelPoints line_level(std::size_t n) {
  TrackLevelPoints level;
  for (std::size_t i = 0; i < n; ++i) {
    level.x.push_back(static_cast<float>(i));
    level.y.push_back(0);
    level.ts.push_back(1000.0 * static_cast<double>(i));
    level.seq.push_back(static_cast<std::int32_t>(i));
    level.source_index.push_back(static_cast<std::int32_t>(i));
  }
  return level;
}

TrackSourceLog source_with_courses(const std::vector<double>& cog) {
  auto bytes = std::make_shared<Bytes>();
  std::vector<double> zero(cog.size(), 0.0);
  TrackSourceLog source;
  source.log = track_fixture::append_log(*bytes, "a", zero, zero, track_fixture::seconds(cog.size()));
  source.log.columns.cog = track_fixture::append_column<float>(*bytes, cog, "f32");
  source.bytes = std::move(bytes);
  return source;
}

TEST(TrackRuns, runs_break_at_undrawable_points_and_the_anchor_interpolates_the_short_way_round) {
  TrackLevelPoints level = line_level(10);
  level.x[5] = NAN;
  const TrackRuns runs = track_level_runs(level);
  EXPECT_EQ(runs.runs, (std::vector<TrackRun>{{0, 5, 0, 4}, {6, 4, 6, 9}}));
  EXPECT_EQ(runs.path_breaks, (std::vector<std::uint64_t>{6}));
  EXPECT_TRUE(time_in_track_runs(level, 4000));
  EXPECT_FALSE(time_in_track_runs(level, 5000));

  TrackLevelPoints unsourced = line_level(3);
  for (auto& s : unsourced.source_index) s = -1;
  EXPECT_TRUE(track_level_runs(unsourced).runs.empty());
  const TrackSourceLog source = source_with_courses({350, 10, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_FALSE(locate_boat_anchor(0, unsourced, source, {}, true, 0).has_value());

  const std::vector<float> values = {1, 3};
  const auto quarter = locate_boat_anchor(2, level, source, values, true, 250);
  ASSERT_TRUE(quarter.has_value());
  EXPECT_EQ(quarter->log_index, 2u);
  EXPECT_EQ(quarter->left_source_index, 0);
  EXPECT_EQ(quarter->right_source_index, 1);
  EXPECT_DOUBLE_EQ(quarter->interpolation, 0.25);
  EXPECT_DOUBLE_EQ(quarter->x, 0.25);
  EXPECT_DOUBLE_EQ(*quarter->cog_deg, 355);
  EXPECT_FALSE(quarter->heading_deg.has_value());
  EXPECT_DOUBLE_EQ(*quarter->value, 1.5);
  EXPECT_DOUBLE_EQ(*locate_boat_anchor(0, level, source, values, true, 500)->cog_deg, 0);
  // A course a hair below north is 0, not 360.
  const TrackSourceLog below_north = source_with_courses({-1e-20, NAN, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(*locate_boat_anchor(0, level, below_north, {}, true, 0)->cog_deg, 0.0);
  EXPECT_EQ(*locate_boat_anchor(0, level, below_north, {}, true, 1)->cog_deg, 0.0);

  // Equidistant from both runs: the first wins and the boat sits on its last point. A time that is
  // not a number means the end of the last run.
  const auto between = locate_boat_anchor(0, level, source, {}, true, 5000);
  EXPECT_EQ(between->right_source_index, 4);
  EXPECT_DOUBLE_EQ(between->interpolation, 1);
  EXPECT_DOUBLE_EQ(between->timestamp_ms, 4000);
  EXPECT_DOUBLE_EQ(locate_boat_anchor(0, level, source, {}, true, NAN)->timestamp_ms, 9000);
  EXPECT_DOUBLE_EQ(locate_boat_anchor(0, level, source, {}, false, 100)->timestamp_ms, 9000);
}

TEST(TrackRanges, paths_break_on_gaps_and_seq_jumps_and_ranges_are_limited) {
  TrackLevelPoints level = line_level(8);
  for (std::size_t j = 3; j < 8; ++j) level.seq[j] += 1;  // 0 1 2 | 4 5 ...: a jump breaks the path
  level.ts[6] = level.ts[5] + 6001;  // one millisecond beyond the 6 s gap
  level.ts[7] = level.ts[6] + 6000;  // exactly the gap keeps the path
  const std::vector<std::int32_t> whole = {-5, 100};
  EXPECT_EQ(split_continuous_paths(level, whole, 8), (std::vector<std::uint32_t>{0, 3, 3, 6, 6, 8}));
  const std::vector<std::int32_t> reversed = {4, 2};
  EXPECT_TRUE(split_continuous_paths(level, reversed, 8).empty());
  level.ts[1] = level.ts[0];  // equal times break too
  const std::vector<std::int32_t> head = {0, 3};
  EXPECT_EQ(split_continuous_paths(level, head, 8), (std::vector<std::uint32_t>{0, 1, 1, 3}));

  struct Case {
    std::vector<std::int32_t> a, b;
    std::uint64_t limit;
    std::vector<std::uint32_t> expected;
  };
  const Case cases[] = {
      {{0, 10}, {2, 4, 6, 20}, 100, {2, 4, 6, 10}},
      {{0, 5, 5, 9}, {0, 5}, 100, {0, 5}},
      {{-5, 3}, {0, 10}, 10, {0, 3}},
      {{0, 50}, {10, 60}, 20, {10, 20}},
  };
  for (const Case& c : cases) EXPECT_EQ(intersect_range_lists(c.a, c.b, c.limit), c.expected);
}

TEST(TrackRanges, colour_break_points_keep_rows_whose_rank_leaves_the_blend) {
  TrackLevelPoints level = line_level(601);
  std::vector<std::uint8_t> ranks(601);
  for (std::size_t i = 0; i <= 200; ++i) ranks[i] = static_cast<std::uint8_t>(i);
  std::vector<std::uint64_t> out;
  append_colour_break_points(level, std::span<const std::uint8_t>(ranks.data(), 201), 0, 201, {}, out);
  EXPECT_EQ(out, (std::vector<std::uint64_t>{0, 200}));

  for (const auto& [bump, kept] : {std::pair{5, true}, std::pair{4, false}}) {
    std::vector<std::uint8_t> bumped(ranks.begin(), ranks.begin() + 201);
    bumped[100] = static_cast<std::uint8_t>(100 + bump);
    out.clear();
    append_colour_break_points(level, std::span<const std::uint8_t>(bumped), 0, 201, {}, out);
    EXPECT_EQ(std::find(out.begin(), out.end(), 100u) != out.end(), kept) << bump;
  }
  // Flat ranks over 601 rows: pieces [0, 255], [255, 510], [510, 600] keep their ends.
  const std::vector<std::uint8_t> flat(601, 7);
  out.clear();
  append_colour_break_points(level, std::span<const std::uint8_t>(flat), 0, 601, {}, out);
  EXPECT_EQ(out, (std::vector<std::uint64_t>{0, 255, 255, 510, 510, 600}));
  // A break source inside the range becomes a candidate; no ranks means nothing.
  out.clear();
  const std::vector<std::int32_t> breaks = {42, -3};
  append_colour_break_points(level, std::span<const std::uint8_t>(flat), 0, 100, breaks, out);
  EXPECT_EQ(out, (std::vector<std::uint64_t>{0, 42, 42, 99}));
  out.clear();
  append_colour_break_points(level, std::nullopt, 0, 100, breaks, out);
  append_colour_break_points(level, std::span<const std::uint8_t>(flat), 5, 6, breaks, out);
  EXPECT_EQ(out, (std::vector<std::uint64_t>{5}));
}

// Short spans, ties and rows past the ranks, against the first-largest division.
TEST(TrackRanges, colour_break_points_take_the_first_of_equal_deviations) {
  const TrackLevelPoints level = line_level(300);
  const struct Case {
    std::size_t rows;
    std::vector<std::pair<std::size_t, std::uint8_t>> ranks;
    std::uint64_t end;
    std::vector<std::uint64_t> expected;
  } cases[] = {
      {3, {{1, 5}}, 3, {0, 1, 2}},
      {4, {{1, 5}, {2, 5}}, 4, {0, 1, 3}},  // a tie: the first is kept, the second then lies on the blend
      {100, {{50, 10}}, 150, {0, 149}},  // the last row has no rank: no blend to leave
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> ranks(c.rows, 0);
    for (const auto& [row, rank] : c.ranks) ranks[row] = rank;
    std::vector<std::uint64_t> out;
    append_colour_break_points(level, std::span<const std::uint8_t>(ranks), 0, c.end, {}, out);
    EXPECT_EQ(out, c.expected) << c.rows;
  }
}

}  // namespace
}  // namespace bw::core
