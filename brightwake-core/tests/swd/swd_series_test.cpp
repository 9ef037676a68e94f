// The SWD series: settings, refusals, windows kept near the anchor, and long gaps counted without
// visiting every empty window.
#include "brightwake/core/swd/swd_series.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "swd_fixtures.h"

namespace bw::core {
namespace {

using testing::race_legs;
using testing::sail;

// Tacking upwind with 60-second boards, so every window sees both tacks.
std::vector<SwdSample> short_boards(double wind, int boards, double start_ms = testing::kStartMs) {
  // Courses alternate between 45 degrees right and left of the wind, so two successive boards show
  // both tacks. At 1 Hz each board gives 60 samples: 10 boards make 600 samples, and the last lies
  // 599 seconds after the first.
  std::vector<testing::Leg> legs;
  for (int i = 0; i < boards; ++i) legs.push_back({wind + (i % 2 == 0 ? 45 : -45), 6, 60});
  return sail(legs, 0, start_ms);
}

// Zero and non-finite settings take the defaults, while negative ones go to the lower bound. The
// half width is the window in seconds times 500: a 10-second window is raised to 30 seconds, hence
// 15000 ms. Deviations stay between 1 and 20 degrees, so 45 gives 20 and 0.5 gives 1.
TEST(SwdSeries, resolves_settings_with_defaults_and_bounds) {
  struct Case {
    SwdSeriesSettings in;
    double half_width, interval, deviation;
  } cases[] = {
      {{0, 0, 0}, 150000, 10000, 20},
      {{10, 0.2, 45}, 15000, 1000, 20},
      {{-5, -3, -1}, 15000, 1000, 1},
      {{NAN, INFINITY, 0.5}, 150000, 10000, 1},
      {{600, 30, 20}, 300000, 30000, 20},
  };
  for (const Case& c : cases) {
    const ResolvedSwdSeriesSettings r = resolve_swd_series_settings(c.in);
    EXPECT_EQ(r.half_width_ms, c.half_width) << c.in.window_sec;
    EXPECT_EQ(r.interval_ms, c.interval) << c.in.interval_sec;
    EXPECT_EQ(r.max_deviation_deg, c.deviation) << c.in.max_deviation_deg;
  }
  // The array form may stop early: two elements set the window and interval, and the deviation
  // keeps its default of 20.
  auto read = json::read_contract_from_text<SwdSeriesSettings>("[600, 30]");
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, (SwdSeriesSettings{600, 30, 20}));
  EXPECT_FALSE(json::read_contract_from_text<SwdSeriesSettings>(R"({"intervalSec":"10"})").ok());
}

TEST(SwdSeries, reads_settings_with_every_field_defaulted) {
  // Reading keeps numbers as written and applies no bounds: 45 and -3 come through here, and only
  // resolving the settings brings them into range. An unknown key is skipped together with its
  // nested value.
  const struct {
    const char* text;
    SwdSeriesSettings expected;
  } accepted[] = {
      {"{}", {300, 10, 20}},
      {"[]", {300, 10, 20}},
      {"[600, 30]", {600, 30, 20}},
      {R"({"maxDeviationDeg":45})", {300, 10, 45}},
      {R"({"windowSec":120,"anchorPolicy":{"mode":["fixed_slider"]},"intervalSec":5.5})", {120, 5.5, 20}},
      {R"({"windowSec":-0,"intervalSec":1e0,"maxDeviationDeg":-3})", {0, 1, -3}},
  };
  for (const auto& c : accepted) {
    auto read = json::read_contract_from_text<SwdSeriesSettings>(c.text);
    ASSERT_TRUE(read.ok()) << c.text;
    EXPECT_EQ(*read, c.expected) << c.text;
  }
  // A field may be absent but not null, and a number in quotes is refused, not converted.
  for (const char* text : {R"({"intervalSec":null})", R"({"intervalSec":"10"})", R"({"windowSec":true})",
                           R"([300, null])", R"({"maxDeviationDeg":[20]})"}) {
    EXPECT_FALSE(json::read_contract_from_text<SwdSeriesSettings>(text).ok()) << text;
  }
}

TEST(SwdSeries, refuses_without_anchor_or_samples) {
  const auto samples = short_boards(200, 10);
  SwdSeries s = build_swd_series(samples, NAN, {});
  EXPECT_EQ(*s.diagnostics.find("reason"), json::Value("anchor_required"));
  // A refusal for a missing anchor carries the reason alone, so readers can't count on the other
  // diagnostics being there.
  EXPECT_EQ(s.diagnostics.as_object().size(), 1u);
  EXPECT_EQ(s.stats.windows, 0u);
  s = build_swd_series(std::span(samples).first(5), 200, {});
  EXPECT_EQ(*s.diagnostics.find("reason"), json::Value("too_few_samples"));
}

TEST(SwdSeries, follows_the_wind_near_the_anchor) {
  const auto samples = short_boards(200, 20);  // 20 minutes
  // The anchor is 205, five degrees off the sailed wind and inside the 20-degree limit. A
  // 120-second window spans two 60-second boards, which it needs to see both tacks.
  const SwdSeries s = build_swd_series(samples, 370 - 165, {120, 60, 20});
  EXPECT_EQ(*s.diagnostics.find("reason"), json::Value("ok"));
  EXPECT_EQ(*s.diagnostics.find("anchorWindDeg"), json::Value(205.0));
  EXPECT_EQ(*s.diagnostics.find("anchorPolicy"), json::Value("fixed_slider"));
  // Every window ends in exactly one of the four counts, so a new reason to skip a window must be
  // added to this sum.
  EXPECT_EQ(s.stats.windows, s.stats.kept + s.stats.skip_few_points + s.stats.skip_one_tack + s.stats.skip_outside_anchor);
  ASSERT_GT(s.stats.kept, 5u);
  for (const SwdSeriesPoint& p : s.points) {
    // The estimate must stay within a degree of 200, which shows that the anchor at 205 filters
    // windows and doesn't pull their values towards it.
    EXPECT_NEAR(p.v, 200, 1.0) << p.ts;
    EXPECT_GT(p.confidence, 0);
  }
  // An anchor 30 degrees away with a 20-degree limit keeps nothing.
  const SwdSeries far = build_swd_series(samples, 230, {120, 60, 20});
  EXPECT_EQ(*far.diagnostics.find("reason"), json::Value("no_valid_windows"));
  EXPECT_EQ(far.stats.skip_outside_anchor + far.stats.skip_one_tack + far.stats.skip_few_points, far.stats.windows);
}

TEST(SwdSeries, counts_the_windows_of_a_multi_year_gap_without_visiting_them) {
  // Two sessions three years apart at 1-second steps: about 9.5 million 10-second windows.
  auto samples = short_boards(200, 10);
  // Three years are 94,672,800,000 ms. With the 599 seconds of the second session the span divided
  // by 10,000 is 9,467,339.9, so 9,467,340 windows are expected, the one at offset zero included.
  const double later = testing::kStartMs + 3 * 365.25 * 86400e3;
  const auto second = short_boards(200, 10, later);
  samples.insert(samples.end(), second.begin(), second.end());
  const SwdSeries s = build_swd_series(samples, 200, {});
  const double span = samples.back().ts - samples.front().ts;
  EXPECT_EQ(s.stats.windows, static_cast<std::uint64_t>(std::floor(span / 10000)) + 1);
  EXPECT_EQ(s.stats.windows, s.stats.kept + s.stats.skip_few_points + s.stats.skip_one_tack + s.stats.skip_outside_anchor);
  EXPECT_GT(s.stats.kept, 0u);
  // Kept windows lie in the two sessions only.
  for (const SwdSeriesPoint& p : s.points) {
    // Each session lasts 600 seconds and the default half window is 150, so a window that touches
    // a session is centred within these wider margins.
    EXPECT_TRUE(p.ts < testing::kStartMs + 900e3 || p.ts > later - 300e3) << p.ts;
  }
}

TEST(SwdSeries, an_absurd_time_span_ends_with_saturated_counts) {
  auto samples = short_boards(200, 10);
  // Doubles of this size lie 1024 ms apart, so the one-second steps of these samples are rounded,
  // yet time still moves forward.
  const auto corrupt = short_boards(200, 2, 8e18);  // some 250 million years later
  samples.insert(samples.end(), corrupt.begin(), corrupt.end());
  const SwdSeries s = build_swd_series(samples, 200, {});
  EXPECT_GT(s.stats.kept, 0u);
  // The span holds about 8e14 ten-second steps, far too many to visit one by one. Only a lower
  // limit is checked, not an exact count.
  EXPECT_GT(s.stats.windows, 1'000'000'000'000u);
}

}  // namespace
}  // namespace bw::core
