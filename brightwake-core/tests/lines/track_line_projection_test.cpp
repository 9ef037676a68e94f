// Track samples against a line: along and across metres, and the settled side after a moment.
#include "brightwake/core/lines/track_line_projection.h"
#include "brightwake/core/numeric/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace bw::core {
namespace {

// A line running north from (0, 0) at the equator, where a degree of latitude is 110,579.26 m and a
// degree of longitude 111,301.97 m.
constexpr LineEnds kNorthLine{0, 0, 0.01, 0};
constexpr double kLatMetres = 110579.25662316;
constexpr double kLonMetres = 111301.967182595;

TEST(TrackLineProjection, measures_along_and_left_of_the_line) {
  const std::vector<double> ts{0, 1000, 2000};
  const std::vector<double> lat{0.001, 0.002, 0.003};
  const std::vector<double> lon{-0.0001, 0.0002, kNan};
  const TrackSamples track{ts, lat, lon};

  auto west = project_track_sample_on_line(track, kNorthLine, 1.0, 0);
  ASSERT_TRUE(west);
  EXPECT_EQ(west->index, 0u);
  EXPECT_EQ(west->ts, 0.0);
  EXPECT_NEAR(west->along_m, 0.001 * kLatMetres, 1e-6);
  EXPECT_NEAR(west->perpendicular_m, 0.0001 * kLonMetres, 1e-6);  // west of a northward line is its left
  auto east = project_track_sample_on_line(track, kNorthLine, -1.0, 1);
  ASSERT_TRUE(east);
  EXPECT_NEAR(east->perpendicular_m, 0.0002 * kLonMetres, 1e-6);  // right side, flipped by the side factor

  EXPECT_FALSE(project_track_sample_on_line(track, kNorthLine, 1.0, 2));  // longitude not finite
  EXPECT_FALSE(project_track_sample_on_line(track, kNorthLine, 1.0, 3));  // past the lists
  EXPECT_FALSE(project_track_sample_on_line({ts, lat, std::span(lon).first(1)}, kNorthLine, 1.0, 1));
  // Coincident ends measure a sample all the same, to no finite distance (the length is 0).
  const auto point_line = project_track_sample_on_line(track, {0, 0, 0, 0}, 1.0, 0);
  ASSERT_TRUE(point_line);
  EXPECT_FALSE(std::isfinite(point_line->along_m));
  EXPECT_FALSE(std::isfinite(point_line->perpendicular_m));
  EXPECT_FALSE(project_track_sample_on_line(track, {0, 0, kNan, 0}, 1.0, 0));
}

// Samples one second apart; `offset_of(i)` metres west of the northward line.
struct SettledTrack {
  std::vector<double> ts, lat, lon;
  template <class F>
  SettledTrack(std::size_t n, F offset_of) {
    for (std::size_t i = 0; i < n; ++i) {
      ts.push_back(static_cast<double>(i) * 1000);
      lat.push_back(0.001);
      lon.push_back(-offset_of(i) / kLonMetres);
    }
  }
  TrackSamples view() const { return {ts, lat, lon}; }
};

TEST(TrackLineProjection, settled_offset_is_the_rounded_median_of_every_twentieth_sample) {
  // The window from 120 s to 300 s holds samples 120..300 (181 of them, both ends inclusive);
  // samples 120, 140, ..., 300 are measured.
  SettledTrack spread(400, [](std::size_t i) { return i % 20 == 0 ? static_cast<double>(i) : 1e6; });
  EXPECT_EQ(sustained_line_offset_median(spread.view(), kNorthLine, 0), 210.0);

  struct Case {
    const char* name;
    std::vector<double> measured;  // offsets of the measured samples, in order
    double expected;
  } cases[] = {
      {"odd count", {12.4, -3.0, 30.2}, 12.0},
      {"even count", {10.5, 11.5}, 11.0},
      {"half away from zero", {2.5, -3.5}, -1.0},
      {"not finite contributes nothing", {kNan, 7.2}, 7.0},
      {"nothing measured", {kNan}, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 20 samples per measured offset starting exactly at 120 s.
    const std::size_t n = 120 + 20 * c.measured.size();
    SettledTrack track(n, [&](std::size_t i) { return i >= 120 && (i - 120) % 20 == 0 ? c.measured[(i - 120) / 20] : 1e6; });
    for (std::size_t i = 120; i < n; i += 20) {
      if (std::isnan(c.measured[(i - 120) / 20])) track.lon[i] = kNan;
    }
    EXPECT_EQ(sustained_line_offset_median(track.view(), kNorthLine, 0), c.expected);
  }
}

TEST(TrackLineProjection, settled_offset_is_zero_without_samples_in_the_window) {
  SettledTrack early(120, [](std::size_t) { return 50.0; });  // last sample at 119 s
  EXPECT_EQ(sustained_line_offset_median(early.view(), kNorthLine, 0), 0.0);
  SettledTrack late(400, [](std::size_t) { return 50.0; });
  EXPECT_EQ(sustained_line_offset_median(late.view(), kNorthLine, 1e9), 0.0);
  EXPECT_EQ(sustained_line_offset_median(late.view(), kNorthLine, kNan), 0.0);
  EXPECT_EQ(sustained_line_offset_median(late.view(), {0, 0, 0, 0}, 0), 0.0);
  EXPECT_EQ(sustained_line_offset_median({}, kNorthLine, 0), 0.0);
  // A window of 45 samples measures its 1st, 21st and 41st.
  SettledTrack window(165, [](std::size_t i) { return i == 120 ? 1.0 : i == 140 ? 2.0 : i == 160 ? 3.0 : 1e6; });
  EXPECT_EQ(sustained_line_offset_median(window.view(), kNorthLine, 0), 2.0);
}

}  // namespace
}  // namespace bw::core
