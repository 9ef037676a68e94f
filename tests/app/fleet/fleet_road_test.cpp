// A fleet's files walked from the import to the windows, where one step's output is the next one's
// input: the boats' names, the speeds in the requested unit, the polar targets, the heading at the
// gun, the analysis control answer and the guns a VKX recording brings.
#include <gtest/gtest.h>

#include "../../../brightwake-core/tests/imports/vkx/vkx_test_support.h"
#include "fleet_road_fixture.h"

namespace bw::app::testing {
namespace {

// Drives small recordings through the import, library and session commands and checks what the
// windows answer. Each test builds its own FleetRoad, so no log, line or gun carries over from one
// test to another. Import must come before attach, because attach saves the packed log found in
// the import's answer, and attach must come before the window requests, which read the session.
// Tests that need a start line or a gun also apply a lines request before asking. Packed answers
// are opened by their magic and JSON answers are parsed directly, then both are checked by path,
// where a missing member reads as null and fails the comparison.
constexpr double kGunMs = kFleetT0Ms + 60'000;

// Writes one manual observation as JSON text. A null `side` leaves out the side and the position
// together, so the coordinates passed for a start signal are ignored. std::to_string prints
// doubles in fixed notation with six decimals: the timestamp never takes an exponent, and a
// coordinate keeps a resolution of about 0.1 m. The strings are not escaped, so callers must pass
// plain text.
std::string observation(const char* id, const char* kind, const char* side, double ts, double lat, double lon) {
  std::string o = std::string(R"({"contractName":"BrightwakeLineObservation","contractVersion":1,"id":")") + id +
                  R"(","kind":")" + kind + R"(","tsMs":)" + std::to_string(ts) + R"(,"provider":"manual","sourceMode":"manual")";
  if (side != nullptr) o += std::string(R"(,"side":")") + side + R"(","lat":)" + std::to_string(lat) + R"(,"lon":)" + std::to_string(lon);
  return o + "}";
}

// A start line square to the course through the fleet's origin, and the gun a minute in.
std::string start_line_request() {
  // Port is the western end, as seen from a boat heading north. A degree of longitude is about
  // 88.9 km at this latitude, so 0.002 degrees puts each end about 178 m from the origin and makes
  // the line about 355 m long. The three ids must differ for the observations to stay distinct.
  return R"({"contractName":"BrightwakeLinesRequest","contractVersion":1,"action":"project","contextId":"page:fleet","observations":[)" +
         observation("11111111-1111-4111-8111-111111111111", "start_line_end", "port", kGunMs, kFleetLat, kFleetLon - 0.002) + "," +
         observation("22222222-2222-4222-8222-222222222222", "start_line_end", "starboard", kGunMs, kFleetLat, kFleetLon + 0.002) + "," +
         observation("33333333-3333-4333-8333-333333333333", "start_signal", nullptr, kGunMs, 0, 0) + "]}";
}

// Follows the team name from the import's metadata to the table rows, then checks which source
// wins when two disagree. In the last import both the file name and the column say AUS, so GBR can
// only have come from the patch.
TEST(FleetRoad, a_sailgp_file_named_without_its_team_takes_the_team_of_its_boat_column) {
  FleetRoad road;
  for (const char* team : {"AUS", "NZL"}) {
    const std::string name = std::string("data_") + team + ".csv";
    const json::Value imported = road.import("sailgp-csv", name, sailgp_csv({.team = team}));
    EXPECT_EQ(text_at(imported, "meta/teamName"), "\"" + std::string(team) + "\"");
    EXPECT_EQ(text_at(imported, "meta/boatNumberSource"), R"("identity")");
    // The team doubles as the log id, and each log gets its own library entry. AUS is attached
    // before NZL, and the table rows below are expected in that order.
    road.attach(imported, name + ".kf2", team);
  }
  const json::Value table = road.ask("core_session_build_table_window_payload",
                                     R"({"contractName":"BrightwakeTableWindowRequest","contractVersion":2,)"
                                     R"("metricKeys":["sog"],"aggregateMode":"avg"})");
  // The expected values are JSON text, as text_at returns it: team names keep their quotes, while
  // boat numbers are bare because they are numbers and not strings.
  const struct {
    const char* team;
    const char* boat_number;
  } expected[] = {{R"("AUS")", "3"}, {R"("NZL")", "4"}};
  // A table with too few rows fails here without a crash, since a position past the end reads as
  // null.
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const std::string row = "rows/" + std::to_string(i);
    EXPECT_EQ(text_at(table, row + "/teamName"), expected[i].team) << json::to_compact(table);
    EXPECT_EQ(text_at(table, row + "/boatNumber"), expected[i].boat_number);
  }
  // A team the metadata patch names stands over the BOAT column.
  const Reply patched = road.call(
      "parse_import_source_native",
      json::make_object({{"request", json::make_object({{"providerId", "sailgp-csv"},
                                                        {"fileName", "data_AUS.csv"},
                                                        {"metadataPatch", json::make_object({{"teamName", "GBR"}})},
                                                        {"bytes", packed_byte_argument(sailgp_csv({.team = "AUS"}))}})}}));
  EXPECT_EQ(text_at(json::parse_arguments(patched.text()).value(), "meta/teamName"), R"("GBR")");
}

// The boat sails at a steady 40 km/h, which is about 21.6 knots. A window that forgets to convert
// would show 21.6 and one that converts twice about 74, both far outside the 0.01 tolerance.
TEST(FleetRoad, every_window_shows_a_speed_in_the_requested_unit) {
  // The README's session has no value registry rows: sog is known to be knots only by its key.
  FleetRoad road;
  road.attach(road.import("sailgp-csv", "data_AUS.csv", sailgp_csv({.team = "AUS", .speed_kmh = 40})), "aus.kf2", "aus");
  // One row per window. Because the speed never changes, the average, the median, the maximum and
  // the first palette tick can all be held against the same 40. The boat window's `avgSogKn` keeps
  // its name but is expected to carry the requested unit. To cover another window, add a row with
  // the paths of its unit and, if it has one, of a speed.
  const struct Window {
    const char* command;
    std::string request;
    const char* magic;  // a packed envelope, or null for a JSON answer
    const char* units;
    const char* value;  // a speed of the boat's in the requested unit, or null
  } windows[] = {
      {"core_session_build_table_window_payload",
       R"({"contractName":"BrightwakeTableWindowRequest","contractVersion":2,"metricKeys":["sog"],"aggregateMode":"avg","speedUnit":"kmh"})",
       nullptr, "columns/0/units", "rows/0/values/0/value"},
      {"core_session_build_boxplot_window_payload",
       R"({"contractName":"BrightwakeBoxplotWindowRequest","contractVersion":1,"metricKeys":["sog"],"speedUnit":"kmh"})", nullptr,
       "metrics/0/units", "rows/0/metrics/0/median"},
      {"core_session_build_distribution_window_payload",
       R"({"contractName":"BrightwakeDistributionWindowRequest","contractVersion":2,"metricKey":"sog","speedUnit":"kmh","resolutionMode":"auto"})",
       nullptr, "metric/units", nullptr},
      {"core_session_build_segments_window_payload",
       R"({"contractName":"BrightwakeSegmentsWindowRequest","contractVersion":1,"mode":"max","metricKey":"sog","speedUnit":"kmh",)"
       R"("durationSeconds":[10],"sort":{"kind":"duration","durationMs":10000,"direction":"desc"}})",
       nullptr, "metric/units", nullptr},
      {"core_session_build_race_window_payload",
       R"({"contractName":"BrightwakeRaceWindowRequest","contractVersion":2,"metricKeys":["sog"],"speedUnit":"kmh"})", nullptr,
       "sections/0/rows/4/unit", "sections/0/rows/4/cells/0/value"},
      {"core_session_build_boat_window_payload",
       R"({"contractName":"BrightwakeBoatWindowRequest","contractVersion":1,"windAngleDeg":0,"speedUnit":"kmh"})", nullptr,
       "speedUnits", "rows/0/avgSogKn"},
      {"core_session_prepare_graph_window_payload_packed",
       R"({"contractName":"BrightwakeGraphWindowRequest","contractVersion":1,"metricKeys":["sog"],"speedUnit":"kmh"})", "BWGRW001",
       "panes/0/units", nullptr},
      {"core_session_prepare_xy_window_payload_packed",
       R"({"contractName":"BrightwakeXyWindowRequest","contractVersion":2,"xMetricKey":"sog","yMetricKey":"cog","speedUnit":"kmh"})",
       "BWXYW002", "xAxis/units", "overallStats/xMax"},
      {"core_session_prepare_polar_window_payload_packed",
       R"({"contractName":"BrightwakePolarWindowRequest","contractVersion":2,"windAngleDeg":0,"speedUnit":"kmh"})", "BWPOL001",
       "speedUnits", nullptr},
      {"core_session_prepare_track_window_payload_packed",
       R"({"contractName":"BrightwakeTrackWindowRequest","contractVersion":4,"generation":1,"sourceRangeScope":"filtered",)"
       R"("viewport":{"widthPx":800,"heightPx":600},"valueMetricKey":"sog","colorMetricKey":"sog","speedUnit":"kmh"})",
       "BWTRW002", "colorFormatting/units", "colorFormatting/paletteTicks/0/value"},
      {"core_session_prepare_start_window_payload_packed",
       R"({"contractName":"BrightwakeStartWindowRequest","contractVersion":1,"windAngleDeg":0,"valueMetricKey":"sog","speedUnit":"kmh"})",
       "BWSTA001", "valueFormatting/units", nullptr},
  };
  // Gives the session a line and a gun before the loop reaches the start window. It asserts,
  // because going on without them would only add misleading failures.
  ASSERT_EQ(road.call("core_session_apply_lines_request", FleetRoad::request(start_line_request())).form(), Reply::Form::json);
  for (const Window& w : windows) {
    SCOPED_TRACE(w.command);
    const Reply reply = road.call(w.command, FleetRoad::request(w.request));
    // The magic also selects the decoder: with one, the record is cut out of the packed envelope,
    // and without one the reply itself is read as JSON.
    const json::Value answer = w.magic != nullptr ? envelope_record(reply, w.magic) : session_answer(reply);
    EXPECT_EQ(text_at(answer, w.units), R"("km/h")") << json::to_compact(answer).substr(0, 3000);
    if (w.value != nullptr) {
      EXPECT_NEAR(number_at(answer, w.value), 40.0, 0.01);
    }
  }
  // The values window lists the key with the unit it is shown in.
  const json::Value values = road.ask("core_session_build_values_window_payload",
                                      R"({"contractName":"BrightwakeValuesWindowRequest","contractVersion":3,"speedUnit":"kmh"})");
  // Without this flag a values window that left out sog altogether would pass, as the loop would
  // find nothing to compare.
  bool listed = false;
  const json::Value rows = at(values, "rows");
  ASSERT_TRUE(rows.is_array()) << json::to_compact(values);
  for (const json::Value& row : rows.as_array()) {
    if (at(row, "key") != json::Value("sog")) continue;
    listed = true;
    EXPECT_EQ(text_at(row, "units"), R"("km/h")");
  }
  EXPECT_TRUE(listed) << json::to_compact(values);
}

TEST(FleetRoad, the_polar_draws_target_dots_from_the_sailgp_wind_channel) {
  FleetRoad road;
  road.attach(road.import("sailgp-csv", "data_AUS.csv", sailgp_csv({.team = "AUS"})), "aus.kf2", "aus");
  const json::Value polar = envelope_record(
      road.call("core_session_prepare_polar_window_payload_packed",
                FleetRoad::request(R"({"contractName":"BrightwakePolarWindowRequest","contractVersion":2,"windAngleDeg":0,)"
                                   R"("targetDotsEnabled":true})")),
      "BWPOL001");
  EXPECT_EQ(text_at(polar, "series/0/targetStatus"), R"("loaded")") << json::to_compact(polar).substr(0, 3000);
  EXPECT_EQ(text_at(polar, "skippedTargetTwsPoints"), "0");
  // With one boat attached, the total must equal that boat's own count. Two missing members would
  // also compare equal, as null and null, so the next check requires a real number above zero.
  EXPECT_EQ(text_at(polar, "targetPointCount"), text_at(polar, "series/0/pointCount"));
  EXPECT_GT(number_at(polar, "targetPointCount"), 0);
}

// The boat starts 1000 m south and makes about 11 m/s, so at the gun it is still some 338 m short
// of the line. It crosses after about 91 s, 123 m east of the origin and so inside the starboard
// end.
TEST(FleetRoad, the_start_window_reads_the_heading_column_and_not_heading_deg) {
  FleetRoad road;
  // Heading 10 degrees recorded as "heading_deg", course over ground 7: the window reads "heading"
  // alone, so the hull is turned to the course.
  road.attach(road.import("sailgp-csv", "data_AUS.csv",
                          sailgp_csv({.team = "AUS", .heading_deg = 10, .cog_deg = 7, .start_north_m = -1000})),
              "aus.kf2", "aus");
  ASSERT_EQ(road.call("core_session_apply_lines_request", FleetRoad::request(start_line_request())).form(), Reply::Form::json);
  const json::Value start = envelope_record(
      road.call("core_session_prepare_start_window_payload_packed",
                FleetRoad::request(R"({"contractName":"BrightwakeStartWindowRequest","contractVersion":1,"windAngleDeg":0})")),
      "BWSTA001");
  // Reading "heading_deg" would give 10 here. The 3 degrees between heading and course let the
  // checks tell which one the window used.
  EXPECT_EQ(text_at(start, "rows/0/headingAtGun"), "null") << json::to_compact(start).substr(0, 3000);
  EXPECT_EQ(text_at(start, "rows/0/lineDistAtGunHdg"), "null");
  EXPECT_EQ(text_at(start, "rows/0/distanceBasis"), "\"hull\"");
  EXPECT_NEAR(number_at(start, "rows/0/cogAtGun"), 7.0, 1e-6);
}

TEST(FleetRoad, the_analysis_control_answer_carries_the_cross_log_result) {
  FleetRoad road;
  // The boats differ only in name and in a 60 m gap, about 5.4 s at their common speed.
  for (const auto& [team, behind_m] : {std::pair{"AUS", -100.0}, std::pair{"NZL", -160.0}}) {
    const std::string name = std::string("data_") + team + ".csv";
    road.attach(road.import("sailgp-csv", name, sailgp_csv({.team = team, .start_north_m = behind_m})), name + ".kf2", team);
  }
  const json::Value answer = road.ask(
      "core_session_apply_analysis_control_intent",
      R"({"contractName":"BrightwakeAnalysisControlIntent","contractVersion":1,"reason":"fleet","fromTsMs":null,"toTsMs":null,)"
      R"("windDeg":0,"commitWind":true,"recomputeCrossLog":true})");
  const json::Value cross_log = at(answer, "crossLogResult");
  ASSERT_TRUE(cross_log.is_object()) << json::to_compact(answer).substr(0, 3000);
  EXPECT_EQ(text_at(cross_log, "contractName"), R"("BrightwakeCrossLogRecomputeResult")");
  // Active ids and outputs are both read in the order of attachment, so output 1 has to be NZL.
  EXPECT_EQ(text_at(cross_log, "activeLogIds"), R"(["AUS","NZL"])");
  EXPECT_EQ(text_at(cross_log, "outputs/1/logId"), R"("NZL")");
  EXPECT_EQ(text_at(cross_log, "mode"), R"("non_race")");
  EXPECT_EQ(text_at(answer, "operations/1"), R"("cross-log:non_race")");
}

TEST(FleetRoad, the_guns_of_a_vkx_recording_reach_the_race_cut_through_the_lines_request) {
  // A boat sailing north at about 1 m/s for ten minutes; the race timer starts at 2:00 and ends at
  // 8:20, and no line-end units were pinging (no RaceSense marks).
  using core::test::kVkxT0;
  core::test::VkxWriter w;
  const std::int64_t gun = kVkxT0 + 120'000;
  w.timer(gun, 3).timer(kVkxT0 + 500'000, 4);
  // The latitude grows by 0.00001 degrees a second, about 1.1 m. The boat is at 45.0022 at the gun
  // and reaches the finish latitude 45.005 after 400 s, before the timer ends at 500 s. Its
  // longitude 9.001 is the middle of the finish line.
  for (int i = 0; i < 600; ++i) w.position(kVkxT0 + 1000 * i, 45.001 + 0.00001 * i, 9.001, 1.1f, 0.0f);
  FleetRoad road;
  const json::Value imported =
      road.import("vkx", "Team-4.vkx", std::string_view(reinterpret_cast<const char*>(w.bytes.data()), w.bytes.size()));
  EXPECT_EQ(text_at(imported, "meta/vkxStartEvents/events/0/ts"), std::to_string(gun));
  road.attach(imported, "team-4.kf2", "boat");

  // The same plan is sent before and after the lines requests, so only the session's observations
  // can change its answer. The slider starts 20 s after the gun on purpose: a cut that merely
  // copied the slider would miss the expected start. With no prestart minutes, the cut begins at
  // the gun itself.
  const std::string plan =
      R"({"contractName":"BrightwakeRaceCutPlanRequest","contractVersion":1,"startSource":"event","prestartMinutes":0,)"
      R"("finishMethod":"finish_line","lineMode":"next","finishLine":{"port":{"lat":45.005,"lon":9.0},"stbd":{"lat":45.005,"lon":9.002}},)"
      R"("sliderStartTs":)" + std::to_string(gun + 20'000) + R"(,"sliderEndTs":)" + std::to_string(kVkxT0 + 590'000) + "}";
  // The plan reads the session's line observations, which the saved log's start events are not yet.
  const Reply before = road.call("core_session_plan_race_cut", FleetRoad::request(plan));
  EXPECT_NE(before.text().find("No Start event is within the configured snap window"), std::string::npos) << before.text();

  // The page's two lines requests: the open logs' imported observations, then a projection with them.
  const json::Value extracted = road.ask(
      "core_session_apply_lines_request",
      R"({"contractName":"BrightwakeLinesRequest","contractVersion":1,"action":"extract_imported","contextId":"page:day"})");
  const json::Value upserts = at(extracted, "upserts");
  ASSERT_TRUE(upserts.is_array()) << json::to_compact(extracted);
  // Exactly one observation is expected: the timer's end must not become a second gun, and there
  // are no line ends to extract.
  ASSERT_EQ(upserts.as_array().size(), 1u) << json::to_compact(upserts);
  EXPECT_EQ(text_at(upserts, "0/kind"), R"("start_signal")");
  // The extracted observations are passed back unchanged and under the same context id. Extraction
  // alone only returns them; this projection is what makes them available to the plan.
  const std::string project =
      R"({"contractName":"BrightwakeLinesRequest","contractVersion":1,"action":"project","contextId":"page:day","observations":)" +
      json::to_compact(upserts) + "}";
  ASSERT_EQ(road.call("core_session_apply_lines_request", FleetRoad::request(project)).form(), Reply::Form::json);

  const json::Value cut = road.ask("core_session_plan_race_cut", plan);
  // Equality is exact, so a start moved to the slider or to a neighbouring one-second sample
  // fails.
  EXPECT_EQ(number_at(cut, "perLog/0/startTs"), static_cast<double>(gun)) << json::to_compact(cut).substr(0, 3000);
  EXPECT_EQ(number_at(cut, "nearestStartEventTs"), static_cast<double>(gun));
}

}  // namespace
}  // namespace bw::app::testing
