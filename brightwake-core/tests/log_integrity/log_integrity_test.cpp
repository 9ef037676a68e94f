// The log integrity kernel: each check's thresholds, the merge of adjacent findings, ordering,
// truncation, failed results, the packed entry, and the checks of saved logs built on it.
#include "brightwake/core/log_integrity/log_integrity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "../kf2/kf2_fixtures.h"
#include "brightwake/core/kf2/saved_log_integrity.h"
#include "brightwake/core/kf2_v4/core_integrity.h"
#include "brightwake/core/kf2_v4/file.h"
#include "brightwake/core/kf2_v4/provenance.h"
#include "brightwake/core/kf2_v4/write_policy.h"
#include "brightwake/core/numeric/geodesy.h"
#include "brightwake/core/kf2_v4/writer.h"
#include "brightwake/json/record.h"

namespace bw::core {
namespace {

constexpr double kIntegrityT0 = 1.7e12;  // a plausible clock, 2023-11-14

// A moving track: one point a second, 20 m north per step, SOG and COG agreeing with it.
struct IntegrityTrack {
  // Tests edit these vectors in place before calling analyze(). They must keep equal lengths, or
  // the analysis fails before any check runs.
  std::vector<double> ts, lat, lon;
  std::vector<float> sog, cog;
  LogIntegrityContext context;
  // The sog and cog vectors are always filled, but they reach the analysis only when these flags
  // are set, so a test switches on just the columns it is about.
  bool with_sog = false;
  bool with_cog = false;

  // The numbers have to agree with each other for the track to be free of findings: 0.00018
  // degrees of latitude is about 20 m, and 20 m each second is about 39 knots, the SOG stored
  // below, on a course of 0 because the longitude never changes.
  explicit IntegrityTrack(std::size_t n, double lat0 = 45.0, double lon0 = 7.0) {
    for (std::size_t i = 0; i < n; ++i) {
      ts.push_back(kIntegrityT0 + 1000.0 * static_cast<double>(i));
      lat.push_back(lat0 + 0.00018 * static_cast<double>(i));
      lon.push_back(lon0);
      sog.push_back(39.0f);
      cog.push_back(0.0f);
    }
  }
  // The input is built afresh from the current vectors on each call, so edits made after
  // construction take effect.
  LogIntegrityResult analyze() const {
    LogIntegrityInput in;
    in.timestamp = IntegrityColumn(ts.data(), ts.size());
    in.latitude = IntegrityColumn(lat.data(), lat.size());
    in.longitude = IntegrityColumn(lon.data(), lon.size());
    in.context = context;
    if (with_sog) in.sog = IntegrityColumn(sog.data(), sog.size());
    if (with_cog) in.cog = IntegrityColumn(cog.data(), cog.size());
    return analyze_log_integrity(in);
  }
};

// Keeps the order of the issues, so a comparison with a list checks their order as well as their
// presence.
std::vector<std::string> integrity_codes(const LogIntegrityResult& r) {
  std::vector<std::string> out;
  for (const auto& issue : r.issues) out.push_back(issue.code);
  return out;
}

// Returns the first issue with the code, or null. The pointer leads into the result, so the result
// must outlive it; tests that pass a temporary compare the pointer with null in the same
// expression and keep nothing.
const LogIntegrityIssue* find_issue(const LogIntegrityResult& r, std::string_view code) {
  for (const auto& issue : r.issues) {
    if (issue.code == code) return &issue;
  }
  return nullptr;
}

TEST(LogIntegrity, reports_logs_that_cannot_be_checked) {
  const std::vector<double> three{kIntegrityT0, kIntegrityT0 + 1, kIntegrityT0 + 2}, two{1, 2};
  LogIntegrityInput in;
  // The same values serve as times and latitudes, which does no harm here: the lengths are
  // compared before any value is judged.
  in.timestamp = IntegrityColumn(three.data(), 3);
  in.latitude = IntegrityColumn(three.data(), 3);
  in.longitude = IntegrityColumn(two.data(), 2);
  LogIntegrityResult r = analyze_log_integrity(in);
  EXPECT_TRUE(r.checkFailed);
  EXPECT_EQ(r.failureReason, "core column lengths differ (timestamp=3, latitude=3, longitude=2)");
  // With unequal columns the shortest one gives the number of checked points.
  EXPECT_EQ(r.checkedPoints, 2u);

  r = analyze_log_integrity(LogIntegrityInput{});
  EXPECT_EQ(r.failureReason, "log has no core points");
  EXPECT_EQ(r.checkedPoints, 0u);

  // The count is held in 32 bits, so 4294967296 is clamped to the largest value and does not wrap
  // round to 0.
  const LogIntegrityResult big = log_integrity_failed_result(4294967296ull, "x");
  EXPECT_EQ(big.checkedPoints, 4294967295u);
  // The whole text is compared, which pins the field order, the nulls for an absent cadence and
  // severity, and the empty lists of a failed result.
  EXPECT_EQ(json::write_contract_compact(log_integrity_failed_result(7, "log has no core points")),
            R"({"contractName":"BrightwakeLogIntegrityResult","contractVersion":1,"profile":"tolerant_v1",)"
            R"("profileVersion":1,"checkedPoints":7,"baselineCadenceMs":null,"issueCounts":{},"maxSeverity":null,)"
            R"("issues":[],"omittedIssueCount":0,"checkFailed":true,"failureReason":"log has no core points"})");
}

TEST(LogIntegrity, clean_track_has_no_issues_and_a_baseline_cadence) {
  IntegrityTrack t(200);
  // Both optional columns are on, so the speed and course checks also have data to pass.
  t.with_sog = t.with_cog = true;
  const LogIntegrityResult r = t.analyze();
  EXPECT_FALSE(r.checkFailed);
  EXPECT_TRUE(r.issues.empty()) << json::write_contract_compact(r);
  EXPECT_EQ(r.baselineCadenceMs, 1000.0);
  EXPECT_EQ(r.checkedPoints, 200u);
  EXPECT_FALSE(r.maxSeverity.has_value());
}

TEST(LogIntegrity, judges_the_clock_against_2000_and_now) {
  struct Case {
    double ts;
    std::optional<double> now;
    bool flagged;
  };
  // The lower limit is 946684800000, midnight UTC at the start of 2000, and that value itself
  // passes. The upper limit is one day, 86,400,000 ms, after now, also inclusive. Without a now,
  // or with a negative one, a time 9e10 ms ahead, nearly three years, is not judged.
  const Case cases[] = {
      {946684799999.0, std::nullopt, true}, {946684800000.0, std::nullopt, false},
      {kIntegrityT0 + 9e10, std::nullopt, false},    {kIntegrityT0 + 9e10, -5.0, false},
      {kIntegrityT0 + 9e10, kIntegrityT0, true},              {kIntegrityT0 + 86'400'000.0, kIntegrityT0, false},
  };
  for (const Case& c : cases) {
    IntegrityTrack t(3);
    t.ts[1] = c.ts;
    t.context.nowMs = c.now;
    const LogIntegrityResult r = t.analyze();
    // A shifted middle point can raise other findings too, such as a reversal, so only this code
    // is looked up.
    EXPECT_EQ(find_issue(r, "implausible_clock") != nullptr, c.flagged) << c.ts;
  }

  IntegrityTrack t(30);
  // Rows 10 to 19 get the times 10,000 to 19,000 ms, seconds after the 1970 epoch. Being adjacent,
  // they merge into one finding with a count of 10.
  for (std::size_t i = 10; i < 20; ++i) t.ts[i] = 1000.0 * static_cast<double>(i);  // ten early timestamps
  // The return from 1970 to the normal clock is a huge step, which would otherwise count as a time
  // gap.
  t.context.ignoreLargeTimeGaps = true;
  const LogIntegrityResult r = t.analyze();
  const LogIntegrityIssue* clock = find_issue(r, "implausible_clock");
  ASSERT_NE(clock, nullptr);
  EXPECT_EQ(clock->count, 10u);
  EXPECT_EQ(clock->startIndex, 10u);
  EXPECT_EQ(clock->endIndex, 19u);
  EXPECT_EQ(clock->endTs, 19000.0);
  EXPECT_EQ(clock->evidence.at("timestampMs"), 19000.0);  // the largest magnitude
  EXPECT_EQ(r.maxSeverity, "error");
  EXPECT_EQ(r.issues.front().code, "implausible_clock");  // errors lead
}

TEST(LogIntegrity, recorded_sog_outside_minus_one_to_one_hundred_is_a_glitch) {
  // Both limits are inclusive. The values just outside differ from them by 0.0001, which a float
  // can still tell apart at 100.
  const std::pair<float, bool> cases[] = {{100.0f, false}, {-1.0f, false}, {100.0001f, true}, {-1.0001f, true}};
  for (auto [sog, flagged] : cases) {
    IntegrityTrack t(5);
    t.with_sog = true;
    t.sog[2] = sog;
    EXPECT_EQ(find_issue(t.analyze(), "impossible_recorded_sog") != nullptr, flagged) << sog;
  }
}

TEST(LogIntegrity, counts_positions_at_null_island_and_invalid_rows) {
  struct Case {
    std::size_t points;
    std::uint32_t dropped;
    std::uint32_t source_rows;
    bool null_island;
    bool flagged;
  };
  // Rows dropped earlier and points at exactly 0, 0 are added together before the threshold is
  // applied: 17 dropped plus 3 found make 20, which is flagged, while 16 plus 3 make 19, which is
  // not.
  const Case cases[] = {
      {1000, 0, 0, true, true},         // 3 invalid among 1,000 rows: threshold 3
      {1000, 2, 0, false, false},       // 2 dropped only
      {100, 17, 100000, true, true},    // 20 of 100,000 rows: threshold capped at 20
      {100, 16, 100000, true, false},   // 19
  };
  for (const Case& c : cases) {
    IntegrityTrack t(c.points);
    t.context.invalidCoordinateCount = c.dropped;
    t.context.sourceRowCount = c.source_rows;
    if (c.null_island) {
      // Three separate rows are enough, since this check counts over the whole log and needs no
      // unbroken run.
      for (std::size_t i : {10u, 20u, 30u}) t.lat[i] = t.lon[i] = 0.0;
    }
    const LogIntegrityResult r = t.analyze();
    const LogIntegrityIssue* issue = find_issue(r, "invalid_coordinates_discarded");
    EXPECT_EQ(issue != nullptr, c.flagged) << c.points << " " << c.dropped;
  }
  // Only row 20 counts here. If the near miss in row 10 or the missing latitude in row 30 were
  // counted as well, the total could reach the threshold of 3 for 1,000 rows.
  IntegrityTrack t(1000);
  t.lat[10] = 0.0, t.lon[10] = 0.000001;  // only exactly (0, 0) is invalid
  t.lat[20] = t.lon[20] = 0.0;
  t.lat[30] = NAN;
  EXPECT_EQ(find_issue(t.analyze(), "invalid_coordinates_discarded"), nullptr);
}

TEST(LogIntegrity, impossible_position_speed_needs_a_step_of_at_most_two_minutes) {
  for (auto [step, flagged] : {std::pair{120000.0, true}, std::pair{120001.0, false}}) {
    IntegrityTrack t(4);
    // Only the middle step varies; the steps before and after it stay at one second and cover no
    // distance.
    t.ts = {kIntegrityT0, kIntegrityT0 + 1000, kIntegrityT0 + 1000 + step, kIntegrityT0 + 2000 + step};
    // Ten kilometres in 120 seconds is about 83 m/s, or 162 knots. One millisecond more hardly
    // changes that speed, so the second case passes only because its step is too long to be
    // judged.
    t.lat = {45.0, 45.0, 45.0 + 0.09, 45.0 + 0.09};  // 10 km in one step: > 100 kn over 2 minutes
    t.context.ignoreLargeTimeGaps = true;
    const LogIntegrityResult r = t.analyze();
    const LogIntegrityIssue* issue = find_issue(r, "impossible_position_speed");
    ASSERT_EQ(issue != nullptr, flagged) << step;
    if (issue) {
      // The finding spans the points on both sides of the step, 1 before the jump and 2 after it.
      EXPECT_EQ(issue->startIndex, 1u);
      EXPECT_EQ(issue->endIndex, 2u);
      EXPECT_EQ(issue->evidence.at("deltaMs"), step);
      EXPECT_NEAR(issue->evidence.at("distanceM"), 10007.6, 1.0);
    }
  }
}

// The planar gate evaluated at the signed latitude shrank east-west steps south of the equator,
// so a 520 m jump at 60°S stayed under the 499 m gate and was never measured.
TEST(LogIntegrity, southern_jumps_are_measured_like_northern_ones) {
  for (double lat : {60.0, -60.0}) {
    // 520 m along the parallel on the sphere of the great-circle distance.
    const double step_deg = 520.0 / (111195.08 * std::cos(lat * 0.017453292519943295));
    IntegrityTrack t(3, lat, 7.0);
    t.lat = {lat, lat, lat};
    // At 60 degrees a degree of longitude is about 55.6 km, so 520 m is roughly 0.00935 degrees.
    // Covered in one second, it is far beyond the speed limit once it is measured at all.
    t.lon = {7.0, 7.0 + step_deg, 7.0 + 2 * step_deg};
    const LogIntegrityResult r = t.analyze();
    const LogIntegrityIssue* issue = find_issue(r, "impossible_position_speed");
    ASSERT_NE(issue, nullptr) << lat;
    EXPECT_NEAR(issue->evidence.at("distanceM"), 520.0, 2.0);
  }
  // Mirrored positions must give the same distance, checked once along a parallel and once along a
  // meridian.
  EXPECT_DOUBLE_EQ(integrity_quick_distance_m(-60.0, 7.0, -60.0, 7.01), integrity_quick_distance_m(60.0, 7.0, 60.0, 7.01));
  EXPECT_DOUBLE_EQ(integrity_quick_distance_m(-60.0, 7.0, -60.01, 7.0), integrity_quick_distance_m(60.0, 7.0, 60.01, 7.0));
  // A missing coordinate has to stay visible as NaN; a distance of 0 would look like a boat lying
  // still.
  EXPECT_TRUE(std::isnan(integrity_quick_distance_m(NAN, 7.0, 60.0, 7.0)));
}

TEST(LogIntegrity, frozen_positions_while_sog_says_moving) {
  struct Case {
    int moving_of_five;
    double step_ms;
    bool flagged;
  };
  // Each case sits on a limit. Four moving points of five give the ratio 0.8, which is enough, and
  // three give 0.6. Four steps of 30,000 ms make exactly two minutes, while four of 29,999 ms fall
  // 4 ms short.
  const Case cases[] = {{4, 30000.0, true}, {3, 30000.0, false}, {5, 29999.0, false}};
  for (const Case& c : cases) {
    IntegrityTrack t(5);
    t.with_sog = true;
    for (std::size_t i = 0; i < 5; ++i) {
      t.ts[i] = kIntegrityT0 + c.step_ms * static_cast<double>(i);
      // One millionth of a degree is about 0.11 m, so the last point is some 0.44 m from the
      // first, well inside the 5 m radius.
      t.lat[i] = 45.0 + 1e-6 * static_cast<double>(i);  // within a few decimetres
      t.sog[i] = static_cast<int>(i) < c.moving_of_five ? 6.0f : 0.5f;
    }
    const LogIntegrityResult r = t.analyze();
    const LogIntegrityIssue* issue = find_issue(r, "frozen_gps_while_moving");
    ASSERT_EQ(issue != nullptr, c.flagged) << c.moving_of_five << " " << c.step_ms;
    if (issue) {
      EXPECT_EQ(issue->count, 5u);
      EXPECT_EQ(issue->evidence.at("durationMs"), 120000.0);
      EXPECT_EQ(issue->evidence.at("movingSogRatio"), 0.8);
      EXPECT_EQ(issue->evidence.at("radiusM"), 5.0);
    }
  }
  // The steps are 30,000, 60,001, 30,000 and 30,000 ms. The split leaves stretches of 30 and 60
  // seconds, both short of two minutes, although the position stands still for 150 seconds in all.
  IntegrityTrack t(5);  // a step of 60,001 ms splits the stretch
  t.with_sog = true;
  t.ts = {kIntegrityT0, kIntegrityT0 + 30000, kIntegrityT0 + 90001, kIntegrityT0 + 120001, kIntegrityT0 + 150001};
  t.lat.assign(5, 45.0);
  t.context.ignoreLargeTimeGaps = true;
  EXPECT_EQ(find_issue(t.analyze(), "frozen_gps_while_moving"), nullptr);
}

TEST(LogIntegrity, frozen_stretch_ends_at_the_first_point_beyond_its_radius_at_any_latitude_and_heading) {
  // Five points 30 s apart while SOG says moving: flagged only when the last one stays within the
  // radius of the first (the stretch then lasts the two minutes needed).
  struct Case {
    double lat0, heading_deg, last_m;
    bool flagged;
  };
  // The distances 4.8 and 5.3 m lie on either side of the 5 m radius. When the last point falls
  // outside, the first four points last only 90 seconds and no finding is left.
  const Case cases[] = {{0.0, 0.0, 4.8, true},    {0.0, 0.0, 5.3, false},    {0.0, 90.0, 4.8, true},
                        {0.0, 90.0, 5.3, false},  {45.0, 45.0, 4.8, true},   {45.0, 45.0, 5.3, false},
                        {-60.0, 0.0, 5.3, false}, {-60.0, 90.0, 4.8, true},  {-60.0, 90.0, 5.3, false},
                        {89.9, 0.0, 4.8, true},   {89.9, 0.0, 5.3, false},   {89.9, 135.0, 5.3, false},
                        {33.0, 180.0, 0.0, true}, {33.0, 300.0, 5.3, false}, {71.0, 200.0, 4.8, true}};
  for (const Case& c : cases) {
    // The start is just 0.00001 degrees west of the antimeridian, about 1.1 m at the equator, so
    // eastward tracks cross it. A plain difference of longitudes would then be close to 360
    // degrees.
    IntegrityTrack t(5, c.lat0, 179.99999);
    t.with_sog = true;
    const double heading = c.heading_deg * std::numbers::pi / 180.0;
    for (std::size_t i = 0; i < 5; ++i) {
      // The points are spread evenly: for 4.8 m they lie 0, 1.2, 2.4, 3.6 and 4.8 m from the
      // start.
      const double d = c.last_m * static_cast<double>(i) / 4.0;
      // The heading splits the distance into a northward part by the cosine and an eastward part
      // by the sine. Each is turned into degrees with the scale at the start latitude, which
      // matters near the pole, where a degree of longitude shrinks to about 194 m at 89.9 degrees.
      const double lat = c.lat0 + d * std::cos(heading) / metres_per_degree_lat(std::fabs(c.lat0));
      double lon = 179.99999 + d * std::sin(heading) / metres_per_degree_lon(std::fabs(c.lat0));
      if (lon > 180.0) lon -= 360.0;  // across the antimeridian
      t.ts[i] = kIntegrityT0 + 30000.0 * static_cast<double>(i);
      t.lat[i] = lat;
      t.lon[i] = lon;
      t.sog[i] = 6.0f;
    }
    const LogIntegrityResult r = t.analyze();
    const LogIntegrityIssue* issue = find_issue(r, "frozen_gps_while_moving");
    ASSERT_EQ(issue != nullptr, c.flagged) << c.lat0 << " " << c.heading_deg << " " << c.last_m;
    if (issue) {
      EXPECT_EQ(issue->count, 5u);
    }
  }
}

TEST(LogIntegrity, course_pointing_away_from_the_track_for_a_minute) {
  // With one point a second, 62 points span 61 seconds and 60 points only 59, on either side of
  // the minute needed.
  for (auto [points, flagged] : {std::pair{62u, true}, std::pair{60u, false}}) {
    IntegrityTrack t(points);
    t.with_sog = t.with_cog = true;
    t.cog.assign(points, 180.0f);  // the track runs north
    const LogIntegrityResult r = t.analyze();
    const LogIntegrityIssue* issue = find_issue(r, "sustained_cog_disagreement");
    ASSERT_EQ(issue != nullptr, flagged) << points;
    if (issue) {
      EXPECT_EQ(issue->severity, "review");
      EXPECT_EQ(issue->confidence, "medium");
      EXPECT_EQ(issue->startIndex, 0u);
      // The disagreement holds from the first point to the last, so one finding covers the whole
      // track.
      EXPECT_EQ(issue->endIndex, points - 1);
      EXPECT_NEAR(issue->evidence.at("maximumDifferenceDeg"), 180.0, 1e-6);
    }
  }
}

TEST(LogIntegrity, a_single_fix_that_jumps_away_and_back) {
  IntegrityTrack t(5);
  t.lon[2] = 7.0 + 0.02;  // ~1.5 km east for one fix
  const LogIntegrityResult r = t.analyze();
  const LogIntegrityIssue* jump = find_issue(r, "gps_jump_and_return");
  ASSERT_NE(jump, nullptr);
  // The jump is reported from the good fix before the outlier to the good fix after it, 2,000 ms
  // apart. Those two neighbours lie about 40 m from each other, which is what makes it a return.
  EXPECT_EQ(jump->startIndex, 1u);
  EXPECT_EQ(jump->endIndex, 3u);
  EXPECT_EQ(jump->evidence.at("windowMs"), 2000.0);
  EXPECT_LE(jump->evidence.at("neighborM"), 100.0);
  const LogIntegrityIssue* speed = find_issue(r, "impossible_position_speed");
  ASSERT_NE(speed, nullptr);  // out and back merge into one stretch
  EXPECT_EQ(speed->startIndex, 1u);
  EXPECT_EQ(speed->endIndex, 3u);
  // The count here is of steps, one out and one back, though the stretch holds three points.
  EXPECT_EQ(speed->count, 2u);
}

TEST(LogIntegrity, repeated_and_reversed_timestamps) {
  {
    IntegrityTrack t(10);
    // Points 3 to 7 share one time, which makes a run of five points.
    for (std::size_t i = 3; i < 8; ++i) t.ts[i] = t.ts[3];
    const LogIntegrityResult r = t.analyze();
    const LogIntegrityIssue* run = find_issue(r, "duplicate_timestamps");
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->startIndex, 3u);
    EXPECT_EQ(run->endIndex, 7u);
    EXPECT_EQ(run->evidence.at("consecutivePoints"), 5.0);
  }
  {
    IntegrityTrack t(10);
    // One repeated time is below both the run length and the total needed, so it stays unreported.
    t.ts[5] = t.ts[4];
    EXPECT_EQ(find_issue(t.analyze(), "duplicate_timestamps"), nullptr);
  }
  // Isolated zero steps: the total threshold is max(10, 1% of the points).
  for (auto [points, zeros, flagged] : {std::tuple{100u, 10u, true}, std::tuple{2000u, 19u, false},
                                        std::tuple{2000u, 20u, true}}) {
    IntegrityTrack t(points);
    // Each pair, rows 1 and 2, then 6 and 7, and so on, shares a time. The three normal rows
    // between pairs keep a run from forming, so only the total over the log can raise the finding.
    // For 100 points the floor of 10 applies, for 2,000 points the 1%, which is 20.
    for (std::size_t k = 0; k < zeros; ++k) t.ts[5 * k + 2] = t.ts[5 * k + 1];
    const LogIntegrityResult r = t.analyze();
    const LogIntegrityIssue* total = find_issue(r, "duplicate_timestamps");
    ASSERT_EQ(total != nullptr, flagged) << points << " " << zeros;
    if (total) {
      EXPECT_EQ(total->count, zeros);
      // The total is reported from the first point of the first pair, row 1.
      EXPECT_EQ(total->startIndex, 1u);
      EXPECT_EQ(total->evidence.at("duplicateRatio"), static_cast<double>(zeros) / points);
    }
  }
  // A step back of exactly five seconds is flagged, and one millisecond less is tolerated.
  for (auto [back, flagged] : {std::pair{-5000.0, true}, std::pair{-4999.0, false}}) {
    IntegrityTrack t(5);
    t.ts[3] = t.ts[2] + back;
    // The next point lies ahead of point 2 again, so the track holds a single backward step.
    t.ts[4] = t.ts[2] + 1000;
    const LogIntegrityResult r = t.analyze();
    const LogIntegrityIssue* reversal = find_issue(r, "clock_reversal");
    ASSERT_EQ(reversal != nullptr, flagged) << back;
    if (reversal) {
      EXPECT_EQ(reversal->evidence.at("deltaMs"), back);
    }
  }
}

// Long logs are checked in blocks of rows, and rows that plainly pass are only counted: a finding
// reads the same wherever it falls, at the first rows, on either side of a block edge or at the end.
TEST(LogIntegrity, findings_do_not_depend_on_where_they_fall_in_a_long_log) {
  struct Expected {
    std::string code;
    std::uint32_t start, end, count;
  };
  // The fault is put in at a given row, and the expected findings are worked out from that same
  // row, so one description serves all positions. Lambdas without captures convert to these plain
  // function pointers.
  struct Fault {
    std::string name;
    void (*apply)(IntegrityTrack&, std::size_t);
    std::vector<Expected> (*expected)(std::uint32_t);
  };
  const Fault faults[] = {
      {"jump and return", [](IntegrityTrack& t, std::size_t j) { t.lon[j] += 0.02; },
       [](std::uint32_t j) {
         return std::vector<Expected>{{"impossible_position_speed", j - 1, j + 1, 2},
                                      {"gps_jump_and_return", j - 1, j + 1, 1}};
       }},
      {"clock reversal", [](IntegrityTrack& t, std::size_t j) { t.ts[j] = t.ts[j - 1] - 6000; },
       [](std::uint32_t j) { return std::vector<Expected>{{"clock_reversal", j - 1, j, 1}}; }},
      {"course away for 62 s",
       [](IntegrityTrack& t, std::size_t j) {
         // The rows j to j + 61 are changed, but the finding starts at j - 1, where the step into
         // row j begins, which makes 63 rows.
         for (std::size_t i = j; i < j + 62; ++i) t.cog[i] = 180.0f;
       },
       [](std::uint32_t j) { return std::vector<Expected>{{"sustained_cog_disagreement", j - 1, j + 61, 63}}; }},
      {"frozen for 130 s",
       [](IntegrityTrack& t, std::size_t j) {
         // Row j and the 130 copies after it make 131 points at one latitude, lasting 130 seconds
         // while SOG still says 39.
         for (std::size_t i = j + 1; i <= j + 130; ++i) t.lat[i] = t.lat[j];
         // The rows after the stretch move back by the 130 steps not sailed, so the next step is
         // again a normal 20 m. Without this, a leap of about 2.6 km would add a second finding.
         for (std::size_t i = j + 131; i < t.lat.size(); ++i) t.lat[i] -= 0.00018 * 130;
       },
       [](std::uint32_t j) { return std::vector<Expected>{{"frozen_gps_while_moving", j, j + 130, 131}}; }},
  };
  constexpr std::size_t kPoints = 900;
  for (const Fault& fault : faults) {
    // The rows lie near the start, on and beside 256 and 512, and near the end. The last one, 760,
    // leaves room for the longest fault, which ends at row 890 of 900.
    for (std::size_t j : {std::size_t{2}, std::size_t{255}, std::size_t{256}, std::size_t{257}, std::size_t{511},
                          std::size_t{512}, std::size_t{kPoints - 140}}) {
      IntegrityTrack t(kPoints);
      t.with_sog = t.with_cog = true;
      fault.apply(t, j);
      const LogIntegrityResult r = t.analyze();
      const std::vector<Expected> expected = fault.expected(static_cast<std::uint32_t>(j));
      // The number of issues must match too, so a side effect at a block edge cannot pass unseen.
      ASSERT_EQ(r.issues.size(), expected.size()) << fault.name << " at " << j;
      for (const Expected& e : expected) {
        const LogIntegrityIssue* issue = find_issue(r, e.code);
        ASSERT_NE(issue, nullptr) << fault.name << " at " << j << ": " << e.code;
        EXPECT_EQ(issue->startIndex, e.start) << fault.name << " at " << j;
        EXPECT_EQ(issue->endIndex, e.end) << fault.name << " at " << j;
        EXPECT_EQ(issue->count, e.count) << fault.name << " at " << j;
      }
    }
  }
}

TEST(LogIntegrity, large_gaps_are_measured_against_the_cadence) {
  struct Case {
    double gap_ms;
    bool ignore;
    bool flagged;
  };
  for (const Case& c : {Case{90000.0, false, false}, Case{120000.0, false, true}, Case{120000.0, true, false}}) {
    IntegrityTrack t(50);
    // The step into row 25 already holds 1,000 ms, so that much is taken off and the gap comes out
    // at exactly gap_ms. All later rows move along, leaving one long step.
    for (std::size_t i = 25; i < 50; ++i) t.ts[i] += c.gap_ms - 1000.0;
    t.context.ignoreLargeTimeGaps = c.ignore;
    const LogIntegrityResult r = t.analyze();
    // One long gap must not shift the baseline, since the threshold of 100,000 ms is measured
    // against it.
    EXPECT_EQ(r.baselineCadenceMs, 1000.0);
    const LogIntegrityIssue* gap = find_issue(r, "large_time_gap");
    ASSERT_EQ(gap != nullptr, c.flagged) << c.gap_ms;
    if (gap) {
      EXPECT_EQ(gap->evidence.at("thresholdMs"), 100000.0);
    }
  }
}

TEST(LogIntegrity, lists_fifty_issues_and_counts_the_rest) {
  IntegrityTrack t(200);
  t.with_sog = true;
  // The bad rows are 0, 3, 6 and so on up to 177. The two good rows between them keep adjacent
  // findings from merging.
  for (std::size_t k = 0; k < 60; ++k) t.sog[3 * k] = 500.0f;  // 60 separate findings
  const LogIntegrityResult r = t.analyze();
  EXPECT_EQ(r.issues.size(), 50u);
  EXPECT_EQ(r.omittedIssueCount, 10u);
  // The counts cover all 60 findings, including the ten left off the list.
  EXPECT_EQ(r.issueCounts.at("impossible_recorded_sog"), 60u);
  EXPECT_EQ(r.maxSeverity, "likely_glitch");
  // Among issues of equal severity the order is by start row, with no row repeated.
  for (std::size_t k = 1; k < r.issues.size(); ++k) EXPECT_LT(r.issues[k - 1].startIndex, r.issues[k].startIndex);
}

TEST(LogIntegrity, writes_evidence_and_counts_in_key_order) {
  IntegrityTrack t(4);
  // The jump of 0.045 degrees is about 5 km in one second.
  t.lat = {45.0, 45.0, 45.045, 45.045};
  t.ts[0] = NAN;  // no step into point 1: only the jump from 1 to 2 is measured
  const LogIntegrityResult r = t.analyze();
  const std::string text = json::write_contract_compact(r);
  // Whole numbers in the evidence are written with a decimal point, as 1000.0.
  EXPECT_NE(text.find(R"("evidence":{"deltaMs":1000.0,"distanceM":)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("issueCounts":{"impossible_position_speed":1})"), std::string::npos) << text;
  EXPECT_EQ(integrity_codes(r), std::vector<std::string>{"impossible_position_speed"});
}

TEST(LogIntegrity, packed_entry_reads_little_endian_columns) {
  IntegrityTrack t(10);
  t.with_sog = true;
  t.sog[7] = 300.0f;
  const Bytes ts = test::f64_bytes(t.ts), lat = test::f64_bytes(t.lat), lon = test::f64_bytes(t.lon);
  const Bytes sog = test::f32_bytes(t.sog);
  // Ten float64 values need 80 bytes, so 79 is one byte short.
  const Bytes short_lat(lat.begin(), lat.begin() + 79);
  LogIntegrityResult r = analyze_packed_log_integrity(10, ts, short_lat, lon, std::nullopt, std::nullopt, {});
  EXPECT_EQ(r.failureReason, "packed core columns are truncated");
  EXPECT_EQ(r.checkedPoints, 10u);
  // At 8 bytes a value, 2^61 points need 2^64 bytes, which wraps to 0 in 64 bits. The size check
  // has to refuse this count and not take any column as long enough.
  r = analyze_packed_log_integrity(std::uint64_t{1} << 61, ts, lat, lon, std::nullopt, std::nullopt, {});
  EXPECT_EQ(r.failureReason, "packed core columns are truncated");

  // Unaligned slices are read in place; the core bytes beyond the count are ignored.
  Bytes shifted(1, 0);
  // The one leading byte, cut off again below, puts the times at an odd offset. The eight bytes
  // added at the end would read as an eleventh value if the count were ignored.
  shifted.insert(shifted.end(), ts.begin(), ts.end());
  shifted.insert(shifted.end(), 8, 0xFF);
  r = analyze_packed_log_integrity(10, ByteSpan(shifted).subspan(1), lat, lon, ByteSpan(sog), std::nullopt, {});
  // The packed path must give the same result as the typed columns, in every field.
  EXPECT_EQ(r, t.analyze());
  EXPECT_NE(find_issue(r, "impossible_recorded_sog"), nullptr);

  // Twenty bytes hold five floats; the other five rows are filled with NaN so that the column
  // still matches the point count.
  const std::vector<float> padded = nan_padded_float_column(ByteSpan(sog).first(20), 10);
  ASSERT_EQ(padded.size(), 10u);
  EXPECT_EQ(padded[4], 39.0f);
  for (std::size_t i = 5; i < 10; ++i) EXPECT_TRUE(std::isnan(padded[i]));
}

// Needs more than three rows, because row 3 carries the one impossible speed. With 40 rows the
// other speeds run from 5.0 to 8.9 and raise nothing.
Kf2ColumnarRecord moving_record(std::uint32_t rows) {
  Kf2ColumnarRecord r = test::make_record(rows);
  // Varying values, so that the writer keeps them dense (the check reads only dense sources).
  std::vector<float> sog(rows), cog(rows);
  for (std::uint32_t i = 0; i < rows; ++i) sog[i] = 5.0f + 0.1f * static_cast<float>(i), cog[i] = static_cast<float>(i % 7);
  sog[3] = 250.0f;
  test::add_dense(r, "sog", sog);
  test::add_dense(r, "cog", cog);
  return r;
}

TEST(LogIntegrity, saved_logs_are_checked_from_their_columns) {
  Kf2ColumnarRecord record = moving_record(40);
  LogIntegrityContext context;
  context.nowMs = kIntegrityT0;
  const LogIntegrityResult columnar = analyze_columnar_log_integrity(record, context);
  EXPECT_NE(find_issue(columnar, "impossible_recorded_sog"), nullptr);

  // Short core bytes become NaN rows; a float64 speed column is narrowed.
  Kf2ColumnarRecord shortened = record;
  // Thirty latitudes are left for 40 rows. The rows without one still count as checked points.
  shortened.coreColumns.lat.resize(8 * 30);
  // The steady 5.0 replaces the column that held the spike of 250, so the speed finding must
  // disappear.
  shortened.valueColumns[0] = {"SOG", "Float64 ", test::f64_bytes(std::vector<double>(40, 5.0)), 40};
  const LogIntegrityResult padded = analyze_columnar_log_integrity(shortened, context);
  EXPECT_EQ(padded.checkedPoints, 40u);
  EXPECT_EQ(find_issue(padded, "impossible_recorded_sog"), nullptr);

  // The flag travels in the file's metadata, and reading it there is what turns on
  // ignoreLargeTimeGaps in the checks below.
  record.meta = json::make_object({{"isVtkRtkMarkProjection", true}});
  auto written = write_kf2_v4(record, default_kf2_v4_write_policy(Kf2V4Codec::lz4), canonical_kf2_v4_provenance());
  ASSERT_TRUE(written.ok()) << written.error();
  auto file = probe_kf2_v4(written->bytes, 1 << 20);
  ASSERT_TRUE(file.ok()) << file.error();
  // The context is a named copy because the check writes to it; the original stays unchanged for
  // comparison.
  LogIntegrityContext v4_context = context;
  auto checked = check_kf2_v4_core_integrity(*file, v4_context);
  ASSERT_TRUE(checked.ok()) << checked.error();
  EXPECT_TRUE(v4_context.ignoreLargeTimeGaps);  // the mark recording is seen by the caller
  EXPECT_EQ(checked->issues, columnar.issues);

  // Left empty on purpose: the byte entry fills in the current time itself and sets the gap option
  // from the file.
  LogIntegrityContext bytes_context;
  auto from_bytes = analyze_kf2_log_integrity(written->bytes, bytes_context);
  ASSERT_TRUE(from_bytes.ok()) << from_bytes.error();
  EXPECT_TRUE(bytes_context.nowMs.has_value());
  EXPECT_TRUE(bytes_context.ignoreLargeTimeGaps);
  EXPECT_EQ(from_bytes->issues, columnar.issues);

  // An empty input, a very short one and a longer one without the format's marks all end in the
  // same error, not in a failed result.
  for (const Bytes& junk : {Bytes{}, Bytes(11, 'B'), Bytes(64, 'x')}) {
    LogIntegrityContext c;
    auto refused = analyze_kf2_log_integrity(junk, c);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Unsupported KF2 columnar format.");
  }
}

}  // namespace
}  // namespace bw::core
