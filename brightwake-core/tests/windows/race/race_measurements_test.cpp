// Cells, display texts and span measurements of the race window's tables.
#include <gtest/gtest.h>

#include <cmath>

#include "brightwake/core/windows/race/race_measurements.h"
#include "brightwake/core/windows/race/race_span_measurements.h"
#include "race_fixtures.h"

namespace bw::core {
namespace {

using testing::kNoValue;
using testing::race_entry;
using testing::race_log;
using Values = std::vector<std::optional<double>>;

// Boat ids "b0", "b1" and so on, one for each value of a case.
std::vector<std::string> ids(std::size_t n) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back("b" + std::to_string(i));
  return out;
}

TEST(RaceMeasurements, cells_compare_with_the_first_boat_and_take_their_sign) {
  struct Case {
    const char* format;
    bool compare;
    Values values;
    std::vector<std::string> signs;
    std::vector<std::string> texts;
  };
  // With comparison on, later cells show the difference from the first: 1244.9 - 1234.4 = 10.5
  // reads "+11 m". The sign comes from the unrounded difference, so -0.3 is "negative" though its
  // text is "0 m"; differences under 0.000001 are neutral. Without a first value the others are
  // neutral, and a distance then shows its own value. A plain duration below zero reads "0:00",
  // while a compared one keeps its minus.
  const Case cases[] = {
      {"meters", true, {1234.4, 1244.9, 1234.1, std::nullopt}, {"neutral", "positive", "negative", "empty"},
       {"1234 m", "+11 m", "0 m", "-"}},
      {"meters", true, {std::nullopt, 5.0, 7.0}, {"empty", "neutral", "neutral"}, {"-", "5 m", "7 m"}},
      {"meters", true, {0.0, 0.0000005, 0.000001}, {"neutral", "neutral", "positive"}, {"0 m", "0 m", "0 m"}},
      {"signed_meters", false, {3.0, -2.4, 0.0}, {"positive", "negative", "neutral"}, {"+3 m", "-2 m", "0 m"}},
      {"time_delta", true, {1000.0, 13400.0, 1000.0}, {"neutral", "positive", "neutral"}, {"", "+0:12", "0:00"}},
      {"time_delta", true, {std::nullopt, 5000.0}, {"empty", "neutral"}, {"-", "0:00"}},
      {"duration", true, {3599999.0, 3600000.0, -5.0}, {"neutral", "positive", "negative"}, {"59:59", "+0:00", "-1:00:00"}},
      {"duration", false, {3600000.0, -5.0}, {"neutral", "neutral"}, {"1:00:00", "0:00"}},
      {"count", false, {0.0, 2.4, -3.0}, {"neutral", "neutral", "neutral"}, {"0", "2", "0"}},
  };
  for (const Case& c : cases) {
    const auto cells = build_measurement_cells(c.format, c.compare, nullptr, ids(c.values.size()), c.values);
    ASSERT_EQ(cells.size(), c.values.size()) << c.format;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      EXPECT_EQ(cells[i].baseline, i == 0);
      EXPECT_EQ(cells[i].sign, c.signs[i]) << c.format << " cell " << i;
      EXPECT_EQ(cells[i].display_value, c.texts[i]) << c.format << " cell " << i;
      // A delta needs comparison on, a cell after the first, and a value in both that cell and the
      // first.
      EXPECT_EQ(cells[i].delta.has_value(), c.compare && i > 0 && c.values[0] && c.values[i]) << c.format << " cell " << i;
    }
  }
  // Eight ids but seven values: the shorter list sets the number of cells.
  EXPECT_EQ(build_measurement_cells("meters", true, nullptr, ids(8), Values(7, 1.0)).size(), 7u);
}

TEST(RaceMeasurements, metric_texts_use_the_presentation_digits) {
  // The column supplies the digits for "metric". A null column is allowed, and 0.1 then still
  // reads "0.1".
  RaceWindowColumn speed;
  speed.digits = 2;
  EXPECT_EQ(format_measurement_value("metric", 7.256, std::nullopt, true, &speed), "7.26");
  // 2e38 is a finite double, yet it gets the same dash as a missing value or a NaN.
  EXPECT_EQ(format_measurement_value("metric", 2e38, std::nullopt, true, &speed), "-");
  EXPECT_EQ(format_measurement_value("metric", 0.1, std::nullopt, true, nullptr), "0.1");
  EXPECT_EQ(format_measurement_value("other", 3.0, std::nullopt, true, nullptr), "3");
  EXPECT_EQ(format_measurement_value("metric", kNoValue, std::nullopt, true, &speed), "-");
  // The table window's rules: no decimals past 100, whole numbers and marks by point mode.
  EXPECT_EQ(format_measurement_value("metric", 123.456, std::nullopt, true, &speed), "123");
  // The copy keeps two digits, so these cases show the point mode overruling them: 7.5 reads "8"
  // and not "7.50". In windward mode a negative value loses its minus and takes a W.
  RaceWindowColumn mode = speed;
  mode.point_mode = "integer";
  EXPECT_EQ(format_measurement_value("metric", 7.5, std::nullopt, true, &mode), "8");
  mode.point_mode = "windward";
  EXPECT_EQ(format_measurement_value("metric", -3.25, std::nullopt, true, &mode), "3.25W");
  mode.point_mode = "duration_ms";
  EXPECT_EQ(format_measurement_value("metric", 65'400, std::nullopt, true, &mode), "1:05");
}

TEST(RaceMeasurements, time_deltas_read_as_signed_clock_times) {
  // The sign is settled before the time is cut to seconds: 400 ms keeps its plus though it reads
  // 0:00, while 0.4 ms counts as no difference. 3725000 ms is 1 h 2 min 5 s, and hours appear only
  // when there are some. NaN reads as zero here, not as a dash.
  const std::pair<double, std::string> cases[] = {{12400, "+0:12"}, {-65000, "-1:05"}, {400, "+0:00"},
                                                  {3725000, "+1:02:05"}, {-3725000, "-1:02:05"}, {0.4, "0:00"},
                                                  {kNoValue, "0:00"}, {65400, "+1:05"}};
  for (const auto& [ms, text] : cases) EXPECT_EQ(format_time_delta(ms), text) << ms;
}

TEST(RaceMeasurements, maneuvers_count_once_per_twelve_seconds_after_the_span_start) {
  struct Case {
    std::vector<std::size_t> flagged;  // rows (one a second) with a maneuver flag
    double count;
  };
  // Flags 9 s apart (rows 5 and 14) are one maneuver, and 13 s apart (5 and 18) are two. A flag on
  // the span's first row is not counted, one on its last row is.
  const Case cases[] = {{{5, 14}, 1}, {{5, 18}, 2}, {{0}, 0}, {{30}, 1}, {{}, 0}};
  for (const Case& c : cases) {
    std::vector<double> flags(31, 0.0);
    for (std::size_t r : c.flagged) flags[r] = 1;
    // A constant leg number makes the whole log one span, rows 0 to 30.
    const auto log = race_log("a", 31, {{"maneuver", flags}, {"leg", std::vector<double>(31, 1)}});
    const RaceWindowLogEntry entry = race_entry(*log);
    EXPECT_EQ(span_maneuver_count(entry, entry.leg_spans.at(1)), c.count);
  }
}

TEST(RaceMeasurements, distance_sailed_steps_a_second_at_a_time) {
  // Samples every 200 ms along x: the in-between samples are skipped, a detour among them unseen.
  std::vector<double> ts, x, y;
  for (int i = 0; i <= 10; ++i) {
    ts.push_back(200.0 * i);
    // Rows 2 and 7, at 400 and 1400 ms, jump to x 1000. Stepping by whole seconds visits rows 0, 5
    // and 10, at x 0, 10 and 20, so the sum is 20 m; adding up every row would give 3976 m.
    x.push_back(i % 5 == 2 ? 1000.0 : 2.0 * i);
    y.push_back(0);
  }
  const auto log = race_log("a", ts.size(), {{"ts", ts}, {"x", x}, {"y", y}, {"leg", std::vector<double>(ts.size(), 1)}});
  const RaceWindowLogEntry entry = race_entry(*log);
  EXPECT_DOUBLE_EQ(*span_distance_sailed_m(entry, entry.leg_spans.at(1)), 20.0);
}

TEST(RaceMeasurements, distance_sailed_step_is_the_planar_hypot) {
  // A squared sum rounds differently in the last digit and overflows far from the origin.
  const std::pair<double, double> steps[] = {{0.1, 0.1}, {0.1, 0.4}, {0.1, 1.5}, {1e200, 1e200}, {3e-200, 4e-200}};
  // Two rows a second apart make a single step, so the result must equal std::hypot exactly.
  // Squaring 1e200 overflows to infinity, and squaring 3e-200 underflows to zero where the true
  // length is 5e-200.
  for (const auto& [dx, dy] : steps) {
    const auto log = race_log("a", 2, {{"x", {0, dx}}, {"y", {0, dy}}, {"leg", {1, 1}}});
    const RaceWindowLogEntry entry = race_entry(*log);
    EXPECT_EQ(*span_distance_sailed_m(entry, entry.leg_spans.at(1)), std::hypot(dx, dy)) << dx << ", " << dy;
  }
}

TEST(RaceMeasurements, wind_axis_distance_counts_progress_in_the_legs_direction) {
  // On a downwind leg progress is a falling "updistabs": 110 to 90 and 90 to 80 add up to 30. The
  // rise from 100 to 110 is neither counted nor subtracted, as the net change would be 20.
  const auto downwind = race_log("a", 4, {{"updistabs", {100, 110, 90, 80}}, {"upwindleg", {-1, -1, -1, -1}}, {"leg", {2, 2, 2, 2}}});
  const RaceWindowLogEntry entry = race_entry(*downwind);
  EXPECT_DOUBLE_EQ(*span_wind_axis_distance_m(entry, entry.leg_spans.at(2), 0), 30.0);
  // Without an "upwindleg" column the direction is unknown and both ways count: 10 up and 5 down
  // make 15.
  const auto no_side = race_log("b", 3, {{"updistabs", {0, 10, 5}}, {"leg", {1, 1, 1}}});
  const RaceWindowLogEntry plain = race_entry(*no_side);
  EXPECT_DOUBLE_EQ(*span_wind_axis_distance_m(plain, plain.leg_spans.at(1), 0), 15.0);
  // Without "updistabs" the track is projected on the wind direction (from the east here).
  const auto projected = race_log("c", 3, {{"x", {0, 3, 3}}, {"y", {0, 4, 8}}, {"leg", {1, 1, 1}}});
  const RaceWindowLogEntry track = race_entry(*projected);
  // With the wind at 90 degrees only the x movement counts, 3 m then 0 m; the 8 m northwards adds
  // nothing.
  EXPECT_NEAR(*span_wind_axis_distance_m(track, track.leg_spans.at(1), 90), 3.0, 1e-9);
}

TEST(RaceMeasurements, vmc_is_leg_progress_per_second) {
  // 100 s on a straight course, 100 m east and 200 m north.
  const std::size_t rows = 101;
  std::vector<double> x(rows), y(rows), seq(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    x[i] = static_cast<double>(i);
    y[i] = 2.0 * static_cast<double>(i);
    seq[i] = static_cast<double>(i);
  }
  const double t_end = 100;
  const double dx = x.back(), dy = y.back();
  // The mark lies ahead on the line of travel: 500 m from the first point.
  const double len = std::hypot(dx, dy);
  // With the mark on the line of travel and not yet reached, the distance gained on it equals the
  // distance sailed, hypot(100, 200) or about 223.6 m.
  const PlanePoint ahead{500 * dx / len, 500 * dy / len};
  struct Case {
    double kind;
    double wind;
    std::optional<double> knots;
  };
  // The wind direction matters only for kinds 1 and -1. The same track gives 100 m in 100 s
  // towards the wind, 1 m/s, so as a downwind leg its speed is negative.
  const Case cases[] = {
      {2, 0, len / t_end * kRaceKnotsPerMs},    // reach: straight-line distance gained on the mark
      {3, 0, len / t_end * kRaceKnotsPerMs},    // offset: the same
      {1, 90, dx / t_end * kRaceKnotsPerMs},    // upwind: along the wind axis
      {-1, 90, -dx / t_end * kRaceKnotsPerMs},  // downwind: away from the wind
  };
  for (const Case& c : cases) {
    const auto log = race_log("a", rows, {{"x", x}, {"y", y}, {"seq", seq}, {"leg", std::vector<double>(rows, 2)},
                                          {"leg_kind", std::vector<double>(rows, c.kind)}});
    const RaceWindowLogEntry entry = race_entry(*log);
    const std::optional<double> knots = span_vmc_knots(entry, entry.leg_spans.at(2), c.wind, ahead);
    ASSERT_TRUE(knots) << c.kind;
    EXPECT_NEAR(*knots, *c.knots, 1e-9) << c.kind;
  }
  // A lone row of another kind is a stretch that cannot be measured: no speed for the span.
  std::vector<double> kinds(rows, 2);
  // The leg number stays 2 throughout, so the span itself is whole; it is the kind that breaks it
  // into stretches.
  kinds[50] = 1;
  const auto broken = race_log("b", rows, {{"x", x}, {"y", y}, {"leg", std::vector<double>(rows, 2)}, {"leg_kind", kinds}});
  const RaceWindowLogEntry split = race_entry(*broken);
  EXPECT_EQ(span_vmc_knots(split, split.leg_spans.at(2), 0, ahead), std::nullopt);
  // No kind column means no way to choose between mark and wind axis, so there is no speed either.
  const auto no_kind = race_log("c", rows, {{"x", x}, {"y", y}, {"leg", std::vector<double>(rows, 2)}});
  const RaceWindowLogEntry bare = race_entry(*no_kind);
  EXPECT_EQ(span_vmc_knots(bare, bare.leg_spans.at(2), 0, ahead), std::nullopt) << "no leg kind column";
}

TEST(RaceMeasurements, identity_marks_estimated_finishes_and_defaults_blank_texts) {
  auto log = race_log("a", 1, {});
  // Blank texts count as missing. The short name is cut from the replacement, five characters of
  // "Unnamed".
  log->metadata.team_name = "   ";
  log->metadata.time_zone = "  ";
  RaceWindowLog identity = race_window_log_identity(*log, 7, FleetRole::watch);
  EXPECT_EQ(identity.name, "Unnamed");
  EXPECT_EQ(identity.team_name, "Unnamed");
  EXPECT_EQ(identity.short_name, "Unnam");
  EXPECT_EQ(identity.time_zone, "UTC");
  EXPECT_EQ(identity.log_handle, 7u);
  log->metadata.team_name = "Zulu";
  log->metadata.race_cut_finish_boundary.emplace();
  // An interpolated finish puts a sign before the name and a note after it. The short name counts
  // the sign and the blank among its five characters, and counts characters, not UTF-8 bytes.
  log->metadata.race_cut_finish_boundary->choice = "interpolated";
  EXPECT_EQ(race_window_log_identity(*log, 7, FleetRole::normal).name, "\u2248 Zulu [estimated finish]");
  EXPECT_EQ(race_window_log_identity(*log, 7, FleetRole::normal).short_name, "\u2248 Zul");
  // Only the choice is cleared. The boundary is still there, and one without a choice marks a gap
  // at the finish.
  log->metadata.race_cut_finish_boundary->choice.reset();
  EXPECT_EQ(race_window_log_identity(*log, 7, FleetRole::normal).name, "? Zulu [finish gap]");
}

}  // namespace
}  // namespace bw::core
