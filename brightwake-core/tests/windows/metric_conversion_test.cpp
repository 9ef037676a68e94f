// Metric values in the requested units: speeds scaled, directions turned by the log's declination,
// and a direction that cannot be converted dropped with one warning per log, metric and reason.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "brightwake/core/windows/metric_conversion.h"
#include "session/mutation_fixtures.h"
#include "session/session_fixtures.h"

namespace bw::core {
namespace {

using testing::FixtureColumn;
using testing::load_session;
using testing::session_log;

// Builds the minimal ValueDefinition the tests feed to the conversion calls. A test loads an
// in-memory session, points a conversion at one log, a metric key and half-open row spans, then
// passes values through it and checks both the results and the shared warnings list. The bearing
// flag selects between turning or wrapping an angle and scaling by units.
ValueDefinition conversion_definition(std::string units, bool bearing, std::string point_mode = "") {
  ValueDefinition d;
  d.units = std::move(units);
  d.is360_degrees = bearing;
  d.point_mode = std::move(point_mode);
  return d;
}

TEST(MetricConversion, speeds_scale_to_the_display_unit_except_kmh_keys) {
  const ResidentSession session = load_session({session_log("a", 2)});
  const ResidentLog& log = *session.logs.front();
  const MetricRowSpan all{0, 2};
  std::vector<SessionDiagnostic> warnings;
  // A conversion is prepared once per log, metric and row span, then reused for many values. The
  // spans here are half-open, so {0, 2} covers rows 0 and 1.
  MetricValueConversion ms = prepare_metric_value_conversion(log, "aws", conversion_definition("m/s", false),
                                                             {&all, 1}, "kn", "true");
  // The expected number is 10 / 0.514444. The exact ratio 10 * 3600 / 1852 would give 19.4384449,
  // which differs in the fifth decimal, so EXPECT_DOUBLE_EQ also pins which knot factor is in use.
  EXPECT_DOUBLE_EQ(*convert_metric_value(ms, 10.0, warnings), 19.438461717893492);
  MetricValueConversion kmh = prepare_metric_value_conversion(log, "tws_sgp_km_h_1", conversion_definition("km/h", false),
                                                              {&all, 1}, "kn", "true");
  // Exact equality on purpose: although "kn" is requested, the km/h value must come back as 10.0
  // with no arithmetic done on it.
  EXPECT_EQ(convert_metric_value(kmh, 10.0, warnings), 10.0);
  // NaN and an empty optional both count as "no value". They give an empty result and add no
  // warning, because nothing failed to convert.
  EXPECT_FALSE(convert_metric_value(ms, std::nan(""), warnings));
  EXPECT_FALSE(convert_metric_value(ms, std::nullopt, warnings));
  EXPECT_TRUE(warnings.empty());
}

TEST(MetricConversion, directions_turn_by_the_logged_declination_or_only_wrap) {
  // Row 0 has no declination, so the prepared conversion has to look past it to row 1 for a usable
  // one.
  ResidentSession session = load_session({session_log("a", 3, {FixtureColumn{"decl", "value", "f64", {NAN, 10, 11}, {}}})});
  ResidentLog& log = *session.mutable_log_for_handle(session.log_order[0]);
  // This entry marks "hdg" as a magnetic heading whose declination is in the "decl" column.
  // Without it the column would be present but not tied to the heading.
  log.metadata.bearing_source_metadata = BearingSourceMetadata{"", 1, {BearingSourceValue{"hdg", "magnetic", "decl"}}};
  const MetricRowSpan all{0, 3};
  std::vector<SessionDiagnostic> warnings;
  MetricValueConversion heading =
      prepare_metric_value_conversion(log, "hdg", conversion_definition("deg", true), {&all, 1}, "kn", "true");
  // 355 + 10 = 365, which wraps to 5. Using row 2's declination of 11 would give 6.
  EXPECT_NEAR(*convert_metric_value(heading, 355.0, warnings), 5.0, 1e-9);  // first finite declination: +10
  // "cog" has no entry in the bearing metadata, so the logged declination must not be applied: 370
  // wraps to 10, where adding the declination would give 20.
  MetricValueConversion course =
      prepare_metric_value_conversion(log, "cog", conversion_definition("deg", true), {&all, 1}, "kn", "true");
  EXPECT_NEAR(*convert_metric_value(course, 370.0, warnings), 10.0, 1e-9);
  EXPECT_TRUE(warnings.empty());
  // Each direction turns exactly as the converter turns it: 12.3 - 3.7, not 12.3 + 356.3 wrapped.
  ResidentSession west_session =
      load_session({session_log("w", 3, {FixtureColumn{"decl", "value", "f64", {-3.7, -3.7, -3.7}, {}}})});
  ResidentLog& west_log = *west_session.mutable_log_for_handle(west_session.log_order[0]);
  west_log.metadata.bearing_source_metadata = log.metadata.bearing_source_metadata;
  MetricValueConversion west =
      prepare_metric_value_conversion(west_log, "hdg", conversion_definition("deg", true), {&all, 1}, "kn", "true");
  // Copies the request that preparation filled in, so the direct call differs from the metric call
  // only in the bearing set on the next line.
  BearingConversionRequest direct = west.bearing;
  direct.bearing = 12.3;
  EXPECT_EQ(convert_metric_value(west, 12.3, warnings), convert_bearing_reference(direct).bearing);
  // The literal keeps the last rounding digit of 12.3 - 3.7. A tolerance here would hide a change
  // to an equivalent angle formula that rounds differently.
  EXPECT_EQ(convert_metric_value(west, 12.3, warnings), 8.600000000000001);
}

// One value at a time: the declination of the spans turns it; each call that cannot convert its
// direction warns once, an absent value never.
TEST(MetricConversion, one_value_converts_in_the_requested_units_and_each_failed_call_warns_once) {
  ResidentSession session = load_session({session_log("a", 3, {FixtureColumn{"decl", "value", "f64", {NAN, 10, 11}, {}}})});
  ResidentLog& log = *session.mutable_log_for_handle(session.log_order[0]);
  log.metadata.bearing_source_metadata = BearingSourceMetadata{"", 1, {BearingSourceValue{"hdg", "magnetic", "decl"}}};
  // The two spans select different declinations from the same column: the first finite value in
  // all is 10, while last holds only row 2 with 11.
  const MetricRowSpan all{0, 3}, last{2, 3};
  const ValueDefinition direction = conversion_definition("deg", true);
  std::vector<SessionDiagnostic> warnings;
  EXPECT_NEAR(*convert_metric_bearing_reference(log, "hdg", direction, 355.0, {&all, 1}, "kn", "true", warnings), 5.0,
              1e-9);
  // Only the span changed from the call before: 355 + 11 = 366, which wraps to 6.
  EXPECT_NEAR(*convert_metric_bearing_reference(log, "hdg", direction, 355.0, {&last, 1}, "kn", "true", warnings), 6.0,
              1e-9);
  // A definition without the bearing flag goes through the same entry point and is scaled as a
  // speed, with the same result as the prepared conversion gives.
  EXPECT_DOUBLE_EQ(*convert_metric_bearing_reference(log, "aws", conversion_definition("m/s", false), 10.0, {&all, 1},
                                                     "kn", "true", warnings),
                   19.438461717893492);
  // The value is absent, so no warning may appear even though the spans are empty and supply no
  // declination to use.
  EXPECT_FALSE(convert_metric_bearing_reference(log, "hdg_mag", direction, std::nullopt, {}, "kn", "true", warnings));
  EXPECT_TRUE(warnings.empty());
  // A log without rows has neither a declination nor a time, so a present heading cannot be turned
  // to true.
  const ResidentSession bare = load_session({session_log("b", 0)});
  for (int call = 1; call <= 2; ++call) {
    EXPECT_FALSE(convert_metric_bearing_reference(*bare.logs.front(), "hdg_mag", direction, 100.0, {}, "kn", "true",
                                                  warnings));
    // The count grows with the loop, 1 then 2, because these calls share no prepared conversion
    // that could remember an earlier warning. The assertion is fatal since the next line reads the
    // last element.
    ASSERT_EQ(warnings.size(), static_cast<std::size_t>(call));
    EXPECT_EQ(warnings.back().message, "b hdg_mag bearing conversion is unavailable (date_outside_wmm2025)");
  }
}

TEST(MetricConversion, an_unconvertible_direction_warns_once_per_reason_not_per_sample) {
  // A magnetic heading with no declination column and no time to ask the geomagnetic model.
  const ResidentSession session = load_session({session_log("a", 0)});
  const ResidentLog& log = *session.logs.front();
  std::vector<SessionDiagnostic> warnings;
  MetricValueConversion heading =
      prepare_metric_value_conversion(log, "hdg_mag", conversion_definition("deg", true), {}, "kn", "true");
  // The one prepared object is reused for all 1000 values and carries the memory that it has
  // already warned. Preparing it inside the loop would lose that memory.
  for (int i = 0; i < 1000; ++i) EXPECT_FALSE(convert_metric_value(heading, 100.0 + i, warnings));
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].level, "warning");
  EXPECT_EQ(warnings[0].code, "bearing_conversion_unavailable");
  EXPECT_EQ(warnings[0].message, "a hdg_mag bearing conversion is unavailable (date_outside_wmm2025)");
  // The diagnostic's query_id holds the id of the log, which ties the warning to its source when
  // several logs share one list.
  EXPECT_EQ(warnings[0].query_id, "a");

  // The same over a whole list: emptied, still one warning; speeds scale and directions wrap.
  std::vector<double> headings = {100, 200, 300};
  // The list is converted in place, and values that cannot be converted are removed rather than
  // set to NaN. The same heading object is used again, so the reason it already reported is not
  // repeated.
  convert_metric_values(heading, headings, warnings);
  EXPECT_TRUE(headings.empty());
  EXPECT_EQ(warnings.size(), 1u);
  const MetricRowSpan none{0, 0};
  MetricValueConversion speed =
      prepare_metric_value_conversion(log, "aws", conversion_definition("m/s", false), {&none, 1}, "kmh", "true");
  // The NaN in the middle is dropped and the rest keep their order, so three inputs leave two
  // outputs. A negative speed is an ordinary value and stays.
  std::vector<double> speeds = {10, NAN, -5};
  convert_metric_values(speed, speeds, warnings);
  ASSERT_EQ(speeds.size(), 2u);
  // List and single-value conversion must agree to the last bit; the looser check against 36 below
  // only confirms the size of the scale.
  EXPECT_EQ(speeds[0], convert_metric_value(speed, 10.0, warnings));
  EXPECT_EQ(speeds[1], convert_metric_value(speed, -5.0, warnings));
  EXPECT_NEAR(speeds[0], 36, 1e-3);
  MetricValueConversion course =
      prepare_metric_value_conversion(log, "cog", conversion_definition("deg", true), {&none, 1}, "kn", "true");
  std::vector<double> courses = {370, -10, 360};
  convert_metric_values(course, courses, warnings);
  // Wrapped angles lie from 0 up to but not including 360: 370 gives 10, -10 gives 350 and 360
  // gives 0.
  EXPECT_EQ(courses, (std::vector<double>{10, 350, 0}));
  EXPECT_EQ(warnings.size(), 1u);
}

// Rows 0-2 log their declination (5, 5, -20); rows 3-5 take the model's at their own time and place,
// and row 5's time lies outside it.
TEST(MetricConversion, rows_convert_with_their_own_declination) {
  // Unix time in milliseconds, inside the five-year validity of WMM2025, so the geomagnetic model
  // can answer for rows stamped near it.
  constexpr double kJune2026Ms = 1780272000000.0;
  ResidentSession session = load_session({session_log(
      "a", 7,
      {FixtureColumn{"decl", "value", "f64", {5, 5, -20, NAN, NAN, NAN, NAN}, {}},
       FixtureColumn{"hdg", "value", "f64", {100, 100, 100, 100, 100, 100, NAN}, {}}})});
  // Row 5 gets time 0, the Unix epoch, which is far outside the model's validity and makes that
  // one row fail. The other rows are a second apart.
  testing::set_core_values(session, 1, "ts", {kJune2026Ms, kJune2026Ms + 1000, kJune2026Ms + 2000, kJune2026Ms + 3000,
                                              kJune2026Ms + 4000, 0, kJune2026Ms + 6000});
  // Row 4 is placed far from the others, at latitude -30 and longitude 150, so its model
  // declination must differ from row 3's.
  testing::set_core_values(session, 1, "lat", {10, 10, 10, 10, -30, 10, 10});
  testing::set_core_values(session, 1, "lon", {20, 20, 20, 20, 150, 20, 20});
  ResidentLog& log = *session.mutable_log_for_handle(1);
  log.metadata.bearing_source_metadata = BearingSourceMetadata{"", 1, {BearingSourceValue{"hdg", "magnetic", "decl"}}};
  const ValueDefinition definition = conversion_definition("deg", true);
  struct Case {
    std::string_view target;
    std::vector<double> expected;  // NaN: compared with the one-row conversion only
    std::size_t warnings;
  };
  const std::vector<Case> cases = {
      {"true", {105, 105, 80, NAN, NAN, NAN, NAN}, 1},
      {"magnetic", {100, 100, 100, 100, 100, 100, NAN}, 0},  // no declination read: only wrapped
  };
  for (const Case& c : cases) {
    const MetricRowSpan all{0, 7};
    MetricValueConversion whole = prepare_metric_value_conversion(log, "hdg", definition, {&all, 1}, "kn", c.target);
    std::vector<double> values = {100, 100, 100, 100, 100, 100, NAN};
    std::vector<SessionDiagnostic> warnings;
    // Here the position in the list is the row number, so a row that fails becomes NaN and the
    // length stays the same, unlike the list conversion that drops values.
    convert_metric_rows(whole, log, values, warnings);
    ASSERT_EQ(values.size(), 7u);
    for (std::uint64_t row = 0; row < 7; ++row) {
      // Each row as the conversion over its one-row range gives it.
      const MetricRowSpan one{row, row + 1};
      // A prepared conversion takes one declination for its whole span. Narrowing the span to a
      // single row makes that declination the row's own, which gives an independent reference for
      // the row-wise result.
      MetricValueConversion alone = prepare_metric_value_conversion(log, "hdg", definition, {&one, 1}, "kn", c.target);
      std::vector<SessionDiagnostic> ignored;
      const double expected = convert_metric_value(alone, row == 6 ? NAN : 100.0, ignored).value_or(NAN);
      // NaN compares unequal to itself, so rows without a result need their own check.
      if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(values[row])) << c.target << " row " << row;
      } else {
        EXPECT_EQ(values[row], expected) << c.target << " row " << row;
      }
      if (!std::isnan(c.expected[row])) {
        EXPECT_NEAR(values[row], c.expected[row], 1e-9) << c.target << " row " << row;
      }
    }
    ASSERT_EQ(warnings.size(), c.warnings) << c.target;
    if (c.warnings > 0) {
      EXPECT_EQ(warnings[0].message, "a hdg bearing conversion is unavailable (date_outside_wmm2025)");
    }
  }
  // The model's rows differ from each other: each took its own place.
  const MetricRowSpan all{0, 7};
  MetricValueConversion whole = prepare_metric_value_conversion(log, "hdg", definition, {&all, 1}, "kn", "true");
  // Row 6 now has a heading, so its valid time and place must yield a finite result, where the
  // cases above had NaN.
  std::vector<double> values = {100, 100, 100, 100, 100, 100, 100};
  std::vector<SessionDiagnostic> warnings;
  convert_metric_rows(whole, log, values, warnings);
  EXPECT_TRUE(std::isfinite(values[3]) && std::isfinite(values[4]) && std::isfinite(values[6]));
  // Rows 3 and 4 are only a second apart in time, so the difference comes from their positions.
  EXPECT_NE(values[3], values[4]);
  EXPECT_TRUE(std::isnan(values[5]));
}

// Declinations read a block of rows at a time: each row, on either side of a block's edge, still
// takes its own, whether the column is stored narrow, wide or as changes, and a row the column
// leaves without one (every 1000th, and those past a short column's end) takes the model's.
TEST(MetricConversion, rows_past_the_first_block_take_their_own_logged_declination) {
  // 8197 rows: two full blocks of 4096 and a short third one of 5, so both inner edges and a
  // partial last block are exercised.
  constexpr std::uint64_t kRows = 2 * 4096 + 5;
  std::vector<double> dense(kRows), headings(kRows);
  for (std::uint64_t row = 0; row < kRows; ++row) {
    // Declinations run from -8.25 to 7.75 in steps of 1. These quarters are exact in 32-bit floats
    // too, so narrow and wide storage must give identical results.
    dense[row] = row % 1000 == 999 ? NAN : static_cast<double>(row % 17) - 8.25;
    // Missing headings fall on rows 7, 507, 1007 and so on, never on the rows 999, 1999 and so on
    // that lack a declination, so the two kinds of gap are tested apart.
    headings[row] = row % 500 == 7 ? NAN : static_cast<double>((row * 7) % 360) + 0.5;
  }
  struct Case {
    std::string name;
    std::string scalar;
    std::size_t stored = 0;  // non-zero: the values buffer cut to this many rows
    bool changes = false;    // the column replaced by one of four changes
  } cases[] = {
      {"f32", "f32"},
      {"f64", "f64"},
      {"f64 ending early", "f64", 4100},
      {"changes", "f64", 0, true},
  };
  const ValueDefinition definition = conversion_definition("deg", true);
  for (const Case& c : cases) {
    ResidentSession session =
        load_session({session_log("a", kRows, {FixtureColumn{"decl", "value", c.scalar, dense, {}},
                                                FixtureColumn{"hdg", "value", "f64", headings, {}}})});
    ASSERT_EQ(session.log_order.size(), 1u) << c.name;
    ResidentLog& log = *session.mutable_log_for_handle(session.log_order[0]);
    log.metadata.bearing_source_metadata = BearingSourceMetadata{"", 1, {BearingSourceValue{"hdg", "magnetic", "decl"}}};
    ResidentColumn& decl = log.columns[log.column_index.at({ColumnKind::value, "decl"})];
    if (c.stored != 0) {
      const std::vector<double> cut(dense.begin(), dense.begin() + static_cast<std::ptrdiff_t>(c.stored));
      store_hydrated_buffers(decl, make_typed_buffer(cut), nullptr, nullptr);
    }
    if (c.changes) {
      // Mode, sample count and both buffers have to describe the same four changes: one value and
      // one starting row for each.
      decl.storage_mode = StorageMode::piecewise_constant;
      decl.sample_count = 4;
      // Rows 0 to 4094 hold 3.5, rows 4095 and 4096 none, rows 4097 to 8191 hold -12.25 and the
      // rest 7. The gap straddles the first block edge at 4096, and the last change starts exactly
      // on the edge at 8192.
      store_hydrated_buffers(decl, make_typed_buffer(std::vector<double>{3.5, NAN, -12.25, 7}),
                             make_typed_buffer(std::vector<std::int32_t>{0, 4095, 4097, 8192}), nullptr);
    }
    const MetricRowSpan all{0, kRows};
    MetricValueConversion whole = prepare_metric_value_conversion(log, "hdg", definition, {&all, 1}, "kn", "true");
    std::vector<double> values = headings;
    std::vector<SessionDiagnostic> warnings;
    convert_metric_rows(whole, log, values, warnings);
    ASSERT_EQ(values.size(), kRows) << c.name;
    std::size_t differing = 0;
    for (std::uint64_t row = 0; row < kRows; ++row) {
      const MetricRowSpan one{row, row + 1};
      MetricValueConversion alone = prepare_metric_value_conversion(log, "hdg", definition, {&one, 1}, "kn", "true");
      std::vector<SessionDiagnostic> ignored;
      const double expected = convert_metric_value(alone, headings[row], ignored).value_or(NAN);
      const bool same = std::isnan(expected) ? std::isnan(values[row]) : values[row] == expected;
      // Only the first three differing rows are printed, so a broken block does not flood the
      // output with thousands of lines; the total is still counted.
      if (!same && ++differing <= 3) {
        ADD_FAILURE() << c.name << " row " << row << ": " << values[row] << " != " << expected;
      }
    }
    EXPECT_EQ(differing, 0u) << c.name;
  }
}

// The model's declinations are kept with the log: converting again asks the model for nothing, and
// after its times or positions move each row takes the model's answer at its new time and place.
TEST(MetricConversion, model_declinations_are_kept_until_times_or_positions_change) {
  constexpr double kJune2026Ms = 1780272000000.0;
  struct Case {
    std::string key;
    std::vector<double> moved;
  } cases[] = {
      {"ts", {kJune2026Ms + 3e10, kJune2026Ms + 3e10, kJune2026Ms + 3e10, kJune2026Ms + 3e10}},
      {"lat", {-30, -30, -30, 10}},
      {"lon", {150, 150, 150, 20}},
  };
  const ValueDefinition definition = conversion_definition("deg", true);
  for (const Case& c : cases) {
    // The declination column is NaN throughout, which forces all four rows onto the model.
    ResidentSession session = load_session({session_log(
        "a", 4, {FixtureColumn{"decl", "value", "f64", {NAN, NAN, NAN, NAN}, {}},
                 FixtureColumn{"hdg", "value", "f64", {100, 100, 100, 100}, {}}})});
    testing::set_core_values(session, 1, "ts", {kJune2026Ms, kJune2026Ms, kJune2026Ms, kJune2026Ms});
    testing::set_core_values(session, 1, "lat", {10, 10, 10, 10});
    testing::set_core_values(session, 1, "lon", {20, 20, 20, 20});
    session.mutable_log_for_handle(1)->metadata.bearing_source_metadata =
        BearingSourceMetadata{"", 1, {BearingSourceValue{"hdg", "magnetic", "decl"}}};
    const auto convert = [&] {
      const ResidentLog& log = *session.log_for_handle(1);
      const MetricRowSpan all{0, 4};
      // The conversion is prepared afresh on each run, so anything reused between runs must be
      // stored with the log.
      MetricValueConversion whole = prepare_metric_value_conversion(log, "hdg", definition, {&all, 1}, "kn", "true");
      std::vector<double> values(4, 100.0);
      std::vector<SessionDiagnostic> warnings;
      convert_metric_rows(whole, log, values, warnings);
      return values;
    };
    const ModelDeclinationCache& cache = *session.log_for_handle(1)->model_declinations;
    const std::vector<double> first = convert();
    // Four rows fit in one block, so the first run computes exactly one. The second run must
    // return equal values with the counter still at 1.
    EXPECT_EQ(cache.blocks_computed, 1u) << c.key;
    EXPECT_EQ(convert(), first) << c.key;
    EXPECT_EQ(cache.blocks_computed, 1u) << c.key;
    // Writing new times or positions has to make the kept declinations stale. If it did not, the
    // next run would return the old answers and the counter would stay at 1.
    testing::set_core_values(session, 1, c.key, c.moved);
    const std::vector<double> moved = convert();
    EXPECT_EQ(cache.blocks_computed, 2u) << c.key;
    // Row 0 moves in all three cases, so it is the row that must change; row 3 stays put when only
    // latitude or longitude moves.
    EXPECT_NE(moved[0], first[0]) << c.key;
    const ResidentLog& log = *session.log_for_handle(1);
    for (std::uint64_t row = 0; row < 4; ++row) {
      const MetricRowSpan one{row, row + 1};
      MetricValueConversion alone = prepare_metric_value_conversion(log, "hdg", definition, {&one, 1}, "kn", "true");
      std::vector<SessionDiagnostic> ignored;
      EXPECT_EQ(moved[row], convert_metric_value(alone, 100.0, ignored).value_or(NAN)) << c.key << " row " << row;
    }
  }
}

// The point mode is matched after trimming and without regard to case, and the variant is used
// only if the log has that column. Otherwise the plain key comes back: "pitch" stays "pitch"
// because there is no pitch_windward, and "avg" asks for no variant even though heel_windward
// exists.
TEST(MetricConversion, windward_variants_follow_the_point_mode_when_the_log_has_them) {
  const ResidentSession session =
      load_session({session_log("a", 1, {FixtureColumn{"heel_windward", "value", "f32", {1}, {}}})});
  const ResidentLog& log = *session.logs.front();
  EXPECT_EQ(resolve_windward_metric_variant(log, "heel", "  WWLW "), "heel_windward");
  EXPECT_EQ(resolve_windward_metric_variant(log, "heel", "legwise windward"), "heel_windward");
  EXPECT_EQ(resolve_windward_metric_variant(log, "heel", "legwise_value"), "heel");  // no heel_legwise column
  EXPECT_EQ(resolve_windward_metric_variant(log, "pitch", "windward"), "pitch");
  EXPECT_EQ(resolve_windward_metric_variant(log, "heel", "avg"), "heel");
}

}  // namespace
}  // namespace bw::core
