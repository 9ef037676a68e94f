// A synthetic track with a known wind (written by the shared log generator when python3 is at
// hand): the recomputed angle to the wind and tack side match the generator outside maneuvers, and
// the suggested wind direction finds the wind.
#include <gtest/gtest.h>

#include <cmath>

#include "../session/mutation_fixtures.h"
#include "../session/session_fixtures.h"
#include "generated_track.h"
#include "brightwake/core/session/wind_recompute.h"
#include "brightwake/core/swd/swd_estimation.h"

namespace bw::core {
namespace {

constexpr double kHours = 0.5;
constexpr double kHz = 2;
constexpr double kBoardSeconds = 90;   // the generator changes board this often
constexpr double kManeuverSeconds = 8;  // angle and speed recover over this time

TEST(GeneratedTrack, recomputed_angle_and_side_match_the_generator_and_swd_finds_the_wind) {
  const auto track = testing::generate_track(kHours, kHz);
  if (!track) GTEST_SKIP() << "python3 or the log generator is not available";
  const std::size_t n = track->ts.size();
  ResidentSession session = testing::load_session({testing::session_log(
      "generated", n,
      {testing::FixtureColumn{"sog", "value", "f32", track->sog, {}},
       testing::FixtureColumn{"cog", "value", "f32", track->cog, {}}})});
  const std::uint64_t handle = session.log_order.front();
  testing::set_core_values(session, handle, "ts", track->ts);
  testing::set_core_values(session, handle, "x", track->x);
  testing::set_core_values(session, handle, "y", track->y);

  WindRecomputeRequest request;
  request.contract_name = std::string(kWindRecomputeContractName);
  request.contract_version = kWindRecomputeContractVersion;
  request.log_handles = {handle};
  request.wind_deg = testing::kGeneratorWindDeg;
  auto result = recompute_wind(session, request);
  ASSERT_TRUE(result.ok()) << result.error().front().message;
  const auto atw = testing::column_values(session, handle, ColumnKind::derived, "atw");
  const auto starboard = testing::column_values(session, handle, ColumnKind::derived, "starboard");
  ASSERT_EQ(atw.size(), n);

  std::size_t compared = 0, matched = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double s = (track->ts[i] - track->ts[0]) / 1000.0;
    if (std::fmod(s, kBoardSeconds) < kManeuverSeconds ||
        std::fmod(s, testing::kGeneratorLegSeconds) < kManeuverSeconds)
      continue;
    const bool upwind = static_cast<long>(s / testing::kGeneratorLegSeconds) % 2 == 0;
    const double board = static_cast<long>(s / kBoardSeconds) % 2 == 0 ? 1 : -1;
    const double twa = board * (upwind ? 42.0 : 145.0);  // the generator's angle once recovered
    ++compared;
    // The generator steers wind + twa, so the wind lies at -twa from the bow.
    if (std::fabs(atw[i] + twa) < 0.5 && starboard[i] == (twa < 0 ? 1 : 0)) ++matched;
  }
  ASSERT_GT(compared, n / 2);
  EXPECT_GE(static_cast<double>(matched), 0.99 * static_cast<double>(compared)) << matched << " of " << compared;

  std::vector<SwdSample> samples;
  for (std::size_t i = 0; i < n; ++i) samples.push_back({track->ts[i], track->sog[i], track->cog[i], 0});
  const BrightwakeSwdRecommendation swd = recommend_swd(samples, {}, false, 0);
  ASSERT_TRUE(swd.swd_deg.has_value()) << swd.diagnostics.reason;
  EXPECT_LT(std::fabs(std::remainder(*swd.swd_deg - testing::kGeneratorWindDeg, 360.0)), 5.0) << *swd.swd_deg;
}

}  // namespace
}  // namespace bw::core
