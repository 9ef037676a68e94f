// Angle conventions: normalisation, wraps, circular summaries, origins and the wind frame.
#include "brightwake/core/numeric/angles.h"
#include "brightwake/core/numeric/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace bw::core {
namespace {

TEST(Angles, norm360_stays_in_range_and_keeps_the_remainders_zero) {
  struct Case {
    double in, out;
    bool negative_zero;  // the remainder of -0 (or of a negative whole turn) is -0, and is kept
  } cases[] = {{-0.0, -0.0, true},   {-360, -0.0, true},   {-720, -0.0, true},
               {0.0, 0.0, false},    {720, 0, false},      {360, 0, false},
               {359.9999999, 359.9999999, false}, {-90, 270, false}, {725, 5, false},
               {-1e-20, 0, false},   {1e300, std::fmod(1e300, 360.0), false}};
  // A tiny negative input is the hard case: -1e-20 + 360 rounds to 360.0, which is outside the
  // range, so it has to come back as 0.
  for (const auto& c : cases) {
    const double got = norm360(c.in);
    EXPECT_EQ(got, c.out) << c.in;
    // -0.0 equals 0.0 under EXPECT_EQ, so the sign of zero needs this check of its own.
    EXPECT_EQ(std::signbit(got), c.negative_zero) << c.in;
    EXPECT_LT(got, 360.0);
  }
  EXPECT_TRUE(std::isnan(norm360(kNan)));
}

// The wrap of a turned direction gives the library remainder's answer to the bit, its sign of zero
// included, within two turns (where it subtracts) and beyond them.
TEST(Angles, remainder360_is_the_library_remainder_plus_a_turn_when_negative) {
  // Unlike norm360, this reference does not fold a rounded-up result: for -1e-300 it returns
  // exactly 360.0, and remainder360 must do the same.
  const auto reference = [](double deg) {
    const double r = std::fmod(deg, 360.0);
    return r < 0 ? r + 360.0 : r;
  };
  std::vector<double> inputs = {-0.0,    0.0,     360.0,   -360.0,  720.0,       -720.0,
                                719.999, -719.999, 1e-300, -1e-300, 359.9999999, std::nextafter(720.0, 0.0),
                                1e300,   -1e300,  540.25,  -180.5};
  // The sweep runs from -720.2 to 720.2, so it just crosses the two-turn limit on both sides.
  for (int i = -2000; i <= 2000; ++i) inputs.push_back(i * 0.3601);
  for (const double in : inputs) {
    const double got = remainder360(in);
    const double want = reference(in);
    EXPECT_EQ(got, want) << in;
    EXPECT_EQ(std::signbit(got), std::signbit(want)) << in;
  }
  EXPECT_TRUE(std::isnan(remainder360(kNan)));
  EXPECT_TRUE(std::isnan(remainder360(std::numeric_limits<double>::infinity())));
}

// wrap180 and wrap180_shift180 give values in [-180, 180), so 180 becomes -180, while wrap_degrees
// gives [0, 360). wrap_degrees also snaps values a hair below a full turn to 0: -1e-13 becomes 0,
// not 359.9999999999999.
TEST(Angles, wrap180_and_the_snapping_wrap_differ_only_where_they_should) {
  struct Case {
    double in, wrap180, wrap_degrees;
  } cases[] = {{180, -180, 180},  {-180, -180, 180},     {190, -170, 190},    {-10, -10, 350},
               {720, 0, 0},       {359.9999999999999, -1.1368683772161603e-13, 0}, {-0.0000000000001, -1e-13, 0}};
  for (const auto& c : cases) {
    EXPECT_NEAR(wrap180(c.in), c.wrap180, 1e-12) << c.in;
    EXPECT_NEAR(wrap180_shift180(c.in), c.wrap180, 1e-12) << c.in;
    EXPECT_EQ(wrap_degrees(c.in), c.wrap_degrees) << c.in;
  }
}

// The two wraps round a different sum: each gives exactly its own steps.
TEST(Angles, each_wrap180_rounds_its_own_sum) {
  // Doubles near 540 are spaced wider than those just below 180, so adding 540 drops more low bits
  // of a small x. Swapping one form for the other changes results, as the check on -0.00089846
  // after the loop shows.
  for (const double x : {-0.00089846, 1e-20, -1e-13, 0.1, -179.99999999999997, 123.456}) {
    const double shifted = x + 180.0;
    const double turned = x + 540.0;
    EXPECT_EQ(wrap180_shift180(x), norm360(shifted) - 180.0) << x;
    EXPECT_EQ(wrap180(x), norm360(turned) - 180.0) << x;
  }
  EXPECT_NE(wrap180(-0.00089846), wrap180_shift180(-0.00089846));
  // 1e-20 + 180 rounds to exactly 180, so nothing of the input is left after the subtraction.
  EXPECT_EQ(wrap180_shift180(1e-20), 0.0);
}

// Directions are averaged as unit vectors: 350 and 10 give a mean of 0 and a length of cos 10° =
// 0.9848. Opposite directions cancel, leaving no mean though both are counted, and NaN is left out
// of the count.
TEST(Angles, circular_summary_of_directions) {
  struct Case {
    std::vector<double> values;
    bool has_mean;
    double mean;
    std::uint64_t count;
    double resultant;
  } cases[] = {
      {{350, 10}, true, 0, 2, 0.98480775301220802},
      {{0, 180}, false, 0, 2, 0},
      {{}, false, 0, 0, 0},
      {{90, kNan, 90}, true, 90, 2, 1},
  };
  for (const auto& c : cases) {
    const CircularSummary s = summarize_circular(c.values);
    EXPECT_EQ(s.has_mean, c.has_mean);
    EXPECT_EQ(s.count, c.count);
    EXPECT_NEAR(s.resultant_length, c.resultant, 1e-12);
    // Without a mean there is no meaningful angle to compare. With one, the comparison is linear,
    // so a mean just under 360 would fail against 0.
    if (c.has_mean) {
      EXPECT_NEAR(s.mean_deg, c.mean, 1e-9);
    }
  }
}

// For 10, 20 and 300 the gaps are 10, 280 and 70 degrees; the largest ends at 300, which becomes
// the origin. In the tie of 0 and 180 the result is 180. Inputs are normalised first, so -30 gives
// 330.
TEST(Angles, origin_starts_after_the_largest_empty_arc) {
  struct Case {
    std::vector<double> values;
    std::optional<double> origin;
  } cases[] = {{{10, 20, 300}, 300}, {{0, 180}, 180}, {{}, std::nullopt}, {{kNan}, std::nullopt}, {{-30}, 330}};
  for (const auto& c : cases) EXPECT_EQ(circular_origin(c.values), c.origin);
  // Values below the origin gain a turn, so 10 becomes 370. NaN is dropped, which makes the result
  // shorter than the input: its indices no longer match.
  EXPECT_EQ(unwrap_around_origin(std::vector<double>{10, 20, kNan, 300}, 300), (std::vector<double>{370, 380, 300}));
}

// The y axis points along the wind angle and x to its right: with the wind at 90, a point 100 east
// lands on y = 100. -270 acts as 90, and a NaN wind leaves the position unrotated.
TEST(Angles, rotates_positions_into_the_wind_frame) {
  struct Case {
    double east, north, wind, x, y;
  } cases[] = {{0, 100, 0, 0, 100}, {100, 0, 90, 0, 100}, {100, 0, 0, 100, 0}, {0, 100, kNan, 0, 100},
               {0, 100, -270, -100, 0}};
  for (const auto& c : cases) {
    const WindFramePoint p = rotate_into_wind(c.east, c.north, c.wind);
    EXPECT_NEAR(p.x, c.x, 1e-9);
    EXPECT_NEAR(p.y, c.y, 1e-9);
  }
}

}  // namespace
}  // namespace bw::core
