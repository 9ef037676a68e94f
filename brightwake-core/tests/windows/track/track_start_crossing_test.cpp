// Start crossings: a boat over the line at the signal, one that crosses after it, one whose only
// crossing came before it, missing or degenerate lines, the southern hemisphere, and the hull
// reaching the line before the GPS point.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "brightwake/core/lines/race_file_lines.h"
#include "brightwake/core/windows/track/overlays/track_start_crossing.h"
#include "session/session_fixtures.h"

namespace bw::core {
namespace {

constexpr double kSignalMs = 10000;

// A boat sailing due north along the line's middle; `north(t)` gives its metres north of the line
// at t seconds, one sample a second for 21 s. The line runs east from (lat, 0) for about 70 m.
ResidentSession start_session(double lat, const std::function<double(double)>& north, bool with_heading,
                              std::optional<double> signal = kSignalMs, double line_east_deg = 0.001) {
  ResidentSession session = testing::load_session({testing::session_log("a", 21)});
  ResidentLog& log = *session.mutable_log_for_handle(session.log_order[0]);
  const double m_lat = 110579.25662316 - 1.4558127346 * lat + 0.4601181791 * lat * lat -
                       0.0033668574 * lat * lat * lat - 4.87305676e-7 * lat * lat * lat * lat;
  std::vector<double> ts, lats, lons, heading;
  for (int i = 0; i <= 20; ++i) {
    ts.push_back(1000.0 * i);
    lats.push_back(lat + north(i) / m_lat);
    lons.push_back(line_east_deg / 2);
    heading.push_back(0);
  }
  log.columns.clear();
  log.columns.push_back(testing::resident_column("ts", ColumnKind::core, ts));
  log.columns.push_back(testing::resident_column("lat", ColumnKind::core, lats));
  log.columns.push_back(testing::resident_column("lon", ColumnKind::core, lons));
  if (with_heading) log.columns.push_back(testing::resident_column("heading", ColumnKind::value, heading));
  rebuild_column_index(log);
  log.metadata.race_lines = race_lines_from_legacy_start(signal, lat, 0.0, lat, line_east_deg);
  return session;
}

StartCrossing crossing_of(const ResidentSession& session) {
  return find_start_line_crossing(session, *session.log_for_handle(session.log_order[0]));
}

TEST(StartCrossing, the_gps_point_starts_at_the_signal_or_when_it_crosses_after_it) {
  const struct {
    const char* name;
    double lat;
    std::function<double(double)> north;
    StartCrossing expected;
  } cases[] = {
      {"over at the signal", 50, [](double t) { return 5 + (t - 10); }, {true, kSignalMs}},
      {"crosses 4 s later", 50, [](double t) { return -20 + 5 * (t - 10); }, {true, 14000}},
      {"southern hemisphere", -33, [](double t) { return -20 + 5 * (t - 10); }, {true, 14000}},
      {"crossed only before the signal", 50, [](double t) { return t < 5 ? -10 + 4 * t : 10 - 4 * (t - 5); },
       {false, 7500}},
  };
  for (const auto& c : cases) {
    const StartCrossing got = crossing_of(start_session(c.lat, c.north, false));
    EXPECT_EQ(got.started, c.expected.started) << c.name;
    EXPECT_NEAR(got.time_ms, c.expected.time_ms, 1) << c.name;
  }
}

TEST(StartCrossing, no_line_no_signal_or_a_point_line_never_starts) {
  const auto north = [](double t) { return -20 + 5 * (t - 10); };
  EXPECT_FALSE(crossing_of(start_session(50, north, false, std::nullopt)).started);
  EXPECT_FALSE(crossing_of(start_session(50, north, false, kSignalMs, 0)).started);
  EXPECT_FALSE(crossing_of(start_session(50, north, false, 30000)).started);  // after the last sample
  ResidentSession session = testing::load_session({testing::session_log("a", 21)});
  EXPECT_FALSE(crossing_of(session).started);
}

TEST(StartCrossing, the_hull_reaches_the_line_before_the_gps_point) {
  const StartCrossing hull = crossing_of(start_session(50, [](double t) { return -20 + 5 * (t - 10); }, true));
  EXPECT_TRUE(hull.started);
  EXPECT_GT(hull.time_ms, kSignalMs);
  EXPECT_LT(hull.time_ms, 14000);
}

TEST(StartCrossing, the_state_at_the_signal_turns_angles_the_short_way) {
  const std::vector<TrackSample> samples = {{0, 50, 0, 350.0, 350.0, {}, {}}, {1000, 50.001, 0.001, 10.0, std::nullopt, {}, {}}};
  const auto state = boat_state_at_time(samples, 750);
  ASSERT_TRUE(state.has_value());
  EXPECT_NEAR(*state->course, 5, 1e-9);
  EXPECT_FALSE(state->heading.has_value());
  EXPECT_NEAR(state->position.lat, 50.00075, 1e-12);
  EXPECT_FALSE(boat_state_at_time(samples, 1001).has_value());
  EXPECT_FALSE(boat_state_at_time(std::span(samples).first(1), 0).has_value());
}

}  // namespace
}  // namespace bw::core
