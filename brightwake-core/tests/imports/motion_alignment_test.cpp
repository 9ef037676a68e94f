// Motion alignment: merging rows of equal time, smoothing, anchors, interpolation and the drop counters.
#include <cmath>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "brightwake/core/imports/motion_alignment.h"

namespace bw::core {
namespace {

using Opt = std::optional<double>;

// Makes a row with a fix but no heel or pitch. Coordinates are plain numbers, so 0,0 and NaN are
// present values that the aligner itself must refuse.
MotionAlignmentRow gps(std::int64_t t, double lat, double lon, Opt sog = std::nullopt, Opt cog = std::nullopt) {
  MotionAlignmentRow r;
  r.timestampMs = t;
  r.latitude = lat;
  r.longitude = lon;
  r.sog = sog;
  r.cog = cog;
  return r;
}

// Makes a row without a fix; it reaches the output only by interpolation or by sharing its time
// with a fix. With both values absent it is an empty row.
MotionAlignmentRow motion(std::int64_t t, Opt heel, Opt pitch = std::nullopt) {
  MotionAlignmentRow r;
  r.timestampMs = t;
  r.heel = heel;
  r.pitch = pitch;
  return r;
}

MotionAlignmentResult align(std::vector<MotionAlignmentRow> rows, std::int64_t window = 0, std::int64_t gap = 5000) {
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i].sourceIndex = i;
  return align_motion_samples(std::move(rows), window, gap);
}

// The identities that hold between the counters whenever nothing saturates.
void expect_balanced(const MotionAlignmentResult& r) {
  EXPECT_EQ(r.parsedSourceRows, r.uniqueTimestampRows + r.timestampMerges);
  // A distinct time ends in one of these six ways. The invalid-fix test below splits its 6 times
  // as 2 + 1 + 0 + 0 + 2 + 1.
  EXPECT_EQ(r.uniqueTimestampRows, r.exactGpsRows + r.interpolatedRows + r.droppedUnbracketedRows + r.droppedGapRows +
                                       r.droppedInvalidGpsOnlyRows + r.droppedEmptyRows);
  EXPECT_EQ(r.exactGpsRows, r.validGpsAnchors);
  EXPECT_EQ(r.rows.size(), r.exactGpsRows + r.interpolatedRows);
  for (std::size_t i = 1; i < r.rows.size(); ++i) EXPECT_LT(r.rows[i - 1].timestampMs, r.rows[i].timestampMs);
}

TEST(MotionAlignment, empty_input_gives_nothing) {
  auto r = align({});
  EXPECT_TRUE(r.rows.empty());
  EXPECT_EQ(r.parsedSourceRows, 0u);
  expect_balanced(r);
}

TEST(MotionAlignment, merges_rows_of_equal_time_and_counts_conflicts) {
  // Fix and motion at 1000 fill different fields, so they merge without a conflict. At 2000 the
  // latitudes 1 and 2 clash and the first stays; the equal longitudes do not count.
  auto r = align({gps(1000, 1.0, 5.0), motion(1000, 3.0), gps(2000, 1.0, 5.0), gps(2000, 2.0, 5.0)});
  ASSERT_EQ(r.rows.size(), 2u);
  EXPECT_EQ(r.rows[0].heel, 3.0);
  EXPECT_EQ(r.rows[1].latitude, 1.0);
  EXPECT_EQ(r.timestampMerges, 2u);
  EXPECT_EQ(r.timestampConflicts, 1u);
  EXPECT_EQ(r.timestampFieldConflicts.latitude, 1u);
  EXPECT_EQ(r.timestampFieldConflicts.longitude, 0u);
  expect_balanced(r);
}

TEST(MotionAlignment, sorts_rows_and_counts_moved_positions) {
  auto r = align({gps(3000, 1, 1), gps(1000, 1, 1), gps(2000, 1, 1)});
  ASSERT_EQ(r.rows.size(), 3u);
  EXPECT_EQ(r.rows[0].sourceIndex, 1u);
  // Sorting moves 3000 from place 0 to 2, 1000 from 1 to 0 and 2000 from 2 to 1, so all three
  // count.
  EXPECT_EQ(r.chronologicallyReorderedRows, 3u);
  expect_balanced(r);
}

TEST(MotionAlignment, interpolates_bracketed_motion_rows_within_the_gap) {
  struct Case {
    std::int64_t second_fix;
    std::int64_t motion_at;
    std::uint32_t interpolated, unbracketed, gap;
  };
  // The limit of 5000 applies to the distance between the two fixes. With fixes at 0 and 6000 the
  // row at 2500 is dropped although it is less than 5000 from both.
  const Case cases[] = {
      {5000, 2500, 1, 0, 0},  // a gap equal to the limit is accepted
      {6000, 2500, 0, 0, 1},
      {5000, 6000, 0, 1, 0},  // after the last fix
      {5000, -1, 0, 1, 0},    // before the first fix
  };
  for (const auto& c : cases) {
    auto r = align({gps(0, 10.0, 20.0, 4.0, 350.0), gps(c.second_fix, 12.0, 22.0, 6.0, 10.0), motion(c.motion_at, 5.0)});
    EXPECT_EQ(r.interpolatedRows, c.interpolated) << c.second_fix << " " << c.motion_at;
    EXPECT_EQ(r.droppedUnbracketedRows, c.unbracketed);
    EXPECT_EQ(r.droppedGapRows, c.gap);
    expect_balanced(r);
    if (c.interpolated) {
      const MotionAlignmentRow& m = r.rows[1];
      EXPECT_DOUBLE_EQ(*m.latitude, 11.0);
      EXPECT_DOUBLE_EQ(*m.longitude, 21.0);
      EXPECT_DOUBLE_EQ(*m.sog, 5.0);
      // From 350 to 10 the short way is 20 degrees through north, and half of it ends at 0; a
      // plain mean would give 180.
      EXPECT_NEAR(*m.cog, 0.0, 1e-9);
      EXPECT_EQ(m.heel, 5.0);
    }
  }
}

TEST(MotionAlignment, interpolates_along_the_shorter_arc) {
  auto r = align({gps(0, 0.0, 179.0, std::nullopt, 350.0), motion(500, 1.0), gps(1000, 0.0, -179.0, 2.0, 10.0)});
  ASSERT_EQ(r.rows.size(), 3u);
  EXPECT_DOUBLE_EQ(*r.rows[1].longitude, -180.0);
  EXPECT_NEAR(*r.rows[1].cog, 0.0, 1e-9);
  EXPECT_FALSE(r.rows[1].sog);  // only one fix has a speed
  // Half a step of the last bit below north is north, not 360.
  auto hair = align({gps(0, 10.0, 20.0, std::nullopt, 0.0), motion(500, 1.0),
                     gps(1000, 10.0, 20.0, std::nullopt, -std::ldexp(1.0, -45))});
  ASSERT_EQ(hair.rows.size(), 3u);
  // The midpoint is -2^-46. Doubles just below 360 are 2^-44 apart, so adding 360 rounds to 360
  // itself, which has to come out as 0.
  EXPECT_EQ(*hair.rows[1].cog, 0.0);
  // A longitude a hair west of the antimeridian is -180, never 180.
  auto west = align({gps(0, 10.0, -180.0), motion(250, 1.0), gps(1000, 10.0, 179.9999999999999)});
  ASSERT_EQ(west.rows.size(), 3u);
  EXPECT_EQ(*west.rows[1].longitude, -180.0);
}

TEST(MotionAlignment, treats_invalid_fixes_as_non_anchors) {
  MotionAlignmentRow zero_with_heel = gps(500, 0.0, 0.0);
  zero_with_heel.heel = 2.0;
  MotionAlignmentRow nan_lat = gps(600, std::nan(""), 5.0);
  MotionAlignmentRow only_sog;
  only_sog.timestampMs = 700;
  only_sog.sog = 3.0;
  // The row at 500 has a heel, so it is interpolated despite its 0,0 fix, half way from longitude
  // 1 to 2. Those at 600 and 1100 have nothing but a bad fix; the one at 700 has neither position
  // nor motion and counts as empty.
  auto r = align({gps(0, 1, 1), zero_with_heel, nan_lat, only_sog, gps(1000, 1, 2), gps(1100, 0.0, 0.0)});
  EXPECT_EQ(r.validGpsAnchors, 2u);
  EXPECT_EQ(r.invalidGpsAnchorRows, 3u);
  EXPECT_EQ(r.interpolatedRows, 1u);
  EXPECT_EQ(r.droppedInvalidGpsOnlyRows, 2u);
  EXPECT_EQ(r.droppedEmptyRows, 1u);
  expect_balanced(r);
  EXPECT_DOUBLE_EQ(*r.rows[1].longitude, 1.5);
}

TEST(MotionAlignment, window_zero_takes_only_same_millisecond_samples) {
  auto r = align({gps(0, 1, 1), motion(0, 4.0), gps(10, 1, 1)}, 0);
  ASSERT_EQ(r.rows.size(), 2u);
  EXPECT_EQ(r.rows[0].heel, 4.0);
  EXPECT_FALSE(r.rows[1].heel);
  EXPECT_EQ(r.smoothedHeelSamples, 1u);
}

TEST(MotionAlignment, smooths_with_time_weighted_window_mean) {
  // Heel samples every 100 ms with values 0, 1, 2, ...; an anchor 50 ms after the sample at 1000 ms.
  std::vector<MotionAlignmentRow> rows;
  for (int i = 0; i <= 30; ++i) rows.push_back(motion(i * 100, i));
  rows.push_back(gps(1050, 1, 1));
  // The window reaches 500 ms to each side of 1050. Samples 6 to 15 fall fully inside, which makes
  // the mean 10.5.
  auto r = align(rows, 1000);
  ASSERT_EQ(r.rows.size(), 1u);
  // Each sample holds +-50 ms; the window [550, 1550] weighs every sample by its share of it.
  double covered = 0, integral = 0;
  for (int i = 0; i <= 30; ++i) {
    const double lo = std::max(i * 100 - 50.0, 550.0), hi = std::min(i * 100 + 50.0, 1550.0);
    if (hi > lo) covered += hi - lo, integral += (hi - lo) * i;
  }
  EXPECT_NEAR(*r.rows[0].heel, integral / covered, 1e-9);
  EXPECT_EQ(r.sourceHeelSamples, 31u);
  EXPECT_EQ(r.droppedUnbracketedRows, 31u);
}

TEST(MotionAlignment, isolated_sample_covers_half_a_window) {
  // The samples are further apart than the window, so each holds 500 ms to either side.
  auto series = build_time_weighted_series({{0, 2.0}, {5000, 4.0}}, 1000);
  ASSERT_EQ(series.segments.size(), 2u);
  EXPECT_DOUBLE_EQ(series.segments[0].start, -500.0);
  EXPECT_DOUBLE_EQ(series.segments[0].end, 500.0);
  // The pair is the time covered so far and the sum of value times time: at 0, half of the first
  // segment gives 500 and 500 * 2.
  EXPECT_EQ(time_weighted_prefix_at(series, 0.0), (std::pair<double, double>{500.0, 1000.0}));
  EXPECT_EQ(time_weighted_prefix_at(series, 9999.0), (std::pair<double, double>{2000.0, 6000.0}));
  std::vector<MotionAlignmentRow> rows = {motion(400, std::nullopt), motion(1600, std::nullopt)};
  // The window around 400 is [-100, 900] and meets the first segment; the one around 1600, [1100,
  // 2100], meets neither, and the result is absent, not 0.
  auto smoothed = smooth_rows_time_weighted(rows, series, 1000);
  EXPECT_EQ(smoothed[0], 2.0);
  EXPECT_FALSE(smoothed[1]);
}

}  // namespace
}  // namespace bw::core
