// The compass window: request checks, the notes on wind and missing data, the row filters, and the
// steady runs of a generated track on both boards with the heading offset they share.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "brightwake/core/windows/compass/compass_window.h"
#include "brightwake/json/reader.h"
#include "session/session_fixtures.h"
#include "wind/generated_track.h"

namespace bw::core {
namespace {

using testing::resident_column;

// Fills in just the contract name, the version and the log id. The other fields keep the struct's
// own defaults, which the reading test below pins (whole-log, all, 4 kn, 12000 points, no wind
// angle), so a test sets only the field it is about. The default id matches the log that
// compass_session opens.
CompassWindowRequest compass_request(std::string log_id = "boat") {
  CompassWindowRequest r;
  r.contract_name = std::string(kCompassWindowRequestContract);
  r.contract_version = kCompassWindowRequestVersion;
  r.log_id = std::move(log_id);
  return r;
}

// Parallel columns with one entry per row, so all four need the same length. The log takes its
// length from ts, which is in milliseconds.
struct CompassTrack {
  std::vector<double> ts, sog, cog, heading;
};

// A session of one log "boat" with the track's columns; the heading under `heading_key` when given.
ResidentSession compass_session(const CompassTrack& t, std::string heading_key = "hdg_true") {
  auto log = std::make_shared<ResidentLog>();
  log->log_id = "boat";
  log->metadata.log_name = "Generated";
  log->length = t.ts.size();
  log->columns.push_back(resident_column("ts", ColumnKind::core, TypedColumn(t.ts)));
  log->columns.push_back(resident_column("sog", ColumnKind::value, TypedColumn(t.sog)));
  log->columns.push_back(resident_column("cog", ColumnKind::value, TypedColumn(t.cog)));
  // An empty key leaves the heading column out altogether, which is how a test gets a log with no
  // heading channel.
  if (!heading_key.empty()) log->columns.push_back(resident_column(heading_key, ColumnKind::value, TypedColumn(t.heading)));
  // The index is built from the columns, so this comes after the last push_back; a column added
  // later would not be in it.
  rebuild_column_index(*log);
  ResidentSession session;
  // The handle is set before the commit because the move leaves `log` empty. The commit gets the
  // cursor plus one, so the next log would not reuse this handle.
  log->handle = session.handle_cursor;
  commit_resident_log(session, std::move(log), session.handle_cursor + 1);
  return session;
}

// A steady straight line at 1 Hz: course 262 (42 degrees off a wind from 220), 6.5 kn, heading 3 off.
CompassTrack steady_track(std::size_t rows) {
  CompassTrack t;
  // Rows are 1000 ms apart, so n rows span n - 1 seconds: 40 rows cover 39 s. The constant course
  // and heading make the expected figures exact, 262 - 220 = 42 and 265 - 262 = 3.
  for (std::size_t i = 0; i < rows; ++i) {
    t.ts.push_back(1.75e12 + 1000.0 * static_cast<double>(i));
    t.sog.push_back(6.5);
    t.cog.push_back(262);
    t.heading.push_back(265);
  }
  return t;
}

TEST(CompassWindowRequest, the_first_failed_check_refuses_the_request) {
  // Each case changes a fresh valid request, so no case sees another's edits. A passed check has
  // no message and reads as "", which is what the last case expects.
  const auto refusal = [](auto change) {
    CompassWindowRequest r = compass_request();
    change(r);
    return check_compass_window_request(r).value_or("");
  };
  // The first case breaks the version, the log id and maxPoints at once, and only the version's
  // message may come back: that pins the order of the checks. The limits themselves pass, 100
  // knots and 60000 points, while 100.5 and 60001 fail. NaN has its own case because it compares
  // false with both limits, so a plain test for "below 0 or above 100" would let it by.
  const struct {
    std::string expected;
    std::function<void(CompassWindowRequest&)> change;
  } cases[] = {
      {"Compass request must use BrightwakeCompassWindowRequest/v1",
       [](CompassWindowRequest& r) { r.contract_version = 2; r.log_id = " "; r.max_points = 0; }},
      {"Compass logId is required", [](CompassWindowRequest& r) { r.log_id = " \t"; }},
      {"Compass rangeScope must be whole-log or current-selection", [](CompassWindowRequest& r) { r.range_scope = "Whole-log"; }},
      {"Compass sailingMode must be all, upwind or downwind", [](CompassWindowRequest& r) { r.sailing_mode = "reach"; }},
      {"Compass minimumSpeedKn must be between 0 and 100 knots", [](CompassWindowRequest& r) { r.minimum_speed_kn = 100.5; }},
      {"Compass minimumSpeedKn must be between 0 and 100 knots", [](CompassWindowRequest& r) { r.minimum_speed_kn = NAN; }},
      {"Compass windAngleDeg must be finite", [](CompassWindowRequest& r) { r.wind_angle_deg = INFINITY; }},
      {"Compass maxPoints must be between 1 and 60000", [](CompassWindowRequest& r) { r.max_points = 0; }},
      {"Compass maxPoints must be between 1 and 60000", [](CompassWindowRequest& r) { r.max_points = 60001; }},
      {"", [](CompassWindowRequest& r) { r.max_points = 60000; r.minimum_speed_kn = 100; }},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.change), c.expected);

  ResidentSession session = compass_session(steady_track(3));
  // "boat " is not blank, so it passes the request check, but it does not match the open log
  // "boat": ids are compared without trimming.
  auto missing = build_compass_window_payload(session, compass_request("boat "));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Compass log is not open");

  // The array form is read by position. Three elements give the name, version and log id, and the
  // fields after them fall back to their defaults.
  auto read = deserialize_compass_window_request(R"(["BrightwakeCompassWindowRequest",1,"boat"])");
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->range_scope, "whole-log");
  EXPECT_EQ(read->sailing_mode, "all");
  EXPECT_EQ(read->minimum_speed_kn, 4.0);
  EXPECT_EQ(read->max_points, 12000u);
  EXPECT_FALSE(read->wind_angle_deg);
  // In the object form an explicit null for the wind angle reads the same as leaving it out.
  read = deserialize_compass_window_request(
      R"({"contractName":"BrightwakeCompassWindowRequest","contractVersion":1,"logId":"b","windAngleDeg":null,"windIndependent":true})");
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_FALSE(read->wind_angle_deg);
  EXPECT_EQ(read->wind_independent, true);
  // Two elements stop short of the log id, which has no default, so the read fails instead of
  // giving an empty id.
  const auto short_array = deserialize_compass_window_request(R"(["BrightwakeCompassWindowRequest",1])");
  ASSERT_FALSE(short_array.ok());
  EXPECT_NE(short_array.error().find("invalid length 2, expected struct CompassWindowRequest with 11 elements"),
            std::string::npos)
      << short_array.error();
  // A fractional count is refused while reading, not cut down to 2.
  EXPECT_FALSE(deserialize_compass_window_request(
                   R"({"contractName":"BrightwakeCompassWindowRequest","contractVersion":1,"logId":"b","maxPoints":2.5})")
                   .ok());
}

TEST(CompassWindowPayload, the_wind_notes_say_what_the_wind_can_vouch_for) {
  ResidentSession session = compass_session(steady_track(40));
  const std::string n1 = "Wind derived from heading cannot independently support a tack-symmetry assessment.";
  const std::string n2 = "The configured wind direction sets sailing angles; it is not independent compass corroboration.";
  // The two notes are decided separately. n1 appears when the wind is declared not independent, or
  // when its source is heading-derived, which overrides a claim of independence. n2 appears when
  // no source is named, and an empty string counts as none; the effective source is then the
  // lower-case "configured". A request that names "Configured" itself keeps its spelling and does
  // not draw n2.
  const struct {
    std::optional<std::string> source;
    std::optional<bool> independent;
    std::string effective;
    bool says_independent;
    bool n1;
    bool n2;
  } cases[] = {
      {std::nullopt, std::nullopt, "configured", false, false, true},
      {std::nullopt, true, "configured", true, false, true},
      {std::nullopt, false, "configured", false, true, true},
      {"Heading-derived", true, "Heading-derived", false, true, false},
      {"Configured", std::nullopt, "Configured", false, false, false},
      {"", std::nullopt, "configured", false, false, true},
  };
  for (const auto& c : cases) {
    CompassWindowRequest r = compass_request();
    // A full turn too many: 580 - 360 = 220, so the payload must report the angle brought back
    // into the circle.
    r.wind_angle_deg = 580;
    r.wind_source = c.source;
    r.wind_independent = c.independent;
    auto p = build_compass_window_payload(session, r);
    ASSERT_TRUE(p.ok()) << p.error();
    EXPECT_EQ(p->wind_source, c.effective);
    EXPECT_EQ(p->wind_independent, c.says_independent) << c.effective;
    const auto has = [&](const std::string& note) {
      return std::find(p->reasons.begin(), p->reasons.end(), note) != p->reasons.end();
    };
    EXPECT_EQ(has(n1), c.n1) << c.effective;
    EXPECT_EQ(has(n2), c.n2) << c.effective;
    EXPECT_EQ(*p->wind_angle_deg, 220.0);
    // rfind from position 0 is a prefix test: the general caveat closes the list whatever notes
    // come before it.
    EXPECT_EQ(p->reasons.back().rfind("Leeway, current", 0), 0u);
  }
}

TEST(CompassWindowPayload, missing_channels_leave_an_empty_assessment_with_its_notes) {
  CompassTrack t = steady_track(40);
  ResidentSession no_heading = compass_session(t, "");
  auto p = build_compass_window_payload(no_heading, compass_request());
  ASSERT_TRUE(p.ok());
  EXPECT_FALSE(p->heading_key);
  // Comparing the whole list pins the order of the notes as well as their text: heading, wind,
  // then the general caveat.
  EXPECT_EQ(p->reasons, (std::vector<std::string>{
                            "An independently recorded heading channel is required.",
                            "Usable wind direction is unavailable; compass sectors remain useful, but sailing polar and "
                            "tack symmetry need wind.",
                            "Leeway, current, heading-dependent deviation and sensor timing can produce similar "
                            "patterns. Thresholds are diagnostic heuristics, not calibration accuracy."}));
  EXPECT_EQ(p->assessment, "insufficient_evidence");
  EXPECT_EQ(p->assessment_text, "Insufficient evidence");
  // The sectors are present even with no samples, so a reader of the payload can count on twelve
  // entries.
  EXPECT_EQ(p->sectors.size(), 12u);
  EXPECT_TRUE(p->points.empty());
  // With no points to scale from, the chart falls back to a 2 kn top with a single ring on it.
  EXPECT_EQ(p->chart_preparation.top_scale_kn, 2.0);
  EXPECT_EQ(p->chart_preparation.ring_values_kn, (std::vector<double>{2}));

  // A heading key naming the course is refused like the course itself.
  CompassWindowRequest r = compass_request();
  r.heading_key = "COG";
  p = build_compass_window_payload(no_heading, r);
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->reasons.front(), "An independently recorded heading channel is required.");

  // An unknown heading reference: every sample fails conversion, one warning for the lot.
  ResidentSession unknown = compass_session(t, "heading_deg_x");
  r = compass_request();
  r.heading_key = "heading_deg_x";
  r.wind_angle_deg = 220;
  p = build_compass_window_payload(unknown, r);
  ASSERT_TRUE(p.ok());
  // The key is still reported although none of its samples could be used. The single diagnostic
  // carries no count; the note does, and its 40 is every row of the track.
  EXPECT_EQ(p->heading_key, "heading_deg_x");
  ASSERT_EQ(p->diagnostics.size(), 1u);
  EXPECT_EQ(p->diagnostics[0].code, "compass_bearing_conversion_unavailable");
  EXPECT_EQ(p->diagnostics[0].message, "Some compass samples could not be converted to true north");
  EXPECT_EQ(p->diagnostics[0].query_id, "boat");
  EXPECT_NE(std::find(p->reasons.begin(), p->reasons.end(),
                      "40 paired samples lacked a resolved true-north bearing reference or valid declination."),
            p->reasons.end());
}

TEST(CompassWindowPayload, rows_near_maneuvers_slow_rows_and_the_sailing_band_are_left_out) {
  CompassTrack t = steady_track(40);
  ResidentSession session = compass_session(t);
  // The log is edited in place inside the session, so each later build sees the maneuver data as
  // it stands at that moment.
  ResidentLog* log = session.mutable_log_for_handle(session.log_order[0]);
  // A maneuver 15 s after row 0: rows 0 to 30 lie within 15 s of it.
  auto parsed = json::parse(R"({"eventsByType":{"tack":[{"eventTs":1750000015000},{"htwTs":"x"}],"gybe":{}}})");
  ASSERT_TRUE(parsed.ok());
  log->maneuver_data = std::make_shared<const json::Value>(std::move(parsed).value());
  // Only the numeric eventTs yields a time. The entry whose time is a string and the "gybe" group
  // that is an object, not an array, are passed over without an error.
  EXPECT_EQ(collect_maneuver_timestamps(*log), (std::vector<double>{1750000015000}));
  CompassWindowRequest r = compass_request();
  r.wind_angle_deg = 220;
  auto p = build_compass_window_payload(session, r);
  ASSERT_TRUE(p.ok());
  EXPECT_NE(std::find(p->reasons.begin(), p->reasons.end(),
                      "31 samples were excluded within 15 seconds of recorded manoeuvres."),
            p->reasons.end());
  // The same 31 rows count here too: rows dropped for a maneuver are part of the total of excluded
  // rows, not an addition to it.
  EXPECT_NE(std::find(p->reasons.begin(), p->reasons.end(),
                      "31 samples were excluded by missing data, speed or sailing-angle filters."),
            p->reasons.end());

  // Downwind keeps nothing of an upwind course.
  log->maneuver_data.reset();
  r.sailing_mode = "downwind";
  p = build_compass_window_payload(session, r);
  ASSERT_TRUE(p.ok());
  EXPECT_TRUE(p->runs.empty());
  EXPECT_EQ(p->assessment, "insufficient_evidence");
  r.sailing_mode = "upwind";
  // The speed limit is inclusive: at 6.6 the 6.5 kn rows all drop out, and at exactly 6.5 they all
  // stay.
  r.minimum_speed_kn = 6.6;
  p = build_compass_window_payload(session, r);
  ASSERT_TRUE(p.ok());
  EXPECT_TRUE(p->runs.empty());
  r.minimum_speed_kn = 6.5;
  p = build_compass_window_payload(session, r);
  ASSERT_TRUE(p.ok());
  ASSERT_EQ(p->runs.size(), 1u);
  // The tack is the side the wind comes from: 220 lies 42 degrees to the left of course 262, hence
  // port.
  EXPECT_EQ(p->runs[0].tack, "port");
  EXPECT_NEAR(p->runs[0].difference_deg, 3.0, 1e-9);
  EXPECT_NEAR(*p->runs[0].absolute_wind_angle_deg, 42.0, 1e-9);
  EXPECT_EQ(p->assessment, "sector_evidence_only");
  // The window closed at 30 s is the run; the ten rows after it never span a window.
  EXPECT_EQ(p->points.size(), 31u);
  // Thinning to a single point keeps the first row of the run.
  r.max_points = 1;
  p = build_compass_window_payload(session, r);
  ASSERT_TRUE(p.ok());
  ASSERT_EQ(p->points.size(), 1u);
  EXPECT_EQ(p->points[0].timestamp_ms, 1.75e12);
  EXPECT_NEAR(*p->points[0].cog_wind_angle_deg, 42.0, 1e-9);
  // Twelve equal sectors are 30 degrees wide. Course 262 and heading 265 both lie between 240 and
  // 270, which is index 8 counting from 0.
  EXPECT_EQ(p->points[0].sector_index, 8u);
}

TEST(CompassWindowPayload, a_generated_track_has_steady_runs_on_both_boards_and_its_offset_shows) {
  const std::optional<testing::GeneratedTrack> generated = testing::generate_track(1, 1);
  if (!generated) GTEST_SKIP() << "python3 or the log generator is not at hand";
  const struct {
    double offset;
    std::string_view assessment;
  } cases[] = {{0, "no_clear_inconsistency"}, {8, "repeated_asymmetry"}};
  for (const auto& c : cases) {
    CompassTrack t{generated->ts, generated->sog, generated->cog, {}};
    // The remainder keeps the heading within the circle: course 355 with offset 8 gives 723, which
    // becomes 3. Adding 360 first matters for a negative sum, since fmod keeps the sign.
    for (double cog : t.cog) t.heading.push_back(std::fmod(cog + c.offset + 360.0, 360.0));
    ResidentSession session = compass_session(t);
    CompassWindowRequest r = compass_request();
    r.wind_angle_deg = testing::kGeneratorWindDeg;
    r.wind_independent = true;
    auto p = build_compass_window_payload(session, r);
    ASSERT_TRUE(p.ok()) << p.error();
    std::size_t port = 0, starboard = 0;
    for (const CompassRunSummary& run : p->runs) {
      // Runs at 70 degrees or more are left out, as the 42 degrees expected below holds for the
      // upwind boards only. The optional is tested before it is read.
      if (run.absolute_wind_angle_deg && *run.absolute_wind_angle_deg < 70) {
        (run.tack == "port" ? port : starboard) += 1;
        EXPECT_NEAR(*run.absolute_wind_angle_deg, 42.0, 1.0);
        EXPECT_NEAR(run.difference_deg, c.offset, 0.5);
        // A board lasts 90 s and the first 8 s of it turn: a run holds the steady rest.
        EXPECT_GE(run.accepted_seconds, 29.0);
        // 90 s less the 8 s turn is 82 s, so a longer run would have taken in part of a turn.
        EXPECT_LE(run.end_ms - run.start_ms, 82000.0);
      }
    }
    EXPECT_GE(port, 5u);
    EXPECT_GE(starboard, 5u);
    EXPECT_GE(p->matched_pair_count, 3u);
    EXPECT_EQ(p->assessment, c.assessment);
    // The offset is the same on both boards, so it shows up whole as their common component.
    EXPECT_NEAR(*p->symmetry.common_component_deg, c.offset, 0.5);
    // At offset 0 the signs are left to small residues, so the value is compared with itself and
    // only has to exist and not be NaN. At 8 every pair must agree.
    EXPECT_EQ(*p->symmetry.sign_agreement, c.offset > 0 ? 1.0 : *p->symmetry.sign_agreement);
    EXPECT_TRUE(p->wind_independent);
    EXPECT_GT(p->directional_coverage_deg, 0.0);
  }
}

}  // namespace
}  // namespace bw::core
