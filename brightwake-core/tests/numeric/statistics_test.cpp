// Order statistics, modes and number kernels.
#include "brightwake/core/numeric/statistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "brightwake/core/numeric/numbers.h"

namespace bw::core {
namespace {

TEST(Statistics, medians_drop_non_finite_values_first) {
  struct Case {
    std::vector<double> values;
    // The rounded median takes halves away from zero: 2.5 gives 3 and -1.5 gives -2. Both are
    // empty when no finite value is left.
    std::optional<double> median, rounded;
  } cases[] = {
      {{3, kNan, 1, 2}, 2, 2},      {{4, 1, 3, 2}, 2.5, 3},      {{kNan}, std::nullopt, std::nullopt},
      {{}, std::nullopt, std::nullopt}, {{-kInf, 5}, 5, 5},   {{-1, -2}, -1.5, -2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(finite_median(c.values), c.median);
    EXPECT_EQ(rounded_median(c.values), c.rounded);
  }
}

TEST(Statistics, percentiles_interpolate_between_ranks) {
  const std::vector<double> v = {1, 2, 3, 4};
  struct Case {
    double p;
    double expected;
  } cases[] = {{0, 1}, {100, 4}, {50, 2.5}, {-5, 1}, {250, 4}, {25, 1.75}};
  // The rank is p / 100 * (n - 1). For 25 that is 0.75, three quarters of the way from 1 to 2,
  // hence 1.75. Percentages outside 0 to 100 are clamped to the ends.
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(*percentile_of_sorted(v, c.p), c.expected) << c.p;
  EXPECT_FALSE(percentile_of_sorted({}, 50).has_value());
  EXPECT_EQ(percentile_of_sorted(std::vector<double>{7}, 90), 7);
}

TEST(Statistics, modes_pick_the_first_fullest_bucket) {
  struct Case {
    std::vector<double> values;
    // Values go to the nearest multiple of the width. With width 5, 1 and 2 go to 0, 7 goes to 5,
    // and 8 and 9 go to 10. Buckets 0 and 10 tie with two each, and the first wins. A width that
    // is zero, negative or NaN gives no mode.
    std::optional<double> bucket;  // none: histogram mode
    std::optional<double> expected;
  } cases[] = {
      {{1, 2, 7, 8, 9}, 5.0, 0},        {{1, 2}, 0.0, std::nullopt},   {{1, 2}, kNan, std::nullopt},
      {{1, 2}, -1.0, std::nullopt},     {{}, 1.0, std::nullopt},       {{1e300, 1e300}, 1e-300, 1e-300 * 9.2233720368547758e18},
      {{0, 1, 1, 6}, std::nullopt, 1.5}, {{4, 4, 4}, std::nullopt, 4},  {{1, kInf}, std::nullopt, std::nullopt},
      {{kNan, 2, 2, 8}, std::nullopt, 2.5},
  };
  for (const auto& c : cases) {
    // The histogram mode is the middle of an interval rather than a sample, so 2, 2, 8 gives 2.5.
    // Equal values give that value, and a single finite value gives none.
    const auto got = c.bucket ? bucketed_mode(c.values, *c.bucket) : histogram_mode(c.values);
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
      EXPECT_DOUBLE_EQ(*got, *c.expected);
    }
  }
}

// Casting a double outside the target's range is undefined in C++, so these clamp to the nearest
// limit first. NaN becomes 0, and fractions are cut towards zero: -2.9 gives -2.
TEST(Numbers, saturating_conversions_never_overflow) {
  struct Case {
    double in;
    std::int64_t i64;
    std::int32_t i32;
    std::uint32_t u32;
  } cases[] = {
      {kNan, 0, 0, 0},
      {1e300, INT64_MAX, INT32_MAX, UINT32_MAX},
      {-1e300, INT64_MIN, INT32_MIN, 0},
      {kInf, INT64_MAX, INT32_MAX, UINT32_MAX},
      {-2.9, -2, -2, 0},
      {9223372036854775807.0, INT64_MAX, INT32_MAX, UINT32_MAX},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(saturating_i64(c.in), c.i64) << c.in;
    EXPECT_EQ(saturating_i32(c.in), c.i32) << c.in;
    EXPECT_EQ(saturating_u32(c.in), c.u32) << c.in;
  }
  // Flooring does not clamp: a value out of range, or NaN, gives an empty result.
  EXPECT_FALSE(floor_to_i64(1e300).has_value());
  EXPECT_FALSE(floor_to_i64(kNan).has_value());
  // Floor goes towards minus infinity, where cutting the fraction would give 0.
  EXPECT_EQ(floor_to_i64(-0.5), -1);
}

TEST(Numbers, rounding_rules_differ_on_negative_halves) {
  struct Case {
    double in, away, up;
  } cases[] = {{2.5, 3, 3}, {-2.5, -3, -2}, {0.49999999999999994, 0, 1}, {-0.5, -1, 0}};
  for (const auto& c : cases) {
    // 0.49999999999999994 is the largest double below one half. Adding 0.5 to it rounds to exactly
    // 1, which is why the half-up rule gives 1 while this one gives 0.
    EXPECT_EQ(round_half_away(c.in), c.away) << c.in;
    EXPECT_EQ(round_half_up(c.in), c.up) << c.in;
  }
  // Rounding to one decimal can reach a full turn: 359.97 gives 360.0 and is not wrapped to 0.
  EXPECT_EQ(round1(359.97), 360.0);
}

TEST(Numbers, total_order_sorts_every_float) {
  std::vector<double> v = {kNan, 1, -0.0, -kInf, 0.0, -kNan, kInf, -1};
  // Plain < is no valid order for std::sort once NaN is present. The total order also uses the
  // sign bit, so negative NaN comes first, -0 comes before 0 and positive NaN comes last.
  std::sort(v.begin(), v.end(), total_order_less);
  EXPECT_TRUE(std::isnan(v.front()) && std::signbit(v.front()));
  EXPECT_EQ(v[1], -kInf);
  EXPECT_EQ(v[2], -1);
  EXPECT_TRUE(v[3] == 0 && std::signbit(v[3]));
  EXPECT_TRUE(v[4] == 0 && !std::signbit(v[4]));
  EXPECT_EQ(v[6], kInf);
  EXPECT_TRUE(std::isnan(v.back()) && !std::signbit(v.back()));
  // The NaNs now at both ends are passed over, so the minimum is -infinity. With nothing but NaN
  // the result is empty.
  EXPECT_EQ(nan_min(v), -kInf);
  EXPECT_EQ(nan_max(v), kInf);
  EXPECT_FALSE(nan_min(std::vector<double>{kNan}).has_value());
}

TEST(Numbers, bit_runs_of_doubles_and_floats_end_at_the_first_other_bit_pattern) {
  // Differs from kNan in the sign bit, so it ends a run of kNan although both are NaN.
  const double other_nan = -kNan;
  struct Case {
    std::vector<double> values;
    std::size_t from;
    double pattern;
    std::size_t end;
  };
  const std::vector<double> long_run = {2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 2};  // the end inside the third block
  for (const Case& c : std::vector<Case>{{long_run, 0, 2, 9},
                                         {long_run, 1, 2, 9},
                                         {long_run, 9, 2, 9},
                                         {long_run, 10, 2, 11},
                                         {long_run, 0, 3, 0},
                                         {{1, 1, 1, 1, 1, 1, 1, 1}, 0, 1, 8},  // whole blocks only
                                         {{1, 1, 1, 1, 1, 1, 1, 1, 1}, 2, 1, 9},
                                         {{}, 0, 1, 0},
                                         {{0.0, 0.0, -0.0, 0.0}, 0, 0.0, 2},  // equal, not the same bits
                                         {{kNan, kNan, kNan, kNan, kNan, other_nan}, 0, kNan, 5},
                                         {{kInf, kInf, 1}, 0, kInf, 2}}) {
    // The result is an index into the whole vector, not a length: starting at 0 or at 1, the long
    // run ends at 9. A start that does not match returns itself.
    EXPECT_EQ(end_of_bit_run(c.values, c.from, c.pattern), c.end) << c.values.size() << " from " << c.from;
    // The float form ends where the double form does: every value here narrows to its own bits.
    const std::vector<float> floats(c.values.begin(), c.values.end());
    EXPECT_EQ(end_of_bit_run(floats, c.from, static_cast<float>(c.pattern)), c.end)
        << "floats: " << c.values.size() << " from " << c.from;
  }
}

}  // namespace
}  // namespace bw::core
