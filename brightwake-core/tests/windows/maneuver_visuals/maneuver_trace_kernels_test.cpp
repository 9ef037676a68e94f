// The numeric kernels of the maneuver windows.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/numeric/statistics.h"
#include "brightwake/core/windows/maneuver_visuals/maneuver_trace_kernels.h"
#include "windows/maneuver_visuals/maneuver_visual_fixture.h"

namespace bw::core {
namespace {

using visual_fixture::f32_at;

// Small hand-made traces with known answers exercise each kernel, from sample cadence through
// smoothing and typical curves to packed points and planned bearings. NaN marks a missing value
// throughout, and many cases turn on how a kernel treats the runs on either side of it. Bearings
// get cases across north, where plain arithmetic on degrees goes wrong. grid_from supplies the
// even quarter-second time axis that the curve and smoothing tests share.
std::vector<double> grid_from(double a, double b) {
  std::vector<double> g;
  // The small tolerance keeps the end point in the grid, so -10 to 20 gives 121 points and -5 to 5
  // gives 41.
  for (double t = a; t <= b + 1e-9; t += 0.25) g.push_back(t);
  return g;
}

TEST(ManeuverTraceKernels, gaps_cadence_and_maximum_gap) {
  // Repeated times leave no positive gap, so there is no cadence, and the maximum gap then falls
  // to its lowest value of 0.5 s.
  EXPECT_TRUE(positive_time_gaps(std::vector<double>{1000, 1000, 1000}).empty());
  EXPECT_FALSE(median_sample_cadence(std::vector<double>{5, 5}).has_value());
  EXPECT_EQ(maximum_gap_seconds(std::nullopt), 0.5);
  // Steps are in milliseconds, results in seconds. The expected limits fit 2.5 times the cadence
  // held between 0.5 and 5: 1 s gives 2.5, 0.1 s would give 0.25 and is raised to 0.5, 10 s would
  // give 25 and is cut to 5.
  const struct {
    double step_ms;
    double cadence;
    double max_gap;
  } cases[] = {{1000, 1, 2.5}, {100, 0.1, 0.5}, {10000, 10, 5}, {5000, 5, 5}};
  for (const auto& c : cases) {
    const std::vector<double> t = {0, c.step_ms, 2 * c.step_ms, 3 * c.step_ms};
    const auto cadence = median_sample_cadence(t);
    ASSERT_TRUE(cadence.has_value());
    EXPECT_DOUBLE_EQ(*cadence, c.cadence);
    EXPECT_DOUBLE_EQ(maximum_gap_seconds(cadence), c.max_gap);
  }
}

// Steady logs take few distinct gaps and irregular ones many; either way the cadence is exactly the
// median of the positive gaps (even and odd counts, rounding jitter, pauses, repeated times).
TEST(ManeuverTraceKernels, cadence_is_the_median_of_the_positive_gaps) {
  const auto times_of = [](std::size_t n, auto step) {
    std::vector<double> t(n);
    // Starting at 1.7e12 matters: doubles there lie 2^-12 = 2.44140625e-4 apart, so the jitter
    // case below shifts a gap by exactly one representable step.
    for (std::size_t i = 0; i < n; ++i) t[i] = i == 0 ? 1.7e12 : t[i - 1] + step(i);
    return t;
  };
  // A list of n times has n - 1 gaps, so 7 times test an even count. With 9 times the gaps are
  // four of 100 and four of 200, and the two middle ones differ. The last list holds a NaN and a
  // step back from 300 to 250.
  const std::vector<std::vector<double>> cases = {
      times_of(7, [](std::size_t) { return 100.0; }),
      times_of(8, [](std::size_t i) { return i % 3 == 0 ? 101.0 : 99.0; }),
      times_of(9, [](std::size_t i) { return i % 2 == 0 ? 100.0 : 200.0; }),
      times_of(501, [](std::size_t i) { return 100.0 + (i % 4 == 0 ? 2.44140625e-4 : 0.0); }),
      times_of(40, [](std::size_t i) { return i == 20 ? 0.0 : i % 9 == 0 ? 5000.0 : 250.0; }),
      times_of(30, [](std::size_t i) { return 10.0 + static_cast<double>(i % 13); }),
      times_of(12, [](std::size_t i) { return 1.0 + static_cast<double>(i); }),
      {0, 100, kNan, 200, 300, 250, 400},
  };
  for (const std::vector<double>& t : cases) {
    std::vector<double> gaps = positive_time_gaps(t);
    ASSERT_FALSE(gaps.empty());
    const double expected = median_in_place(gaps);
    // Equality is exact, so a faster way to find the cadence must give the same double as the
    // plain median, not just a close one.
    EXPECT_EQ(median_sample_cadence(t), std::optional<double>(expected)) << t.size();
  }
}

TEST(ManeuverTraceKernels, bearings_unwrap_and_average_on_the_circle) {
  // The value comes before the time here, while the thin points below list the time first.
  // Unwrapping adds whole turns so that 350 to 10 reads as a rise of 20.
  std::vector<GraphSample> s = {{350, 0}, {10, 1000}, {30, 2000}};
  unwrap_bearing_samples(s);
  EXPECT_EQ(s[1].value, 370);
  EXPECT_EQ(s[2].value, 390);
  const auto smoothed = smooth_thin_points({{0, 350}, {0.1, 30}}, 10, true);
  // The mean of 350 and 30 taken across north is 10; a plain mean would give 190.
  EXPECT_NEAR(smoothed[0].value, 10, 1e-9);
  const auto mean = smooth_thin_points({{0, 1}, {1, 3}, {5, 10}}, 2, false);
  EXPECT_DOUBLE_EQ(mean[0].value, 2);
  // The neighbour is 4 s away, outside the window of 2, so the last point keeps its own value.
  EXPECT_DOUBLE_EQ(mean[2].value, 10);
}

TEST(ManeuverTraceKernels, typical_curve_support_and_trimming) {
  const std::vector<double> grid = grid_from(-10, 20);
  const std::size_t n = grid.size();
  std::vector<std::vector<double>> traces(3, std::vector<double>(n, 1.0));
  traces[1].assign(n, 3.0);
  traces[2].assign(n, 2.0);
  // At -8 s and 18 s only one trace holds a value.
  const auto index_of = [&](double t) { return static_cast<std::size_t>(std::lround((t + 10) * 4)); };
  for (double t : {-8.0, 18.0}) traces[1][index_of(t)] = traces[2][index_of(t)] = kNan;
  // The window ends are passed larger first, and a curve is still expected.
  const auto curve = median_typical_curve(traces, grid, 15, -5);
  ASSERT_TRUE(curve.has_value());
  EXPECT_EQ(curve->minimum_support, 2u);
  EXPECT_EQ(curve->support[index_of(-8)], 1u);
  EXPECT_TRUE(std::isnan(curve->values[index_of(-8)]));
  // All three traces hold values again at -9 s, but that lies beyond the poorly supported point at
  // -8 s. The curve is cut at the first such point on each side and does not resume; 19 s is the
  // same case on the right.
  EXPECT_TRUE(std::isnan(curve->values[index_of(-9)]));
  EXPECT_EQ(curve->values[index_of(-7.75)], 2.0);
  EXPECT_EQ(curve->values[index_of(17.75)], 2.0);
  EXPECT_TRUE(std::isnan(curve->values[index_of(19)]));
  EXPECT_FALSE(median_typical_curve({}, grid, -5, 15).has_value());
  // The grid ends at 20 s, so this window holds no grid point and there is no curve.
  EXPECT_FALSE(median_typical_curve(traces, grid, 30, 40).has_value());
}

TEST(ManeuverTraceKernels, quadratic_smoothing_keeps_quadratics_and_short_runs) {
  const std::vector<double> grid = grid_from(-5, 5);
  std::vector<double> y;
  for (double t : grid) y.push_back(2 + 0.5 * t - 0.3 * t * t);
  const std::vector<double> smoothed = local_quadratic_smooth(y, grid, 3);
  for (std::size_t i = 0; i < y.size(); ++i) EXPECT_NEAR(smoothed[i], y[i], 1e-9);
  // The window of 10 covers the whole list, yet NaN must still separate the runs. Two points
  // cannot fix a quadratic, so 1 and 5 pass unchanged; the run of three 2s can be fitted and stays
  // at 2.
  const std::vector<double> pair = {kNan, 1, 5, kNan, 2, 2, 2};
  const std::vector<double> short_grid = {0, 0.25, 0.5, 0.75, 1, 1.25, 1.5};
  const auto out = local_quadratic_smooth(pair, short_grid, 10);
  EXPECT_EQ(out[1], 1);
  EXPECT_EQ(out[2], 5);
  EXPECT_NEAR(out[5], 2, 1e-12);
  EXPECT_EQ(local_quadratic_smooth(y, grid, 0), y);
  const auto bearing = local_quadratic_smooth_bearing(std::vector<double>{358, 359, 0, 1, 2}, short_grid, 1);
  for (double v : bearing) EXPECT_TRUE(v >= 0 && v < 360) << v;
  // The middle value may land just above 0 or just below 360, so its distance to north is measured
  // from both sides.
  EXPECT_LT(std::min(bearing[2], 360 - bearing[2]), 1e-6);
}

TEST(ManeuverTraceKernels, packed_points_form_one_range_per_run) {
  Bytes packed(24, 0);  // two points already in the buffer
  const std::vector<RelativePoint> points = {{0, 1}, {0.25, kNan}, {0.5, 2}, {0.75, 3}};
  const auto ranges = pack_graph_points(packed, points, std::vector<std::uint64_t>{4, 0, 5});
  // Ranges are first point and count, measured from the start of the whole buffer. The NaN point
  // is not packed but ends a run: one point at index 2, then two from index 3.
  ASSERT_EQ(ranges, (std::vector<PackedPointRange>{{2, 1}, {3, 2}}));
  ASSERT_EQ(packed.size(), 5 * kGraphPointStride);
  EXPECT_EQ(f32_at(packed, 6), 0.0f);
  EXPECT_EQ(f32_at(packed, 7), 1.0f);
  EXPECT_EQ(f32_at(packed, 8), 4.0f);  // support of point 0
  // Support is looked up by the index in the input, not in the packed output: the point at 0.5 s
  // is the fourth in the buffer but takes entry 2 of the list, which is 5.
  EXPECT_EQ(f32_at(packed, 11), 5.0f);
  EXPECT_EQ(f32_at(packed, 14), 1.0f);  // past the support list
}

// A bearing planned once from its references reads exactly as the conversion at each row does, for
// references that agree, differ (the declination then decides per row), or cannot convert.
TEST(ManeuverTraceKernels, planned_bearing_reads_as_the_conversion_at_each_row) {
  const std::vector<std::pair<std::string, std::string>> references = {
      {"true", "true"},       {"magnetic", "magnetic"}, {" True ", "true"}, {"magnetic", "true"},
      {"true", "magnetic"},   {"unknown", "true"},      {"true", "unknown"}, {"true", "grid"},
      {"", "true"},           {"MAGNETIC", " Magnetic"}};
  for (const auto& [source, target] : references) {
    GraphSampleSettings per_row;
    per_row.is_bearing = true;
    per_row.unit_factor = 1.0;
    per_row.source_reference = source;
    per_row.target_reference = target;
    GraphSampleSettings planned = per_row;
    // Planning changes the settings in place, so it is done on a copy once both references are
    // set; per_row stays unplanned as the yardstick.
    plan_graph_bearing(planned);
    // The values probe wrapping: -725.25 lies more than two turns below zero, and -1e-15 plus 360
    // rounds to 360 itself.
    for (const double stored : {0.0, -0.0, 12.5, 359.99, 360.0, -725.25, 1e-300, -1e-15, kNan}) {
      const std::optional<GraphSample> a = read_graph_sample(3, stored, 1000.0, per_row);
      const std::optional<GraphSample> b = read_graph_sample(3, stored, 1000.0, planned);
      ASSERT_EQ(a.has_value(), b.has_value()) << source << " -> " << target << " at " << stored;
      if (a) {
        // Comparing bits tells 0.0 from -0.0, which == would treat as equal.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(a->value), std::bit_cast<std::uint64_t>(b->value));
      }
    }
  }
}

}  // namespace
}  // namespace bw::core
