// Suggested wind direction estimator: preparation counts, binning, axis scoring and orientation.
#include "brightwake/core/swd/swd_estimation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "swd_fixtures.h"

namespace bw::core {
namespace {

using testing::race_legs;
using testing::sail;

TEST(SwdEstimation, orients_clear_tacks_by_the_slower_half) {
  struct Case {
    double wind;
    double expected;
  } cases[] = {{30, 30}, {200, 200}, {0, 0}, {275.5, 275.5}, {-90, 270}};
  for (const auto& c : cases) {
    const auto samples = sail(race_legs(c.wind, 6, 8));
    const auto rec = recommend_swd(samples, {}, false, 0);
    SCOPED_TRACE(c.wind);
    ASSERT_EQ(rec.diagnostics.reason, "ok");
    ASSERT_TRUE(rec.swd_deg.has_value());
    EXPECT_NEAR(*rec.swd_deg, c.expected, 0.11);
    EXPECT_EQ(rec.orientation_source, "speed_halves");
    EXPECT_LT(*rec.axis_deg, 180.0);
    EXPECT_GT(rec.confidence, 0.5);
    EXPECT_EQ(rec.confidence, rec.diagnostics.confidence);
  }
}

TEST(SwdEstimation, input_order_does_not_change_the_estimate) {
  auto samples = sail(race_legs(120, 6, 8));
  const auto second_boat = sail(race_legs(120, 5, 7, 90), 1);
  samples.insert(samples.end(), second_boat.begin(), second_boat.end());
  const auto in_order = recommend_swd(samples, {}, false, 0);
  // Interleave the boats and reverse time: the estimator groups by boat and second itself.
  std::vector<SwdSample> shuffled(samples.rbegin(), samples.rend());
  std::stable_partition(shuffled.begin(), shuffled.end(), [](const SwdSample& s) { return s.boat == 1; });
  const auto reordered = recommend_swd(shuffled, {}, false, 0);
  ASSERT_EQ(in_order.diagnostics.reason, "ok");
  EXPECT_EQ(in_order.diagnostics.retained_boats, 2u);
  EXPECT_EQ(reordered.swd_deg, in_order.swd_deg);
  EXPECT_EQ(reordered.axis_deg, in_order.axis_deg);
  EXPECT_EQ(reordered.diagnostics.retained_samples, in_order.diagnostics.retained_samples);
  EXPECT_NEAR(reordered.confidence, in_order.confidence, 1e-12);
}

TEST(SwdEstimation, needs_twenty_retained_seconds_and_both_tacks) {
  struct Case {
    int seconds;
    const char* reason;
  } cases[] = {{0, "too_few_samples"}, {19, "too_few_samples"}, {20, "insufficient_bilateral_evidence"}};
  for (const auto& c : cases) {
    const auto rec = recommend_swd(sail({{45, 6, c.seconds}}), {}, false, 0);
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(rec.diagnostics.reason, c.reason);
    EXPECT_FALSE(rec.swd_deg.has_value());
    EXPECT_EQ(rec.orientation_source, "unavailable");
    EXPECT_EQ(rec.diagnostics.window_samples, static_cast<std::uint64_t>(c.seconds));
    // One tack still names an axis, it just cannot tell the sides apart.
    EXPECT_EQ(rec.axis_deg.has_value(), c.seconds == 20);
  }
}

TEST(SwdEstimation, counts_invalid_samples_and_never_overflows_absurd_times) {
  auto samples = sail({{45, 6, 30}});
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  samples.push_back({testing::kStartMs, 0, 45, 0});       // zero speed
  samples.push_back({testing::kStartMs, 6, nan, 0});      // no course
  samples.push_back({inf, 6, 45, 0});                     // no time
  samples.push_back({1e300, 6, 45, 0});                   // a second beyond any integer
  samples.push_back({-1e300, 6, 45, 0});
  samples.push_back({testing::kStartMs, -2, 45, 0});      // negative speed
  const auto prepared = prepare_swd_samples(samples);
  EXPECT_EQ(prepared.diagnostics.input_samples, 36u);
  EXPECT_EQ(prepared.diagnostics.invalid_samples, 6u);
  EXPECT_EQ(prepared.diagnostics.resampled_seconds, 30u);
  EXPECT_EQ(prepared.diagnostics.speed_outliers, 0u);
  EXPECT_EQ(prepared.diagnostics.reason, "unavailable");
}

TEST(SwdEstimation, resamples_each_second_by_median_speed_and_mean_course) {
  // Three readings inside one second: speeds 4, 9, 5 (median 5); courses 350 and 10 average to 0.
  std::vector<SwdSample> samples = {{2000, 4, 350, 0}, {2400, 9, 10, 0}, {2900, 5, 0, 0}, {3100, 6, 20, 0}};
  const auto prepared = prepare_swd_samples(samples);
  ASSERT_EQ(prepared.samples.size(), 2u);
  EXPECT_DOUBLE_EQ(prepared.samples[0].speed, 5.0);
  EXPECT_NEAR(prepared.samples[0].course, 0.0, 1e-9);
  EXPECT_DOUBLE_EQ(prepared.samples[0].ts, (2000.0 + 2400 + 2900) / 3);
  EXPECT_DOUBLE_EQ(prepared.samples[1].ts, 3100.0);
}

TEST(SwdEstimation, drops_speed_outliers_outside_the_quartile_fences) {
  // All speeds 5: fences 3.5 and 6.5 (spread floor 0.5, three spreads).
  struct Case {
    double odd_speed;
    std::uint64_t outliers;
  } cases[] = {{6.4, 0}, {6.6, 1}, {3.6, 0}, {3.4, 1}};
  for (const auto& c : cases) {
    auto samples = sail({{45, 5, 40}});
    samples[10].speed = c.odd_speed;
    SCOPED_TRACE(c.odd_speed);
    EXPECT_EQ(prepare_swd_samples(samples).diagnostics.speed_outliers, c.outliers);
  }
}

TEST(SwdEstimation, drops_seconds_turning_faster_than_six_degrees_a_second) {
  struct Case {
    double gap_ms;      // to each neighbour
    double change_deg;  // between the neighbours
    std::uint64_t turning;
  } cases[] = {{1000, 13, 1}, {1000, 11, 0}, {2600, 13, 0}, {2500, 31, 1}};
  for (const auto& c : cases) {
    std::vector<SwdSample> samples = {{0, 5, 40, 0}, {c.gap_ms, 5, 40 + c.change_deg / 2, 0},
                                      {2 * c.gap_ms, 5, 40 + c.change_deg, 0}};
    SCOPED_TRACE(c.change_deg);
    EXPECT_EQ(prepare_swd_samples(samples).diagnostics.turning_samples, c.turning);
  }
}

TEST(SwdEstimation, weighs_each_boat_to_at_most_one) {
  auto samples = sail({{45, 5, 10}}, 0);
  const auto second = sail({{45, 5, 60}}, 3);
  samples.insert(samples.end(), second.begin(), second.end());
  samples.push_back({testing::kStartMs, 5, 45, -4});  // a negative boat counts as boat 0
  const auto prepared = prepare_swd_samples(samples);
  EXPECT_EQ(prepared.diagnostics.retained_boats, 2u);
  ASSERT_EQ(prepared.samples.size(), 70u);
  EXPECT_DOUBLE_EQ(prepared.samples.front().weight, 1.0 / 30);
  EXPECT_EQ(prepared.samples.front().boat, 0);
  EXPECT_DOUBLE_EQ(prepared.samples.back().weight, 1.0 / 60);
  EXPECT_EQ(prepared.samples.back().boat, 3);
}

TEST(SwdEstimation, bins_speeds_between_half_and_two_knots) {
  struct Case {
    double lo, hi;
    double width;
    std::uint64_t count;
  } cases[] = {{5, 5, 0.5, 1}, {0, 100, 2.0, 24}, {4, 15.5, 0.5, 24}, {2, 8, 0.5, 13}, {1, 24, 1.0, 24}};
  for (const auto& c : cases) {
    const std::vector<SwdWeightedSample> samples = {{0, c.lo, 0, 1, 0}, {0, c.hi, 0, 1, 0}};
    const auto bins = compute_swd_speed_bins(samples);
    SCOPED_TRACE(c.hi);
    EXPECT_DOUBLE_EQ(bins.speed_bin_width_kn, c.width);
    EXPECT_EQ(bins.speed_bin_count, c.count);
  }
}

TEST(SwdEstimation, scores_mirror_pairs_and_forbids_mass_along_the_axis) {
  const SwdSpeedBins bins;  // one bin
  struct Case {
    std::vector<int> degrees;  // one unit of mass each
    double axis;
    double matched, unmatched, forbidden;
  } cases[] = {
      {{40, 85}, 60, 0, 2, 0},        // off the axis on both sides, but not mirrored
      {{48, 72}, 60, 2, 0, 0},        // a mirrored pair (k = 12)
      {{60}, 60, 0, 0, 1},            // on the axis: forbidden
      {{240}, 60, 0, 0, 0},           // the opposite cell itself is neutral
      {{239, 241, 71}, 60, 0, 0, 3},  // around the opposite direction and within 11 of the axis
      {{60}, 60.4, 0, 0, 1},          // an axis is taken as its whole degree
      // Cells read across north, on either side of the circle.
      {{348, 12}, 0, 2, 0, 0},        // a mirrored pair about north
      {{2, 338}, 170, 2, 0, 0},       // a mirrored pair (k = 168) across north
      {{350}, 5, 0, 1, 0},            // unmatched, 15 below an axis of 5
      {{355, 5}, 0, 0, 0, 2},         // within 11 of north on both sides
      {{5, 348, 359}, 179, 0, 0, 2},  // around the opposite of 179 past north; 359 is that opposite
  };
  for (const auto& c : cases) {
    std::vector<double> hist(360, 0.0);
    for (int d : c.degrees) hist[d] += 1;
    const auto s = score_swd_axis(hist, bins, c.axis);
    SCOPED_TRACE(c.degrees.front());
    EXPECT_DOUBLE_EQ(s.matched, c.matched);
    EXPECT_DOUBLE_EQ(s.unmatched, c.unmatched);
    EXPECT_DOUBLE_EQ(s.forbidden, c.forbidden);
    EXPECT_DOUBLE_EQ(s.score, c.matched - 0.35 * c.unmatched - 1.5 * c.forbidden);
  }
}

TEST(SwdEstimation, axes_scored_together_score_as_each_alone) {
  // Several speed bins of uneven mass, so that the sums' order shows in the last bits.
  SwdSpeedBins bins;
  bins.speed_bin_count = 4;
  std::vector<double> hist(360 * bins.speed_bin_count);
  std::uint64_t state = 88172645463325252ull;
  for (double& cell : hist) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    cell = static_cast<double>(state % 1000) / 7.0;
  }
  std::vector<SwdAxisScore> together(180);
  score_swd_axes(hist, bins, together);
  for (std::size_t a = 0; a < together.size(); ++a) {
    const SwdAxisScore alone = score_swd_axis(hist, bins, static_cast<double>(a));
    SCOPED_TRACE(a);
    EXPECT_EQ(together[a].matched, alone.matched);
    EXPECT_EQ(together[a].unmatched, alone.unmatched);
    EXPECT_EQ(together[a].forbidden, alone.forbidden);
    EXPECT_EQ(together[a].score, alone.score);
  }
}

// Equal speeds on every course: only heel or an anchor can tell which end the wind comes from.
std::vector<SwdSample> symmetric_sailing(double axis) {
  return sail({{axis + 45, 6, 60}, {axis - 45, 6, 60}, {axis + 135, 6, 60}, {axis - 135, 6, 60}});
}

std::vector<SwdHeelSample> heel_from(const std::vector<SwdSample>& samples, double wind, double magnitude,
                                     SwdHeelPolicy policy) {
  std::vector<SwdHeelSample> out;
  for (const auto& s : samples) {
    const double side = std::remainder(wind - s.course, 360.0);
    // A boat heels to leeward: to starboard (positive) with the wind on its port side.
    out.push_back({s.ts, side < 0 ? magnitude : -magnitude, s.boat, policy});
  }
  return out;
}

TEST(SwdEstimation, orients_by_heel_then_anchor_then_the_axis) {
  struct Case {
    double true_wind;
    double heel;
    SwdHeelPolicy policy;
    bool anchored;
    double anchor;
    const char* source;
    double expected;
  } cases[] = {
      {20, 15, SwdHeelPolicy::leeward, false, 0, "heel", 20},
      {200, 15, SwdHeelPolicy::leeward, false, 0, "heel", 200},
      {200, -15, SwdHeelPolicy::windward, false, 0, "heel", 200},
      {200, 2.9, SwdHeelPolicy::leeward, false, 0, "ambiguous_default", 20},
      {200, 15, SwdHeelPolicy::none, true, 190, "anchor", 200},
      {200, 15, SwdHeelPolicy::none, true, 110, "anchor", 20},  // perpendicular: the axis itself
      {200, 15, SwdHeelPolicy::none, true, std::numeric_limits<double>::quiet_NaN(), "ambiguous_default", 20},
  };
  for (const auto& c : cases) {
    const auto samples = symmetric_sailing(20);
    const auto heel = heel_from(samples, c.true_wind, c.heel, c.policy);
    const auto rec = recommend_swd(samples, heel, c.anchored, c.anchor);
    SCOPED_TRACE(c.source);
    ASSERT_EQ(rec.diagnostics.reason, "ok");
    EXPECT_EQ(rec.orientation_source, c.source);
    EXPECT_NEAR(*rec.swd_deg, c.expected, 0.11);
    if (c.policy == SwdHeelPolicy::none) {
      EXPECT_EQ(rec.diagnostics.heel_usable_seconds, 0u);
    }
  }
}

TEST(SwdEstimation, weighted_median_is_the_first_speed_reaching_half_the_weight) {
  struct Case {
    std::vector<std::pair<double, double>> speed_weight;
    std::optional<double> expected;
  } cases[] = {
      {{}, std::nullopt},
      {{{5, 0}, {6, -1}}, std::nullopt},
      {{{7, 1}, {5, 1}, {6, 1}}, 6},
      {{{7, 1}, {5, 1}}, 5},
      {{{7, 3}, {5, 1}, {std::numeric_limits<double>::quiet_NaN(), 9}}, 7},
  };
  for (const auto& c : cases) {
    std::vector<SwdWeightedSample> samples;
    for (auto [speed, weight] : c.speed_weight) samples.push_back({0, speed, 0, weight, 0});
    EXPECT_EQ(weighted_median_speed(samples), c.expected);
  }
}

TEST(SwdEstimation, diagnostics_write_absent_numbers_as_null_and_omit_a_missing_fingerprint) {
  SwdEstimationDiagnostics d;
  d.speed_min_kn = std::numeric_limits<double>::infinity();
  d.orientation_first_median_kn = 5.5;
  json::Value v = serialize_swd_estimation_diagnostics(d);
  ASSERT_TRUE(v.is_object());
  EXPECT_EQ(v.as_object().size(), 32u);
  EXPECT_EQ(*v.find("reason"), json::Value("unavailable"));
  EXPECT_TRUE(v.find("speedMinKn")->is_null());
  EXPECT_TRUE(v.find("orientationOppositeMedianKn")->is_null());
  EXPECT_EQ(*v.find("orientationFirstMedianKn"), json::Value(5.5));
  EXPECT_EQ(v.find("sourceFingerprint"), nullptr);
  d.source_fingerprint = "abc";
  EXPECT_EQ(*serialize_swd_estimation_diagnostics(d).find("sourceFingerprint"), json::Value("abc"));
}

}  // namespace
}  // namespace bw::core
