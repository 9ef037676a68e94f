// The start window built on a session: the generator's fleet ranked at the gun by its distance to
// a line laid across the course, the outcomes of a start that cannot be shown, and the payload text.
#include <gtest/gtest.h>

#include <cmath>

#include "brightwake/core/numeric/geodesy.h"
#include "brightwake/json/reader.h"
#include "brightwake/json/record.h"
#include "brightwake/core/windows/start/start_window_payload.h"
#include "brightwake/core/windows/video/video_window_payload.h"
#include "start_fixture.h"

namespace bw::core {
namespace {

using testing::generated_start_fleet;
using testing::lay_start_line;
using testing::start_log;
using testing::start_request;
using testing::start_session;
using testing::StartFixtureSample;

// Builds whole start window payloads from sessions and compares them with figures worked out in
// the tests. One test ranks a generated fleet against a line laid upwind of its start; others sail
// one or two boats due north at a steady speed, so distances and crossing times follow from simple
// arithmetic. The builder reads the line from the session, and the gun too unless the request's
// fallback has to serve, so a line is laid before building. A rejected request returns findings
// and no payload, while a start that cannot be shown still returns a payload with a status and
// message.
constexpr double kGenWindDeg = 220;  // the generator's true wind
constexpr double kGenStartLat = 43.3;
constexpr double kGenStartLon = 5.3;

// A position `metres` from the generator's start along a compass bearing.
StartGeoPoint from_gen_start(double bearing_deg, double metres) {
  const double b = bearing_deg * kDegToRad;
  // Bearings run clockwise from north, so the cosine gives the northward part and the sine the
  // eastward part. 400 m at 220 degrees is about 306 m south and 257 m west.
  return {kGenStartLat + metres * std::cos(b) / metres_per_degree_lat(kGenStartLat),
          kGenStartLon + metres * std::sin(b) / metres_per_degree_lon(kGenStartLat)};
}

TEST(StartWindow, ranks_the_generated_fleet_at_the_gun_by_distance_to_the_line) {
  auto fleet = generated_start_fleet(3, 30);
  // Skipped rather than failed, since the generator depends on tools outside the test program.
  if (!fleet) GTEST_SKIP() << "the log generator (python3 ../shared/tools/gen-logs.py) is not available";
  ResidentSession session = start_session(*fleet);
  // A 200 m line square to the wind, 400 m upwind of where every boat starts; port end on the left
  // of a boat sailing into the wind. Boat k sets off k * 30 s after boat 0.
  const double ahead = 400;
  const StartGeoPoint centre = from_gen_start(kGenWindDeg, ahead);
  // 100 m expressed in degrees of latitude. For the longitude it is scaled by the ratio of the two
  // degree lengths, without which the line would not be square to the wind.
  const double along = 100 / metres_per_degree_lat(kGenStartLat);
  const double c = std::cos((kGenWindDeg - 90) * kDegToRad), s = std::sin((kGenWindDeg - 90) * kDegToRad);
  // The port end lies at bearing 130 from the centre, which is to the left when heading 220.
  const StartGeoPoint port{centre.lat + along * c, centre.lon + along * s * metres_per_degree_lat(kGenStartLat) /
                                                                   metres_per_degree_lon(kGenStartLat)};
  const StartGeoPoint starboard{2 * centre.lat - port.lat, 2 * centre.lon - port.lon};
  const auto column = [](const ResidentLog& log, const char* key) { return find_column(log, ColumnKind::core, key); };
  const double t0 = *value_at(*column(*(*fleet)[0], "ts"), 0);
  // Two minutes after boat 0's first sample. With starts 30 s apart, the boats have then sailed
  // for 120, 90 and 60 s, so their distances to the line differ clearly.
  const double gun = t0 + 120'000;
  lay_start_line(session, port, starboard, gun);

  StartWindowRequest request = start_request();
  request.wind_angle_deg = kGenWindDeg;
  auto payload = build_start_window_payload(session, request);
  ASSERT_TRUE(payload) << payload.error().front().message;
  EXPECT_EQ(payload->status, "ready");
  EXPECT_EQ(payload->wind_label, "220°T");
  ASSERT_EQ(payload->rows.size(), 3u);
  const auto& frame_origin = payload->reference->origin;
  // Starts below zero so that the first row passes the rising-distance check even at a distance of
  // 0.
  double previous = -1;
  for (std::size_t k = 0; k < 3; ++k) {
    const StartRankRow& row = payload->rows[k];
    EXPECT_EQ(row.log_id, "boat" + std::to_string(k));
    EXPECT_EQ(row.rank, k + 1);
    EXPECT_EQ(row.distance_basis, "device");
    // Independently: the boat's upwind progress at the gun, from its own samples.
    const ResidentLog& log = *(*fleet)[k];
    // With one sample a second, the row is the number of seconds from this log's own first sample
    // to the gun. A log that begins 30 s after boat 0 is read at row 90.
    const auto row_at_gun = static_cast<std::uint64_t>(std::llround((gun - *value_at(*column(log, "ts"), 0)) / 1000));
    const double lat = *value_at(*column(log, "lat"), row_at_gun), lon = *value_at(*column(log, "lon"), row_at_gun);
    const double east = (lon - frame_origin.lon) * metres_per_degree_lon(frame_origin.lat);
    const double north = (lat - frame_origin.lat) * metres_per_degree_lat(frame_origin.lat);
    // Projects the position on the upwind direction and negates it, so a boat short of the line
    // gets a positive distance. This equals the distance to the line only because the line is
    // square to the wind and the payload's origin is taken to lie on it.
    const double behind = -(east * std::sin(kGenWindDeg * kDegToRad) + north * std::cos(kGenWindDeg * kDegToRad));
    ASSERT_TRUE(row.line_dist_at_gun);
    EXPECT_NEAR(*row.line_dist_at_gun, behind, 1.0) << k;
    EXPECT_GT(*row.line_dist_at_gun, previous);
    previous = *row.line_dist_at_gun;
    // Every boat reaches the line later, each about 30 s after the one ahead.
    ASSERT_TRUE(row.line_time_sec) << k;
    EXPECT_GT(*row.line_time_sec, 0);
    if (k > 0) {
      // All boats sail the same course 30 s apart, so their crossing times must differ by the same
      // lag; 3 s are allowed for sampling and crossing estimates.
      EXPECT_NEAR(*row.line_time_sec - *payload->rows[k - 1].line_time_sec, 30, 3);
    }
  }
  // Ten seconds of path at 1 Hz, both ends included.
  ASSERT_EQ(payload->series.size(), 3u);
  for (const StartSeries& series : payload->series) EXPECT_EQ(series.source_path_point_count, 11u);
  EXPECT_EQ(payload->packed.size(), payload->packed_byte_length);

  // A second build from the same session and request must give the same result, so building may
  // leave nothing behind that changes the next one. The packed bytes are compared separately
  // because the text carries just their length.
  auto again = build_start_window_payload(session, request);
  ASSERT_TRUE(again);
  EXPECT_EQ(json::write_contract_compact(*again), json::write_contract_compact(*payload));
  EXPECT_EQ(again->packed, payload->packed);

  // The video window's race start is this gun with each boat's distance and time to the line.
  VideoWindowRequest video;
  // The video request has its own wind angle and must be given the same one for the two windows to
  // agree.
  video.wind_angle_deg = kGenWindDeg;
  const std::optional<VideoRaceStart> race_start = build_video_race_start(session, video, std::nullopt);
  ASSERT_TRUE(race_start);
  EXPECT_EQ(race_start->start_time_ms, payload->reference->start_time_ms);
  ASSERT_EQ(race_start->hull_distances.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(race_start->hull_distances[k].log_id, payload->rows[k].log_id);
    // Compared exactly, not within a tolerance: both windows must arrive at the same crossing
    // time.
    EXPECT_EQ(race_start->hull_distances[k].time_from_start_sec, payload->rows[k].line_time_sec);
  }
}

// Two boats sailing north at 5 m/s toward an east-west line 100 m north of the origin, with a gun
// at 10 s; b starts 20 m behind a.
std::vector<ResidentLogPtr> north_boats(double lat0) {
  std::vector<ResidentLogPtr> logs;
  for (const auto& [id, start_m] : std::vector<std::pair<std::string, double>>{{"a", 0}, {"b", -20}}) {
    std::vector<StartFixtureSample> samples;
    for (int i = 0; i <= 60; ++i) {
      // At the gun a is 50 m north of the origin and b 30 m. They reach 100 m at 20 s and 24 s,
      // and the last sample is at 60 s. No speed, course or heading is set.
      samples.push_back({1000.0 * i, lat0 + (start_m + 5.0 * i) / metres_per_degree_lat(lat0), 0});
    }
    logs.push_back(start_log(id, samples));
  }
  return logs;
}

// One start with a single thing wrong or unusual, and the outcome expected. When line is false no
// line is laid. A port_lon of 0.001 puts the port end on the starboard end, which is fixed at that
// longitude. The path range is in seconds relative to the gun.
struct BadStartCase {
  const char* name;
  std::optional<double> gun_ms;
  bool line = true;
  double port_lon = -0.001;
  double from_s = -10, to_s = 0;
  bool hide_all = false;
  const char* status;
  const char* message;
  std::size_t rows;
  std::size_t series;
};

TEST(StartWindow, starts_that_cannot_be_shown_say_why) {
  // The logs run from 0 to 60 s, so a gun at 600 s or 1 ms before the first sample finds no
  // position. A path from 100 to 200 s after the gun covers 110 to 210 s and leaves both boats
  // ranked with empty paths. Hidden boats keep their rows but get no series.
  const BadStartCase cases[] = {
      {"no start line", 10'000, false, -0.001, -10, 0, false, "missing_start_reference",
       "A complete Start line and gun time are required.", 0, 0},
      {"no gun time", std::nullopt, true, -0.001, -10, 0, false, "missing_start_reference",
       "A complete Start line and gun time are required.", 0, 0},
      {"one point for a line", 10'000, true, 0.001, -10, 0, false, "invalid_start_line",
       "The selected Start line has no usable length.", 0, 0},
      {"gun after the logs", 600'000, true, -0.001, -10, 0, false, "empty", "No selected boat has sufficient Start data.",
       0, 0},
      {"gun before the logs", -1, true, -0.001, -10, 0, false, "empty", "No selected boat has sufficient Start data.", 0, 0},
      {"path window beyond the logs", 10'000, true, -0.001, 100, 200, false, "ready", "", 2, 2},
      {"every boat hidden", 10'000, true, -0.001, -10, 0, true, "ready", "", 2, 0},
  };
  for (const BadStartCase& c : cases) {
    ResidentSession session = start_session(north_boats(50));
    if (c.line) lay_start_line(session, {50 + 100 / metres_per_degree_lat(50), c.port_lon},
                               {50 + 100 / metres_per_degree_lat(50), 0.001}, c.gun_ms);
    StartWindowRequest request = start_request();
    request.path_from_gun_seconds = c.from_s;
    request.path_to_gun_seconds = c.to_s;
    // Without a line the gun is passed as the fallback, so the line is the one thing missing. With
    // a line there is no fallback, or the "no gun time" case would find a gun after all.
    request.fallback_start_time_ms = c.line ? std::nullopt : c.gun_ms;
    if (c.hide_all) {
      for (const char* id : {"a", "b"}) request.fleet_role_scope.assignments.push_back({id, FleetRole::hidden});
      // An arbitrary revision that the payload must hand back; the other cases expect 0.
      request.fleet_role_scope.revision = 7;
    }
    auto payload = build_start_window_payload(session, request);
    ASSERT_TRUE(payload) << c.name << ": " << payload.error().front().message;
    EXPECT_EQ(payload->status, c.status) << c.name;
    EXPECT_EQ(payload->empty_message, c.message) << c.name;
    EXPECT_EQ(payload->rows.size(), c.rows) << c.name;
    EXPECT_EQ(payload->series.size(), c.series) << c.name;
    EXPECT_EQ(payload->packed.size(), payload->packed_byte_length) << c.name;
    EXPECT_EQ(payload->render_sample_step, 1u) << c.name;
    EXPECT_EQ(payload->wind_label, "0°T") << c.name;
    EXPECT_EQ(payload->fleet_role_revision, c.hide_all ? 7u : 0u) << c.name;
    // The reference is filled in once the line and gun are usable, even if no boat has data; a
    // missing or zero-length line leaves it out.
    const bool shown = std::string(c.status) == "ready" || std::string(c.status) == "empty";
    EXPECT_EQ(payload->reference.has_value(), shown) << c.name;
    // Of these cases, just the path window beyond the logs has series, and its two hold no points.
    for (const StartSeries& series : payload->series) EXPECT_EQ(series.path.point_count, 0u) << c.name;
  }
}

// The line of the rows cases lies 100 m north of latitude 50; the gun is at 10 s.
constexpr double kRowsLat0 = 50;
constexpr double kRowsGunMs = 10'000;
// Declared ahead because the test below calls it before its definition.
void run_rows_case(ResidentSession& session, double wind);

TEST(StartWindow, rows_carry_speed_bias_and_leader_distance) {
  // Both boats sail north at 10 kn on a course of 0 (no heading column) and cross the line 100 m
  // north at 20 s: a in the middle of the line, b a quarter of the way from its port end. Their
  // distance to the leader is logged only from 45 s after the gun on.
  const double speed = 10 * 1852.0 / 3600;
  std::vector<ResidentLogPtr> logs;
  for (const auto& [id, lon] : std::vector<std::pair<std::string, double>>{{"a", 0}, {"b", -0.0005}}) {
    std::vector<StartFixtureSample> samples;
    std::vector<double> dtl;
    for (int i = 0; i <= 90; ++i) {
      // Both boats are exactly on the line at 20 s. At the gun they are ten seconds of sailing,
      // about 51.4 m, short of it.
      const double north = 100 - speed * (20 - i);
      // The heading is left out and stays NaN, so the logs have a course column but no heading
      // column.
      samples.push_back({1000.0 * i, kRowsLat0 + north / metres_per_degree_lat(kRowsLat0), lon, 10, 0});
      // The logged value is the second itself, so an expected value shows which sample was picked.
      dtl.push_back(i >= 55 ? i : std::nan(""));
    }
    logs.push_back(start_log(id, samples, {testing::start_column("dtl", ColumnKind::value, dtl)}));
  }
  // Changes go into a copy that then replaces the entry, which leaves the log built above as it
  // was.
  auto numbered = std::make_shared<ResidentLog>(*logs[0]);
  numbered->metadata.boat_number = 21;
  logs[0] = numbered;
  // The two winds favour opposite ends of the same line: 10 the starboard end, -10 the port end.
  for (const double wind : {10.0, -10.0}) {
    ResidentSession session = start_session(logs);
    run_rows_case(session, wind);
  }
  // A reaching start whose first mark lies 200 m beyond the middle of the line: the bias used is
  // measured from the mark's foot on the line, and VMC towards the mark.
  auto reaching = std::make_shared<ResidentLog>(*logs[0]);
  reaching->metadata.race_type = "WW/LW Reaching Start";
  // The mark is given in local metres. Its x of 0 puts its foot at the middle of the line, and
  // with no manual flag it reads back as not manual.
  reaching->annotations.push_back({"reachStartM1", json::make_object({{"x", 0}, {"y", 200}, {"source", "race"}})});
  logs[0] = reaching;
  ResidentSession session = start_session(logs);
  const double line_lat = kRowsLat0 + 100 / metres_per_degree_lat(kRowsLat0);
  lay_start_line(session, {line_lat, -0.001}, {line_lat, 0.001}, kRowsGunMs);
  auto payload = build_start_window_payload(session, start_request());
  ASSERT_TRUE(payload);
  ASSERT_TRUE(payload->reach_start);
  EXPECT_EQ(payload->reach_start->source, "race");
  EXPECT_FALSE(payload->reach_start->manual);
  for (const StartRankRow& row : payload->rows) {
    const bool a = row.log_id == "a";
    EXPECT_TRUE(row.reach_start);
    // a is level with the foot, so nothing is gained or lost. b is a quarter along the line from
    // the port end and the foot half-way, which leaves a quarter of the length, negative towards
    // port.
    EXPECT_NEAR(*row.bias_used_m, a ? 0 : -0.25 * payload->bias->line_length_m, 0.05) << row.log_id;
    const BoatPoint at = row.gun_point_local;
    // The angle from north to the mark, east first and north second. Since the course is 0, this
    // is also the angle between course and mark: a heads straight for it and keeps all 10 kn, b a
    // little less.
    const double to_mark = std::atan2(0 - at.x, 200 - at.y);
    EXPECT_NEAR(*row.vmc_at_gun, 10 * std::cos(to_mark), 1e-9) << row.log_id;
  }
}

// Builds the payload for one wind and checks both rows. The session must hold the logs of the test
// above; the line is laid here. A failed ASSERT ends this call only, so the other wind is still
// tried.
void run_rows_case(ResidentSession& session, double wind) {
  const double line_lat = kRowsLat0 + 100 / metres_per_degree_lat(kRowsLat0);
  lay_start_line(session, {line_lat, -0.001}, {line_lat, 0.001}, kRowsGunMs);
  StartWindowRequest request = start_request();
  request.wind_angle_deg = wind;
  request.speed_unit = "kmh";
  auto payload = build_start_window_payload(session, request);
  ASSERT_TRUE(payload);
  ASSERT_TRUE(payload->bias);
  const double y = payload->bias->line_bias_distance_m;
  // The size is the same for both winds; the sign tells which end is favoured.
  EXPECT_NEAR(std::fabs(y), payload->bias->line_length_m * std::sin(10 * kDegToRad), 1e-6);
  ASSERT_EQ(payload->rows.size(), 2u);
  for (const StartRankRow& row : payload->rows) {
    const bool a = row.log_id == "a";
    // The boat's place on the line as a fraction from the port end.
    const double along = a ? 0.5 : 0.25;
    EXPECT_EQ(row.distance_basis, "hull") << row.log_id;
    EXPECT_TRUE(row.line_dist_at_gun_cog);
    // Without a heading column there is no distance by heading; the hull is turned to the course
    // instead.
    EXPECT_FALSE(row.line_dist_at_gun_hdg);
    EXPECT_NEAR(*row.line_time_sec, 10, 1) << row.log_id;  // the bow reaches it a little before the device
    // The bias used is the gain over the end that is not favoured, so it is not negative here.
    // With starboard favoured, a gets 0.5 and b 0.25 of it; with port favoured, b is nearer the
    // good end and gets 0.75.
    EXPECT_NEAR(*row.bias_used_m, y >= 0 ? along * y : -y * (1 - along), 0.05) << wind << row.log_id;
    EXPECT_NEAR(*row.sog_at_gun, 18.52, 1e-9);
    // The full 10 kn as km/h, although the wind is 10 degrees off the course; projected on the
    // wind it would be about 18.24.
    EXPECT_NEAR(*row.vmg_at_gun, 18.52, 1e-9);
    EXPECT_FALSE(row.vmc_at_gun);
    // The value at the gun is NaN, so the next finite one serves: 55, logged 45 s after the gun.
    // At 30 s the search ends at the same sample, while at 60 s the sample itself has a value, 70.
    EXPECT_EQ(row.dtl_at0, 55);
    EXPECT_EQ(row.dtl_at0_time_sec, 45);
    EXPECT_EQ(row.dtl_at30s, 55);
    EXPECT_EQ(row.dtl_at30s_time_sec, 45);
    EXPECT_EQ(row.dtl_at60s, 70);
    EXPECT_EQ(row.dtl_at60s_time_sec, 60);
    EXPECT_EQ(row.color_slot, a ? 0u : 1u);
    EXPECT_EQ(row.boat_geometry.cog_hulls.empty(), false);
  }
}

TEST(StartWindow, the_heading_at_the_gun_is_the_heading_column_alone) {
  // One boat sailing north on a course of 0; a "heading" of 30 and other heading-like columns at 90.
  struct Case {
    const char* name;
    // NaN leaves the heading column out of the log altogether.
    double heading;
    std::vector<std::string> others;
    std::optional<double> heading_at_gun;
  };
  const Case cases[] = {
      {"heading", 30, {}, 30.0},
      {"heading beside hdg and hdg_true", 30, {"hdg", "hdg_true"}, 30.0},
      {"hdg and heading_deg only", std::nan(""), {"hdg", "heading_deg"}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::vector<StartFixtureSample> samples;
    for (int i = 0; i <= 40; ++i) {
      samples.push_back({1000.0 * i, kRowsLat0 + 5.0 * i / metres_per_degree_lat(kRowsLat0), 0, 10, 0, c.heading});
    }
    std::vector<ResidentColumn> extra;
    for (const std::string& key : c.others) {
      // The other columns hold 90 throughout, so a heading taken from one of them would show up as
      // 90 instead of 30 or none.
      extra.push_back(testing::start_column(key, ColumnKind::value, std::vector<double>(samples.size(), 90)));
    }
    ResidentSession session = start_session({start_log("a", samples, std::move(extra))});
    const double line_lat = kRowsLat0 + 100 / metres_per_degree_lat(kRowsLat0);
    lay_start_line(session, {line_lat, -0.001}, {line_lat, 0.001}, kRowsGunMs);
    auto payload = build_start_window_payload(session, start_request());
    ASSERT_TRUE(payload) << c.name;
    ASSERT_EQ(payload->rows.size(), 1u) << c.name;
    const StartRankRow& row = payload->rows[0];
    EXPECT_EQ(row.heading_at_gun, c.heading_at_gun) << c.name;
    EXPECT_EQ(row.line_dist_at_gun_hdg.has_value(), c.heading_at_gun.has_value()) << c.name;
    // Holds without a heading too, because the course can turn the hull.
    EXPECT_EQ(row.distance_basis, "hull") << c.name;
  }
}

TEST(StartWindow, boats_that_never_cross_have_no_line_time) {
  // By the last sample a has sailed 300 m and b is at 280 m, far short of the line.
  ResidentSession session = start_session(north_boats(50));
  // The line 1 km ahead: nobody reaches it within the minute of the logs.
  lay_start_line(session, {50 + 1000 / metres_per_degree_lat(50), -0.001}, {50 + 1000 / metres_per_degree_lat(50), 0.001},
                 10'000);
  auto payload = build_start_window_payload(session, start_request());
  ASSERT_TRUE(payload);
  ASSERT_EQ(payload->rows.size(), 2u);
  for (const StartRankRow& row : payload->rows) {
    EXPECT_FALSE(row.line_time_sec) << row.log_id;
    // At the gun a is at 50 m and b at 30 m, which leaves 950 and 970 m.
    EXPECT_NEAR(*row.line_dist_at_gun, row.log_id == "a" ? 950 : 970, 0.5);
  }
  const std::string text = json::write_contract_compact(*payload);
  // A missing time is written as null; its key stays in the text.
  EXPECT_NE(text.find(R"("lineTimeSec":null)"), std::string::npos);
}

TEST(StartWindow, a_rejected_request_returns_every_finding) {
  ResidentSession session = start_session(north_boats(50));
  StartWindowRequest request = start_request();
  request.contract_name = "Start";
  // A second fault in another field: both must be reported, in the order of the checks, and no
  // payload is built.
  request.max_path_points = 0;
  auto payload = build_start_window_payload(session, request);
  ASSERT_FALSE(payload);
  ASSERT_EQ(payload.error().size(), 2u);
  EXPECT_EQ(payload.error()[0].code, "start_window_contract_unsupported");
  EXPECT_EQ(payload.error()[1].code, "start_window_point_budget_invalid");
}

TEST(StartWindow, padded_true_bearing_labels_the_empty_payload_too) {
  StartWindowRequest request = start_request();
  request.wind_angle_deg = 720;
  const struct {
    const char* bearing;
    const char* label;
  } cases[] = {{"true", "0°T"}, {" true ", "0°T"}, {"magnetic", "-"}};
  for (const auto& c : cases) {
    request.bearing_reference = c.bearing;
    // Called directly, so the label is checked without a session or line.
    const StartWindowPayload p =
        build_empty_start_window_payload(request, 3, 4, {}, kStartStatusMissingReference, kStartMissingReferenceMessage, {});
    EXPECT_EQ(p.wind_label, c.label) << c.bearing;
  }
  // No line is laid, so the builder also ends in a payload without a start, which still has to
  // carry the label.
  ResidentSession session = start_session(north_boats(50));
  request.bearing_reference = " true ";
  auto built = build_start_window_payload(session, request);
  ASSERT_TRUE(built);
  EXPECT_EQ(built->wind_label, "0°T");
}

TEST(StartWindow, payload_text_keeps_every_key_in_order) {
  StartWindowRequest request = start_request();
  // 3 and 4 are the model and selection revisions, kept different so that a swap would show in the
  // text.
  const StartWindowPayload empty =
      build_empty_start_window_payload(request, 3, 4, {"sog", "SOG", "SOG", "kn", 1}, kStartStatusMissingReference,
                                       kStartMissingReferenceMessage, {});
  const std::string text = json::write_contract_compact(empty);
  // Compared whole, so a key added, dropped or moved fails the test. Absent objects are written as
  // null, and floating-point numbers keep a decimal (0.0, -10.0) where counts do not.
  EXPECT_EQ(text,
            R"({"contractName":"BrightwakeStartWindowPayload","contractVersion":1,"modelRevision":3,)"
            R"("selectionRevision":4,"fleetRoleRevision":0,"status":"missing_start_reference",)"
            R"("emptyMessage":"A complete Start line and gun time are required.","windAngleDeg":0.0,"windLabel":"0°T",)"
            R"("valueFormatting":{"key":"sog","label":"SOG","abbreviation":"SOG","units":"kn","digits":1},)"
            R"("reference":null,"reachStart":null,"bias":null,"rows":[],"series":[],"packedKind":"start-local-xy-f32",)"
            R"("packedOffsetUnit":"points","packedPointStrideBytes":8,"packedByteLength":0,"pathFromGunSeconds":-10.0,)"
            R"("pathToGunSeconds":0.0,"renderSampleStep":1,"diagnostics":[]})");
  // The value the export carries holds the same record and writes the same keys in the same order.
  EXPECT_EQ(start_window_payload_to_value(empty), *json::parse(text));
  // Comparing text as well as values also fixes the key order of the exported value.
  EXPECT_EQ(json::to_compact(start_window_payload_to_value(empty)), text);

  StartRankRow row;
  row.boat_number = -7;
  // An optional that holds NaN must come out as null, just like vmcAtGun, which was not set.
  row.dtl_at60s = std::nan("");
  const std::string row_text = json::write_contract_compact(row);
  EXPECT_NE(row_text.find(R"("boatNumber":-7)"), std::string::npos);
  EXPECT_NE(row_text.find(R"("dtlAt60s":null)"), std::string::npos);
  EXPECT_NE(row_text.find(R"("vmcAtGun":null)"), std::string::npos);
}

}  // namespace
}  // namespace bw::core
