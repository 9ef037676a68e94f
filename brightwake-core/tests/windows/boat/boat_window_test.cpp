// The boat window: request checks and reading, the averages of each shown boat with its VMG, and the
// frame of the side and stern views.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "brightwake/core/windows/boat/boat_window.h"
#include "session/session_fixtures.h"

namespace bw::core {
namespace {

using testing::FixtureColumn;
using testing::load_session;
using testing::session_log;

// The name and version match the contract, so a test that wants a refusal changes just the field
// it is about. The wind angle is the one value handed in, because the request has no default for
// it.
BoatWindowRequest boat_request(double wind = 0) {
  BoatWindowRequest r;
  r.contract_name = std::string(kBoatWindowRequestContract);
  r.contract_version = kBoatWindowRequestVersion;
  r.wind_angle_deg = wind;
  return r;
}

// The averages are optional because a boat may lack a column: nullopt makes a row that must not
// pull on that view's range. The role matters to the stern view alone.
BoatWindowRow boat_row(std::optional<double> heel, std::optional<double> pitch, FleetRole role = FleetRole::normal) {
  BoatWindowRow r;
  r.avg_heel_deg = heel;
  r.avg_pitch_deg = pitch;
  r.fleet_role = role;
  return r;
}

TEST(BoatWindowRequest, every_failure_is_reported_and_the_reader_fills_defaults) {
  // Three unrelated fields are wrong at once, here the wind angle, so a list of three shows that a
  // failed check does not end the validation.
  BoatWindowRequest r = boat_request(NAN);
  r.contract_name = "Boat";
  r.speed_unit = "mph";
  const CoreError failures = validate_boat_window_request(r);
  ASSERT_EQ(failures.size(), 3u);
  EXPECT_EQ(failures[0].code, "boat_window_request_contract_name");
  EXPECT_EQ(failures[0].message, "Expected BrightwakeBoatWindowRequest, got Boat");
  EXPECT_EQ(failures[1].code, "boat_window_wind_angle");
  EXPECT_EQ(failures[1].message, "Boat windAngleDeg must be finite");
  EXPECT_EQ(failures[2].code, "boat_window_speed_unit");
  // Starting over from a good request leaves the version as the single fault, so front() is its
  // message.
  r = boat_request();
  r.contract_version = 2;
  EXPECT_EQ(validate_boat_window_request(r).front().message, "Expected Boat request version 1, got 2");

  // Speed unit and role scope are left out of the text; the expectations below show what the
  // reader puts in their place.
  auto read = deserialize_boat_window_request(
      R"({"contractName":"BrightwakeBoatWindowRequest","contractVersion":1,"windAngleDeg":45})");
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->wind_angle_deg, 45.0);
  EXPECT_EQ(read->speed_unit, "kn");
  EXPECT_EQ(read->fleet_role_scope.contract_name, "BrightwakeFleetRoleScope");
  // The same contract may come as an array, with fields taken by position. Stopping after the
  // third leaves the rest to their defaults.
  EXPECT_TRUE(deserialize_boat_window_request(R"(["BrightwakeBoatWindowRequest",1,45])").ok());
  const struct {
    std::string text;
    std::string mentions;
  } refused[] = {
      {R"({"contractName":"BrightwakeBoatWindowRequest","contractVersion":1})", "windAngleDeg"},
      {R"({"contractName":"BrightwakeBoatWindowRequest","contractVersion":1,"windAngleDeg":"45"})", "f64"},
      {R"({"contractName":"BrightwakeBoatWindowRequest","contractVersion":1,"windAngleDeg":4,"fleetRoleScope":null})",
       "struct FleetRoleScope"},
      {R"(["BrightwakeBoatWindowRequest",1,45,["BrightwakeFleetRoleScope",1,0],"kn",6])", "trailing characters"},
      {R"({"contractName":"BrightwakeBoatWindowRequest","contractVersion":-0,"windAngleDeg":45})",
       "invalid type: floating point `-0.0`, expected u32"},
      {R"(["BrightwakeBoatWindowRequest",1,45,["BrightwakeFleetRoleScope",-0,0]])",
       "invalid type: floating point `-0.0`, expected u32"},
  };
  for (const auto& c : refused) {
    const auto failed = deserialize_boat_window_request(c.text);
    ASSERT_FALSE(failed.ok()) << c.text;
    // The error may say more than the fragment, so it is searched and not compared whole.
    EXPECT_NE(failed.error().find(c.mentions), std::string::npos) << failed.error();
  }
}

TEST(BoatWindowGeometry, the_frames_follow_pitch_heel_and_focus) {
  // Without rows there is nothing to measure, and the views fall back to fixed frames.
  const auto none = build_boat_window_geometry({});
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->pitch_ticks.empty());
  EXPECT_EQ(none->pitch_bounds, (std::vector<double>{-1, 1, -1, 1}));
  EXPECT_EQ(none->heel_minimum_deg, -5.0);
  EXPECT_EQ(none->heel_maximum_deg, 30.0);
  EXPECT_EQ(none->heel_guide_step_deg, 5.0);

  // Pitch 1.2: 0.7 .. 1.7 widened to 2 degrees around 1.2.
  const std::vector<BoatWindowRow> pitched = {boat_row(33, 1.2)};
  const auto one = build_boat_window_geometry(pitched);
  ASSERT_TRUE(one.ok());
  // The widened range is 0.2 .. 2.2; its ends move outwards to the next half degree, giving ticks
  // from 0 to 2.5.
  EXPECT_EQ(one->pitch_ticks, (std::vector<double>{0, 0.5, 1, 1.5, 2, 2.5}));
  // Heel 33 passes the usual maximum of 30, so the frame grows to the next multiple of the 5
  // degree step.
  EXPECT_EQ(one->heel_maximum_deg, 35.0);
  const std::vector<BoatWindowRow> windward = {boat_row(-7, std::nullopt)};
  // In the other direction -7 passes the usual -5 and moves the minimum to -10.
  EXPECT_EQ(build_boat_window_geometry(windward)->heel_minimum_deg, -10.0);

  // The stern view reaches the guide labels: radius 1.1 without a focus boat, 1.35 with one.
  const std::vector<BoatWindowRow> normal = {boat_row(0, std::nullopt)};
  const std::vector<BoatWindowRow> focused = {boat_row(0, std::nullopt, FleetRole::focus)};
  const struct {
    std::vector<BoatWindowRow> rows;
    double low;
  } sterns[] = {{normal, -1.1}, {focused, -1.35}};
  for (const auto& s : sterns) {
    const auto g = build_boat_window_geometry(s.rows);
    ASSERT_TRUE(g.ok());
    // The margin is a tenth of the height between the lowest label and the top at 0.35. Without a
    // focus boat that is 1.45 * 0.1 = 0.145, so the view runs from -1.245 to 0.495.
    const double pad = (0.35 - s.low) * 0.1;
    EXPECT_NEAR(g->heel_bounds[2], s.low - pad, 1e-12);
    EXPECT_NEAR(g->heel_bounds[3], 0.35 + pad, 1e-12);
  }

  std::vector<BoatPoint> points;
  ASSERT_TRUE(pitch_hull_points(std::vector<double>{0, 90}, points).ok());
  ASSERT_EQ(points.size(), 6u);
  // Each angle adds three points, the three for 0 first. The first two are opposite corners of a
  // box 0.24 wide and 0.12 high, with its middle 0.78 from the origin: at (-0.78, 0) for 0 degrees
  // and (0, -0.78) for 90.
  const double expected[][2] = {{-0.9, -0.06}, {-0.66, 0.06}, {-0.98, 0}, {-0.12, -0.84}, {0.12, -0.72}, {0, -0.78}};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_NEAR(points[i].x, expected[i][0], 1e-12) << i;
    EXPECT_NEAR(points[i].y, expected[i][1], 1e-12) << i;
  }
  // A single point has no extent to take a share of, yet the bounds open by 0.02 on each side, so
  // the frame keeps a width and a height.
  EXPECT_EQ(padded_point_bounds(std::vector<BoatPoint>{{1, 1}}, 0.1), (std::vector<double>{0.98, 1.02, 0.98, 1.02}));
}

TEST(BoatWindowPayload, each_shown_boat_averages_its_selection_and_heads_to_the_wind) {
  // Rows 1 s apart moving 1 m north a second (x = y = row): VMG 1 m/s into a wind from 0.
  ResidentSession session = load_session(
      {session_log("a", 3, {{"heel", "value", "f32", {10, 20, 30}, {}}, {"pitch", "value", "f32", {2, 2, 2}, {}},
                            {"sog", "value", "f32", {5, 5, 5}, {}}}),
       session_log("b", 3, {{"roll", "value", "f32", {-4, -4, -4}, {}}}),
       session_log("empty", 0)});
  BoatWindowRequest r = boat_request(0);
  r.speed_unit = "kmh";
  auto p = build_boat_window_payload(session, r);
  ASSERT_TRUE(p.ok()) << p.error().front().message;
  EXPECT_EQ(p->speed_units, "km/h");
  ASSERT_EQ(p->rows.size(), 2u);  // a log without rows has none
  const BoatWindowRow& a = p->rows[0];
  EXPECT_EQ(a.log_id, "a");
  // Rows 0 and 1 each last one second: (10 + 20) / 2 = 15, where a plain mean of the three would
  // give 20.
  EXPECT_DOUBLE_EQ(*a.avg_heel_deg, 15.0);  // time-weighted: the last row carries no time
  EXPECT_DOUBLE_EQ(*a.avg_pitch_deg, 2.0);
  EXPECT_FALSE(a.avg_atw_deg);
  // The value is in the requested unit despite the field's suffix: 5 kn become 9.26 km/h.
  EXPECT_NEAR(*a.avg_sog_kn, 5 * 1.852, 1e-9);
  // 1 m/s is about 1.944 kn, or 3.6 km/h. It comes from the positions, not from the sog column,
  // which says 5.
  EXPECT_NEAR(*a.avg_vmg_kn, 1.943844492 * 1.852, 1e-9);
  EXPECT_EQ(*p->rows[1].avg_heel_deg, -4.0);  // from "roll"
  EXPECT_FALSE(p->rows[1].avg_sog_kn);
  EXPECT_TRUE(p->diagnostics.empty());
  // The lowest average heel is -4, still inside the usual -5, so the minimum stays.
  EXPECT_EQ(p->chart_preparation.heel_minimum_deg, -5.0);

  // Hiding a removes its row altogether, and b moves up to index 0.
  r.fleet_role_scope.assignments = {{"a", FleetRole::hidden}};
  p = build_boat_window_payload(session, r);
  ASSERT_TRUE(p.ok());
  ASSERT_EQ(p->rows.size(), 1u);
  EXPECT_EQ(p->rows[0].log_id, "b");

  // The builder refuses a request that fails validation and returns no partial payload.
  r = boat_request(NAN);
  EXPECT_FALSE(build_boat_window_payload(session, r).ok());
}

}  // namespace
}  // namespace bw::core
