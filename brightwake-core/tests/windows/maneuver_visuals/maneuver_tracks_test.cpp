// Track preparation, typical tracks and the two window payloads on small fixture sessions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/windows/maneuver_visuals/maneuver_graph_payload.h"
#include "brightwake/core/windows/maneuver_visuals/maneuver_track_payload.h"
#include "brightwake/core/windows/maneuver_visuals/maneuver_track_preparation.h"
#include "brightwake/core/windows/maneuver_visuals/maneuver_typical_tracks.h"
#include "brightwake/core/windows/maneuver_visuals/start_sample_projection.h"
#include "brightwake/core/session/resident_session.h"
#include "core_test_support.h"
#include "windows/maneuver_visuals/maneuver_visual_fixture.h"

namespace bw::core {
namespace {

using test::diagnostic_codes;

using visual_fixture::events_of;
using visual_fixture::set_maneuver_data;
using visual_fixture::f32_at;
using visual_fixture::tack_at;

// Logs of 100 rows at 1 Hz moving north-east (x = y = row) with "sog" = row, one tack each at 50 s.
ResidentSession tack_session(std::size_t logs) {
  std::vector<std::string> texts;
  std::vector<double> sog;
  // Because sog equals the row number, expected values can be read straight from the time. The
  // tack at 50 s sits at sog 50, so a window from -15 s to 25 s runs from sog 35 to 75. Changing
  // this ramp moves the numbers the graph test checks.
  for (int i = 0; i < 100; ++i) sog.push_back(i);
  for (std::size_t i = 0; i < logs; ++i) {
    // The ids "log0", "log1" and so on come back in the series keys, for example
    // "thin:log0|50000", so the naming is part of what the payload tests compare.
    texts.push_back(testing::session_log("log" + std::to_string(i), 100, {{"sog", "value", "f64", sog, {}}}));
  }
  ResidentSession session = testing::load_session(texts);
  for (std::size_t i = 0; i < logs; ++i) set_maneuver_data(session, i, events_of("tack", {tack_at(50000, "P", "S")}));
  return session;
}

// Sets just the contract fields and the maneuver type, leaving the rest at the defaults. Each test
// then changes what it is about, so a changed default shows up in the expectations of several
// tests.
ManeuverTrackWindowRequest track_request() {
  ManeuverTrackWindowRequest r;
  r.contract_name = std::string(kManeuverTrackWindowRequestName);
  r.contract_version = 1;
  r.active_type = "tack";
  return r;
}

ManeuverGraphWindowRequest graph_request() {
  ManeuverGraphWindowRequest r;
  r.contract_name = std::string(kManeuverGraphWindowRequestName);
  r.contract_version = 1;
  r.active_type = "tack";
  // The divider names the section for the metrics after it, and the last entry is a key that the
  // fixture logs do not carry. The graph test relies on both: one titled section, and no pane for
  // the unknown key.
  r.metric_entries = {"divider:wind-and_speed", "sog", "nothing_here"};
  return r;
}

// Sample times are in milliseconds while the grid is in seconds relative to the anchor at 10000,
// so grid value 0.5 asks for 10500. The first two grid points fall at 9000 and 9500, ahead of the
// first sample, and must stay NaN instead of being extrapolated.
TEST(ManeuverResample, samples_on_the_grid_duplicates_and_gaps) {
  const std::vector<double> grid = {-1, -0.5, 0, 0.5, 1, 1.5, 4};
  const std::vector<double> t = {10000, 10000.0000001, 10500, 11000, 14000};
  const std::vector<std::vector<double>> v = {{1, 2, 3, 5, 8}};
  const auto out = resample_to_relative_grid(t, v, 10000, grid, 1.0);
  EXPECT_TRUE(std::isnan(out[0][0]));
  EXPECT_TRUE(std::isnan(out[0][1]));
  EXPECT_EQ(out[0][2], 2);  // the later of two samples at one instant
  EXPECT_EQ(out[0][3], 3);
  EXPECT_EQ(out[0][4], 5);
  EXPECT_TRUE(std::isnan(out[0][5]));  // inside a 3 s hole
  // 14000 ms lies at the far edge of the hole but is a sample itself, so its value 8 stands. The
  // gap rule blanks points between distant samples, not the samples that bound them.
  EXPECT_EQ(out[0][6], 8);
}

TEST(ManeuverTypicalTracks, geometric_median_and_support) {
  const std::vector<std::pair<double, double>> line = {{0, 0}, {1, 0}, {10, 0}};
  // The geometric median minimises the summed distance, so the far point at 10 does not drag it
  // along as it would a mean. At (1, 0) the distances add up to 1 + 0 + 9 = 10, while at the mean,
  // 11/3, they add up to about 12.7.
  EXPECT_EQ(geometric_median(line), (std::pair<double, double>{1, 0}));
  const auto square = geometric_median(std::vector<std::pair<double, double>>{{0, 0}, {2, 0}, {0, 2}, {2, 2}});
  EXPECT_NEAR(square.first, 1, 1e-6);
  EXPECT_NEAR(square.second, 1, 1e-6);

  const std::vector<double> grid = {-1, 0, 1};
  const std::vector<double> full = {1, 2, 3}, sparse = {kNan, 2, 3};
  // Three of the four tracks lack the first grid point, so support there is 1, below the minimum
  // of 2, and the typical track has NaN at that place. At the last grid point the four agree on 3.
  const std::vector<TrackXY> four = {{sparse, sparse}, {sparse, sparse}, {sparse, sparse}, {full, full}};
  const auto t = typical_track(four, grid, 0, 1);
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->minimum_support, 2u);
  EXPECT_EQ(t->support[0], 1u);
  EXPECT_TRUE(std::isnan(t->x[0]));
  EXPECT_EQ(t->x[2], 3);
  // The range 5 to 6 holds no point of the grid, which ends at 1, and the result is then no track
  // at all rather than one filled with NaN.
  EXPECT_FALSE(typical_track(four, grid, 5, 6).has_value());
}

TEST(ManeuverTrackPreparation, rotation_into_the_wind_and_same_side_mirror) {
  const ResidentSession session = tack_session(1);
  ManeuverTrackWindowRequest r = track_request();
  r.wind_angle_deg = 45;  // sailing straight into the wind: all along +y
  // Collecting events needs a session it may modify, since the cache slot lives there, while
  // preparation reads a const one. The copy takes the cache write and leaves the original
  // untouched.
  ResidentSession copy = session;
  const auto events = collect_maneuver_visual_events(copy, r).set;
  PreparedManeuverTracks prepared = prepare_maneuver_tracks(session, r, *events);
  ASSERT_EQ(prepared.tracks.size(), 1u);
  const PreparedManeuverTrack& t = prepared.tracks[0];
  EXPECT_DOUBLE_EQ(*t.cadence_seconds, 1.0);
  EXPECT_DOUBLE_EQ(t.maximum_gap_seconds, 2.5);
  EXPECT_TRUE(t.focus_complete);
  const std::size_t anchor = 60, later = 100;  // grid -15 s + 0.25 s steps: 0 s and 10 s
  // Positions are relative to the boat's place at the tack, so the anchor must be exactly zero and
  // is compared without a tolerance.
  EXPECT_EQ(t.raw.x[anchor], 0);
  EXPECT_EQ(t.raw.y[anchor], 0);
  EXPECT_NEAR(t.raw.x[later], 0, 1e-9);
  // Ten seconds after the tack the boat is 10 m east and 10 m north. Turning that by 45 degrees
  // puts the whole distance on y: the square root of 10² + 10², about 14.14, with x at 0.
  EXPECT_NEAR(t.raw.y[later], 10 * std::sqrt(2.0), 1e-9);
  EXPECT_EQ(t.direction_label, "P->S");

  r.wind_angle_deg = 0;
  r.same_side = true;
  r.thin_smoothing_seconds = 4;
  // The event set collected for wind 45 is used again here. Preparation takes the wind angle, the
  // mirroring and the smoothing from the request it is given, so the changed values take effect
  // without collecting anew.
  prepared = prepare_maneuver_tracks(session, r, *events);
  EXPECT_NEAR(prepared.tracks[0].raw.x[later], -10, 1e-9);  // port to starboard: mirrored
  EXPECT_EQ(prepared.tracks[0].direction_label, "Same side");
  // Smoothing over 4 s must not shift the track off its origin: the thin line still passes through
  // exactly (0, 0) at the tack.
  EXPECT_EQ(prepared.tracks[0].thin.x[anchor], 0);
  EXPECT_EQ(prepared.tracks[0].thin.y[anchor], 0);
}

// The wind angle is reduced by a plain remainder, plus 360 when negative, to the last bit.
TEST(ManeuverTrackPreparation, the_wind_angle_is_reduced_by_its_remainder) {
  const ResidentSession session = tack_session(1);
  ManeuverTrackWindowRequest r = track_request();
  ResidentSession copy = session;
  const auto events = collect_maneuver_visual_events(copy, r).set;
  const std::size_t later = 100;  // 10 s after the tack: 10 m east and 10 m north of it
  // The values cover both signs and more than one turn: -90 becomes 270, 405 becomes 45, and
  // -721.5 leaves -1.5 and so 358.5. For -1e-20 the sum rounds to 360 itself, not 0, and the sine
  // of that angle in radians is a tiny nonzero number that reaches the last bits of the result.
  for (const double wind : {-1e-20, -90.0, 405.0, 45.0, -721.5}) {
    SCOPED_TRACE(wind);
    r.wind_angle_deg = wind;
    const PreparedManeuverTracks prepared = prepare_maneuver_tracks(session, r, *events);
    ASSERT_EQ(prepared.tracks.size(), 1u);
    double w = std::fmod(wind, 360.0);
    if (w < 0) w += 360.0;
    const double t = w * std::numbers::pi / 180.0;
    // Equality is exact, so the order of operations matters. Reducing the angle in another way, or
    // regrouping the products, may give the same position mathematically and still fail here.
    EXPECT_EQ(prepared.tracks[0].raw.x[later], std::cos(t) * 10 - std::sin(t) * 10);
    EXPECT_EQ(prepared.tracks[0].raw.y[later], std::sin(t) * 10 + std::cos(t) * 10);
  }
}

TEST(ManeuverTrackPayload, thin_and_typical_series_with_roles_and_bounds) {
  ResidentSession session = tack_session(2);
  ManeuverTrackWindowRequest r = track_request();
  // Hiding log1 takes it out of the drawn boats and maneuvers, so both payload counts are 1 and it
  // gets neither a thin nor a typical series of its own.
  r.fleet_role_scope.assignments = {{"log1", FleetRole::hidden}};
  auto payload = validate_maneuver_track_request(session, r);
  ASSERT_TRUE(payload.ok()) << payload.error().front().message;
  const ManeuverTrackWindowPayload& p = *payload;
  EXPECT_EQ(p.state.kind, "ready");
  EXPECT_EQ(p.maneuver_count, 1u);
  EXPECT_EQ(p.boat_count, 1u);
  std::vector<std::string> kinds;
  for (const ManeuverTrackSeries& s : p.series) kinds.push_back(s.series_kind + ":" + s.key);
  // The order is compared too: thin tracks come first, then the typical track per boat, then the
  // fleet's. Thin keys carry the event id, typical keys the direction.
  EXPECT_EQ(kinds, (std::vector<std::string>{"thin:log0|50000", "per_boat_typical:log0|P->S", "fleet_typical:fleet|P->S"}));
  const ManeuverTrackSeries& fleet = p.series[2];
  EXPECT_EQ(fleet.maneuver_count, 2u);  // the hidden boat still feeds the fleet
  EXPECT_EQ(fleet.boat_count, 2u);
  EXPECT_EQ(fleet.team_name, "Fleet");
  EXPECT_EQ(p.packed_byte_length % kTrackPointStride, 0u);
  EXPECT_EQ(p.diagnostics.output_point_count, p.packed_byte_length / kTrackPointStride);
  EXPECT_FALSE(p.diagnostics.cache_hit);
  ASSERT_TRUE(p.content_bounds && p.fit_bounds);
  // The boat makes 1 m north per second, so the window from -15 s to 25 s gives y bounds of the
  // same numbers in metres.
  EXPECT_NEAR(p.content_bounds->minimum_y, -15, 1e-9);
  EXPECT_NEAR(p.content_bounds->maximum_y, 25, 1e-9);
  // The thin track's first point: -15 s at (-15, -15) in the wind frame of wind 0.
  EXPECT_EQ(f32_at(p.packed, 0), -15.0f);
  EXPECT_EQ(f32_at(p.packed, 1), -15.0f);
  EXPECT_EQ(f32_at(p.packed, 3), 1.0f);

  // The graph of the same request part is served from the cache slot.
  auto graph = validate_maneuver_graph_request(session, graph_request());
  ASSERT_TRUE(graph.ok());
  EXPECT_TRUE(graph->diagnostics.cache_hit);
}

TEST(ManeuverTrackPayload, empty_and_unavailable_states) {
  ResidentSession session = tack_session(1);
  ManeuverTrackWindowRequest r = track_request();
  // The session holds tacks only, so asking for gybes is a valid request with an empty answer, not
  // an error.
  r.active_type = "gybe";
  auto empty = validate_maneuver_track_request(session, r);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->state.kind, "empty");
  EXPECT_EQ(empty->state.message, "No maneuvers are available for Maneuver Track.");
  EXPECT_TRUE(empty->series.empty());
  EXPECT_FALSE(empty->content_bounds.has_value());

  // Maneuvers that draw nothing: prepared tracks but no packed point.
  ManeuverTrackWindowRequest nothing = track_request();
  nothing.include_thin = nothing.include_per_boat_typical = nothing.include_fleet_typical = false;
  auto unavailable = validate_maneuver_track_request(session, nothing);
  ASSERT_TRUE(unavailable.ok());
  EXPECT_EQ(unavailable->state.code, "no_visual_data");
  EXPECT_EQ(unavailable->state.message, "The selected maneuvers have no usable Maneuver Track data.");

  // Without positions no track is prepared: the maneuver is counted as rejected.
  ResidentLog* log = session.mutable_log_for_handle(session.log_order[0]);
  for (ResidentColumn& c : log->columns) {
    if (c.kind == ColumnKind::core && (c.key == "x" || c.key == "y")) c.values = make_typed_buffer(std::vector<double>(100, kNan));
  }
  // The columns were overwritten in place, which by itself does not tell the cache anything.
  // Raising the model revision makes the next request prepare the tracks again instead of reusing
  // those with positions.
  bump_revision(session.revisions.model_revision);
  auto none = validate_maneuver_track_request(session, track_request());
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none->state.code, "no_maneuvers");
  EXPECT_EQ(none->diagnostics.rejected_no_samples, 1u);
  EXPECT_EQ(none->diagnostics.source_event_count, 1u);
}

TEST(ManeuverTrackPayload, smoothing_refusal_stands_alone) {
  ResidentSession session = tack_session(1);
  ManeuverTrackWindowRequest r = track_request();
  r.contract_name = "Wrong";
  r.typical_smoothing_seconds = 30.5;
  auto refused = validate_maneuver_track_request(session, r);
  ASSERT_FALSE(refused.ok());
  // Both the contract name and the smoothing are wrong, yet just the smoothing is reported. Once
  // it is lowered to 30, which is accepted, the contract name problem comes to light.
  EXPECT_EQ(diagnostic_codes(refused.error()), std::vector<std::string>{"maneuver_track_smoothing"});
  r.typical_smoothing_seconds = 30;
  refused = validate_maneuver_track_request(session, r);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(diagnostic_codes(refused.error()), std::vector<std::string>{"maneuver_visual_request_contract_name"});
}

TEST(ManeuverGraphPayload, panes_series_and_typical_curves) {
  ResidentSession session = tack_session(2);
  auto payload = validate_maneuver_graph_request(session, graph_request());
  ASSERT_TRUE(payload.ok()) << payload.error().front().message;
  const ManeuverGraphWindowPayload& p = *payload;
  ASSERT_EQ(p.panes.size(), 1u);  // "nothing_here" resolves in no log
  EXPECT_EQ(p.panes[0].metric_key, "sog");
  EXPECT_EQ(p.panes[0].section_title, "Wind And Speed");
  ASSERT_EQ(p.sections.size(), 1u);
  EXPECT_TRUE(p.panes[0].available);
  EXPECT_EQ(p.panes[0].scale_mode, "combined");
  // The sog values in the window run from 35 to 75. The inequalities demand that the axis covers
  // them and leave room for it to reach further.
  EXPECT_LE(p.panes[0].minimum, 35);
  EXPECT_GE(p.panes[0].maximum, 75);
  EXPECT_EQ(p.maneuver_count, 2u);
  EXPECT_EQ(p.boat_count, 2u);
  ASSERT_EQ(p.series.size(), 4u);
  EXPECT_EQ(p.series[0].series_kind, "thin");
  EXPECT_EQ(p.series[2].series_kind, "per_boat_typical");
  EXPECT_EQ(p.series[2].key, p.series[0].boat_identity_key);
  // Thin series hold the log's own rows, 41 for -15 s to 25 s at 1 Hz, while typical curves hold
  // the 161 quarter-second grid points. The first typical curve therefore starts at point 41 + 41
  // = 82.
  EXPECT_EQ(p.series[2].ranges, (std::vector<PackedPointRange>{{82, 161}}));
  EXPECT_EQ(p.packed_byte_length, (41 + 41 + 161 + 161) * kGraphPointStride);
  // The typical curve at -15 s: sog 35, support 1 of minimum support 1.
  EXPECT_EQ(f32_at(p.packed, 82 * 3 + 1), 35.0f);
  EXPECT_EQ(p.diagnostics.complete_focus_event_count, 2u);
  EXPECT_DOUBLE_EQ(*p.diagnostics.median_cadence_seconds, 1.0);
  EXPECT_EQ(p.state.kind, "ready");
}

TEST(ManeuverGraphPayload, request_problems_come_back_together) {
  ResidentSession session = tack_session(1);
  ManeuverGraphWindowRequest r = graph_request();
  r.axis_tick_count = 13;
  r.thin_smoothing_seconds = kNan;
  r.bearing_reference = "True";
  r.speed_unit = "mph";
  // A divider and a blank entry leave no metric to draw, which counts as a problem of its own.
  r.metric_entries = {"divider:x", " "};
  auto refused = validate_maneuver_graph_request(session, r);
  ASSERT_FALSE(refused.ok());
  // Unlike in the track request, a smoothing problem does not hide the others here. The codes are
  // compared as a list, so their order is fixed as well.
  EXPECT_EQ(diagnostic_codes(refused.error()),
            (std::vector<std::string>{"maneuver_graph_smoothing", "maneuver_graph_tick_count",
                                      "maneuver_graph_bearing_reference", "maneuver_graph_speed_unit",
                                      "maneuver_graph_metric_keys"}));
}

TEST(ManeuverGraphPayload, metric_entries_and_section_titles) {
  const auto entries = normalize_metric_entries({"divider:wind-and_speed", " Sog ", "sog", "divider:sog", "!divider_x",
                                                 "divider:", "twa", "heel"});
  // Eight entries become seven because " Sog " is trimmed and lower-cased to "sog", which makes
  // the next entry a duplicate. "divider:sog" survives since a divider does not compete with a
  // metric of the same name.
  ASSERT_EQ(entries.size(), 7u);
  EXPECT_EQ(entries[0].text, "Wind And Speed");
  EXPECT_EQ(entries[1].text, "sog");
  EXPECT_EQ(entries[2].text, "SOG");
  EXPECT_EQ(entries[3].text, "X");
  EXPECT_EQ(entries[4].text, "Section");
  // A metric takes the title of the nearest divider before it: "sog" follows the first one, "heel"
  // the empty one with the fallback title "Section". "twa" is not in the list passed in, so it
  // gets no title.
  const auto titles = section_titles_by_metric(entries, {"sog", "heel"});
  EXPECT_EQ(titles.at("sog"), "Wind And Speed");
  EXPECT_EQ(titles.at("heel"), "Section");
  EXPECT_EQ(titles.size(), 2u);
  // The prefixes in capitals are dividers too, whatever follows them.
  const auto capitals = normalize_metric_entries({"DIVIDER:upwind legs", "!DIVIDER_Downwind", "Twa"});
  ASSERT_EQ(capitals.size(), 3u);
  EXPECT_TRUE(capitals[0].divider && capitals[1].divider);
  EXPECT_EQ(capitals[0].text, "Upwind Legs");
  EXPECT_EQ(capitals[1].text, "Downwind");
  EXPECT_EQ(capitals[2].text, "twa");
}

TEST(StartSampleProjection, window_and_projection) {
  const std::vector<StartPathSamplePosition> samples = {
      {1000, 50, 4}, {kNan, 50, 4}, {2000, 50, 4.001}, {3000, 50, 4}, {1500, 50.001, 4}};
  const auto points = collect_start_local_points(samples, 1000, 2000, 50, 4, {78846, 111000});
  // Both ends of the window count, so the samples at 1000 and 2000 stay, while 3000 and the NaN
  // time drop out. The input order is kept: the sample at 2000 comes before the one at 1500.
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[0].x, 0);
  // The offset of 0.001 degrees is multiplied by the metres per degree passed in: 0.001 × 78846 =
  // 78.846 on x, and 0.001 × 111000 = 111 on y.
  EXPECT_NEAR(points[1].x, 78.846, 1e-6);
  EXPECT_NEAR(points[2].y, 111, 1e-6);
  // A window whose end precedes its start yields nothing; the two bounds are not swapped.
  EXPECT_TRUE(collect_start_local_points(samples, 2000, 1000, 50, 4, {1, 1}).empty());
}

}  // namespace
}  // namespace bw::core
