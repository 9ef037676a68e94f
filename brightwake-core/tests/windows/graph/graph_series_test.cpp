// The graph's lines: the centred moving mean (circular for bearings), closing runs into segments
// and thinning every segment to the point budget.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "brightwake/core/windows/graph/graph_series.h"

namespace bw::core {
namespace {

std::vector<double> graph_values_of(const std::vector<GraphPoint>& points) {
  std::vector<double> out;
  for (const GraphPoint& p : points) out.push_back(p.value);
  return out;
}

std::vector<double> graph_times_of(const std::vector<GraphPoint>& points) {
  std::vector<double> out;
  for (const GraphPoint& p : points) out.push_back(p.time_ms);
  return out;
}

// Time and value both equal the point's index, so a value left after thinning tells which point
// was kept.
GraphSeriesSegment graph_segment_of(std::size_t count) {
  GraphSeriesSegment s;
  for (std::size_t i = 0; i < count; ++i) s.points.push_back({static_cast<double>(i), static_cast<double>(i)});
  s.source_point_count = count;
  return s;
}

TEST(GraphSeries, smoothing_is_a_centred_mean_over_the_window_with_both_ends_included) {
  const std::vector<GraphPoint> run = {{0, 1}, {1000, 2}, {2000, 9}};
  // A window of 2000 ms reaches 1000 ms to either side. The first point averages 1 and 2 to 1.5,
  // the middle one all three to 4, the last 2 and 9 to 5.5: at the ends the divisor shrinks with
  // the window.
  const std::vector<GraphPoint> smoothed = smooth_graph_series(run, 2000, false);
  EXPECT_EQ(graph_values_of(smoothed), (std::vector<double>{1.5, 4.0, 5.5}));
  EXPECT_EQ(graph_times_of(smoothed), graph_times_of(run));

  // A value that has left the window no longer counts, however large it was.
  const std::vector<GraphPoint> spike = {{0, 1e17}, {1000, 1}, {2000, 1}};
  // The window reaches 500 ms to either side, so every point stands alone. A plain running sum
  // would fail here: 1e17 + 1 rounds back to 1e17, and taking the spike out again would leave 0
  // instead of 1.
  EXPECT_EQ(graph_values_of(smooth_graph_series(spike, 1000, false))[2], 1.0);
}

TEST(GraphSeries, bearing_smoothing_takes_the_circular_mean) {
  const std::vector<GraphPoint> smoothed = smooth_graph_series(std::vector<GraphPoint>{{0, 350}, {1000, 10}}, 4000, true);
  for (const GraphPoint& p : smoothed) {
    const double v = p.value;
    EXPECT_TRUE(v < 1e-9 || v > 360 - 1e-9) << v;  // 0, not 180
  }
  const std::vector<GraphPoint> west = smooth_graph_series(std::vector<GraphPoint>{{0, 260}, {1000, 280}}, 4000, true);
  // An arctangent reports west as -90, which has to be wrapped to 270.
  EXPECT_NEAR(west[0].value, 270.0, 1e-9);
  // Adding 360 to a tiny negative angle rounds to exactly 360 in a double, so wrapping alone would
  // leave the half-open range.
  const std::vector<GraphPoint> below_north =
      smooth_graph_series(std::vector<GraphPoint>{{0, -1e-20}, {1000, -1e-20}}, 4000, true);
  for (const GraphPoint& p : below_north) EXPECT_EQ(p.value, 0.0);  // in [0, 360), not 360
}

TEST(GraphSeries, closing_a_run_smooths_widens_the_pane_range_and_empties_the_run) {
  std::vector<GraphSeriesSegment> segments;
  // One entry per pane. Starting at opposite infinities lets the first value set both ends.
  std::vector<double> lo = {std::numeric_limits<double>::infinity()}, hi = {-std::numeric_limits<double>::infinity()};
  std::vector<GraphPoint> run = {{0, 1}, {1000, 2}, {2000, 9}};
  // The window is given in seconds here, while smooth_graph_series takes milliseconds: 2.0 yields
  // the same 1.5, 4 and 5.5 as above.
  finish_graph_series_run(segments, 0, 3, run, 2.0, false, lo, hi);
  ASSERT_EQ(segments.size(), 1u);
  // An emptied run can collect the next line; points left in it would be drawn twice.
  EXPECT_TRUE(run.empty());
  EXPECT_EQ(segments[0].log_index, 3u);
  EXPECT_EQ(segments[0].source_point_count, 3u);
  EXPECT_EQ(lo[0], 1.5);  // the range follows the smoothed values
  EXPECT_EQ(hi[0], 5.5);

  // One point is kept as it is; an empty run appends nothing.
  std::vector<GraphPoint> single = {{5000, 7}};
  finish_graph_series_run(segments, 0, 3, single, 2.0, false, lo, hi);
  std::vector<GraphPoint> none;
  finish_graph_series_run(segments, 0, 3, none, 2.0, false, lo, hi);
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(graph_values_of(segments[1].points), (std::vector<double>{7}));
  EXPECT_EQ(hi[0], 7.0);
}

TEST(GraphSeries, thinning_shares_the_budget_by_largest_remainders_and_keeps_the_ends) {
  std::vector<GraphSeriesSegment> segments = {graph_segment_of(1000), graph_segment_of(3000)};
  decimate_graph_segments(segments, 1000);
  // A plain quarter of 1000 would be 250. With two points set aside for the ends of each segment,
  // 996 are left to share, which brings the segments to 251 and 749, exactly the budget.
  ASSERT_EQ(segments[0].points.size(), 251u);
  ASSERT_EQ(segments[1].points.size(), 749u);
  EXPECT_EQ(segments[0].points.front().value, 0.0);
  EXPECT_EQ(segments[0].points.back().value, 999.0);
  EXPECT_EQ(segments[1].points.back().value, 2999.0);
  // The source count still tells the size before thinning.
  EXPECT_EQ(segments[1].source_point_count, 3000u);

  std::vector<GraphSeriesSegment> five = {graph_segment_of(5), graph_segment_of(1000)};
  decimate_graph_segments(five, 5);  // quotas 2 and 3 after the shares
  EXPECT_EQ(graph_values_of(five[0].points), (std::vector<double>{0, 4}));
  // Three points are the two ends and one between them: half of index 999 is 499.5, cut to 499.
  EXPECT_EQ(graph_values_of(five[1].points), (std::vector<double>{0, 499, 999}));
}

TEST(GraphSeries, a_budget_below_two_points_per_segment_keeps_the_middle_of_the_first_segments) {
  // Two ends for each of 1500 segments would need 3000 points, three times the budget.
  std::vector<GraphSeriesSegment> segments(1500, graph_segment_of(10));
  segments.insert(segments.begin() + 1, GraphSeriesSegment{});  // an empty segment takes no quota
  decimate_graph_segments(segments, 1000);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i == 1) continue;
    // With the empty segment at index 1 skipped, the first 1000 segments that have points are 0
    // and 2 to 1000. Each keeps index 5 of its 10 points.
    if (i <= 1000) {
      ASSERT_EQ(graph_values_of(segments[i].points), (std::vector<double>{5})) << i;
      ++kept;
    } else {
      // Segments beyond the budget lose their points but stay in the list, so the indices of the
      // others do not shift.
      ASSERT_TRUE(segments[i].points.empty()) << i;
    }
  }
  EXPECT_EQ(kept, 1000u);
}

TEST(GraphSeries, a_total_within_the_budget_is_not_thinned) {
  // 400 + 600 meets the budget exactly, so the limit itself still counts as within it.
  std::vector<GraphSeriesSegment> segments = {graph_segment_of(400), graph_segment_of(600)};
  decimate_graph_segments(segments, 1000);
  EXPECT_EQ(segments[0].points.size(), 400u);
  EXPECT_EQ(segments[1].points.size(), 600u);
}

}  // namespace
}  // namespace bw::core
