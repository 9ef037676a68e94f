// The XY window: request checks and clamps, the regression of each boat and of the fleet, thinning by
// log time, unit and bearing conversion, the axes, the metric list, and the packed dots and grids.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "brightwake/core/windows/xy/xy_packing.h"
#include "brightwake/core/windows/xy/xy_window.h"
#include "session/session_fixtures.h"

namespace bw::core {
namespace {

using testing::FixtureColumn;
using testing::load_session;
using testing::session_log;

// Takes XY requests through validation, payload building and packing, and compares the results
// with numbers worked out by hand. Most payload tests load a session from fixture columns, adjust
// it with set_xy_registry or set_xy_column, build the payload and read its packed bytes back
// through xy_floats. The packing tests skip the session and hand series straight to the packer. A
// registry belongs to its session object, so it has to be set again after a new session is
// assigned. Requests made here have a cadence of 0, which turns thinning off, so a test of
// thinning must set its own.
XyWindowRequest xy_request(std::string x = "bx", std::string y = "by") {
  XyWindowRequest r;
  r.contract_name = std::string(kXyWindowRequestContract);
  r.contract_version = kXyWindowRequestVersion;
  r.x_metric_key = std::move(x);
  r.y_metric_key = std::move(y);
  r.render_cadence_hz = 0;
  return r;
}

// Replaces the whole registry, so definitions from an earlier call are gone. Keys should be
// distinct: for a repeated one the index would point at the later row.
void set_xy_registry(ResidentSession& session, std::vector<ValueDefinition> rows) {
  auto registry = std::make_shared<ValueRegistry>();
  for (ValueDefinition& row : rows) {
    // The size before the push is the position the row will get, and the key must be read before
    // the row is moved away.
    registry->key_index[row.key] = registry->rows.size();
    registry->rows.push_back(std::move(row));
  }
  session.value_registry = std::move(registry);
}

ValueDefinition xy_definition(std::string key, std::string units, bool bearing = false, bool absolute = false) {
  ValueDefinition d;
  d.key = std::move(key);
  // Reads d.key because the parameter has already been moved from. The blanks at both ends let a
  // test see that the axis label is trimmed.
  d.show_name = " " + d.key + " name ";
  d.units = std::move(units);
  d.is360_degrees = bearing;
  d.absolute = absolute;
  d.digits_show = 2;
  return d;
}

// Overwrites the values of a loaded column and leaves its key and place alone, so the column index
// still fits. The position counts in log_order. A key the log lacks changes nothing, and the new
// values should have as many rows as the other columns.
void set_xy_column(ResidentSession& session, std::size_t position, std::string_view key, std::vector<double> values) {
  ResidentLog* log = session.mutable_log_for_handle(session.log_order[position]);
  for (ResidentColumn& c : log->columns) {
    // The vector is moved into the column, so only one column of the log may carry this key.
    if (c.key == key) c.values = make_typed_buffer(TypedColumn(std::move(values)));
  }
}

// Copies the bytes instead of casting the pointer, since a byte buffer need not be aligned for
// floats. The size must be a multiple of 4, or the copy would run past the end of the vector.
std::vector<float> xy_floats(const Bytes& packed) {
  std::vector<float> out(packed.size() / 4);
  if (!out.empty()) std::memcpy(out.data(), packed.data(), packed.size());
  return out;
}

TEST(XyWindowRequest, every_check_fails_in_order_and_values_are_normalised) {
  XyWindowRequest r = xy_request();
  // Two faults in one request give two diagnostics: the check goes on after the first failure.
  r.display_mode = "bars";
  r.max_points = 500;
  XyRequestCheck check = validate_xy_window_request(r);
  ASSERT_EQ(check.diagnostics.size(), 2u);
  EXPECT_EQ(check.diagnostics[0].code, "xy_window_display_mode");
  EXPECT_EQ(check.diagnostics[0].message, "XY display mode must be dots, heatmap, or boat_heatmap");
  EXPECT_EQ(check.diagnostics[1].code, "xy_window_max_points");
  EXPECT_EQ(check.diagnostics[1].message, "XY max points must be between 1000 and 200000");

  // One blank metric key is enough to fail, even though the Y key is valid.
  r = xy_request(" ", "by");
  r.contract_name = "Xy";
  r.contract_version = 1;
  // NaN has no nearest limit to clamp to, so it is reported, while finite values outside the range
  // are clamped without a diagnostic.
  r.render_cadence_hz = std::nan("");
  r.speed_unit = "mph";
  r.bearing_reference = "grid";
  check = validate_xy_window_request(r);
  std::vector<std::string> codes;
  for (const SessionDiagnostic& d : check.diagnostics) codes.push_back(d.code);
  EXPECT_EQ(codes, (std::vector<std::string>{"xy_window_request_contract_name", "xy_window_request_contract_version",
                                             "xy_window_metric_keys", "xy_window_render_cadence",
                                             "xy_window_speed_unit", "xy_window_bearing_reference"}));
  EXPECT_EQ(check.diagnostics[0].message, "Expected BrightwakeXyWindowRequest, got Xy");
  EXPECT_EQ(check.diagnostics[1].message, "Expected XY request version 2, got 1");
  EXPECT_EQ(check.diagnostics[4].message, "Speed unit must be kn, kmh, or ms");

  // Zero and below become 0, which means no thinning. Positive rates are held between 0.05 and 60,
  // so 0.01 rises to 0.05 and 1000 drops to 60.
  const struct {
    double cadence;
    double clamped;
  } cadences[] = {{0, 0}, {-3, 0}, {1000, 60}, {0.01, 0.05}, {2, 2}};
  for (const auto& c : cadences) {
    r = xy_request();
    r.render_cadence_hz = c.cadence;
    r.display_mode = " Heatmap ";
    r.bearing_reference = "Magnetic";
    r.speed_unit = "m/s";
    check = validate_xy_window_request(r);
    EXPECT_TRUE(check.diagnostics.empty()) << c.cadence;
    EXPECT_EQ(check.render_cadence_hz, c.clamped) << c.cadence;
    EXPECT_EQ(check.display_mode, "heatmap");
    EXPECT_EQ(check.bearing_reference, "magnetic");
    EXPECT_EQ(check.speed_unit, "ms");
  }

  auto read = deserialize_xy_window_request(
      R"({"contractName":"BrightwakeXyWindowRequest","contractVersion":2,"xMetricKey":"SOG","yMetricKey":"heel"})");
  ASSERT_TRUE(read.ok()) << read.error();
  // The JSON names neither field, so these are the defaults of the reader; a cadence left out
  // means 2 Hz, not 0.
  EXPECT_EQ(read->max_points, 60000u);
  EXPECT_EQ(read->render_cadence_hz, 2.0);
  EXPECT_EQ(validate_xy_window_request(*read).x_key, "sog");
  // Missing metric keys already fail the read, whereas a blank key passes as text and is caught by
  // validation.
  EXPECT_FALSE(deserialize_xy_window_request(R"({"contractName":"BrightwakeXyWindowRequest","contractVersion":2})").ok());
}

TEST(XyWindowPayload, a_straight_line_regresses_exactly_and_a_flat_one_has_no_correlation) {
  // Log a follows y = 2x and log b stays at y = 5, so slope, intercept and correlation are known
  // exactly.
  ResidentSession session = load_session(
      {session_log("a", 3, {{"bx", "value", "f64", {1, 2, 3}, {}}, {"by", "value", "f64", {2, 4, 6}, {}}}),
       session_log("b", 3, {{"bx", "value", "f64", {1, 2, 3}, {}}, {"by", "value", "f64", {5, 5, 5}, {}}}),
       session_log("no-y", 3, {{"bx", "value", "f64", {1, 2, 3}, {}}})});
  XyWindowRequest r = xy_request();
  r.fleet_role_scope.assignments = {{"b", FleetRole::watch}};
  r.fleet_role_scope.watch_order = {"b"};
  auto p = build_xy_window_payload(session, r);
  ASSERT_TRUE(p.ok()) << p.error().front().message;
  ASSERT_EQ(p->series.size(), 2u);  // the log without "by" leaves no series and no diagnostic
  EXPECT_TRUE(p->diagnostics.empty());
  const XyRegressionStats& line = *p->series[0].stats;
  EXPECT_EQ(line.sample_count, 3u);
  EXPECT_DOUBLE_EQ(line.slope, 2.0);
  EXPECT_DOUBLE_EQ(line.intercept, 0.0);
  EXPECT_DOUBLE_EQ(*line.correlation, 1.0);
  EXPECT_EQ(line.x_min, 1.0);
  EXPECT_EQ(line.x_max, 3.0);
  const XyRegressionStats& flat = *p->series[1].stats;
  EXPECT_DOUBLE_EQ(flat.slope, 0.0);
  EXPECT_DOUBLE_EQ(flat.intercept, 5.0);
  EXPECT_FALSE(flat.correlation);
  EXPECT_EQ(p->series[1].fleet_role, FleetRole::watch);
  // The fleet regression runs over the points of both boats together, 3 + 3.
  EXPECT_EQ(p->overall_stats->sample_count, 6u);
  EXPECT_EQ(p->series[0].title, "Race 1");
  EXPECT_EQ(p->render_cadence_source_points, 6u);
  EXPECT_EQ(p->render_cadence_used_points, 6u);

  // Dots: eight bytes a point, each series where its offset says.
  EXPECT_EQ(p->packed_kind, "xy-f32");
  // 6 points * 2 floats * 4 bytes = 48.
  EXPECT_EQ(p->packed_byte_length, 48u);
  // The offset counts points, not bytes or floats: point 3 begins at float 6 and byte 24.
  EXPECT_EQ(p->series[1].point_offset, 3u);
  const std::vector<float> dots = xy_floats(p->packed);
  EXPECT_EQ((std::vector<float>(dots.begin(), dots.begin() + 6)), (std::vector<float>{1, 2, 2, 4, 3, 6}));
  EXPECT_EQ(p->available_metric_keys, (std::vector<std::string>{"bx", "by"}));
  EXPECT_EQ(p->x_axis.label, "SOG");  // no definition of its own: the registry's default one

  // A hidden boat counts nowhere.
  r.fleet_role_scope.assignments = {{"a", FleetRole::hidden}};
  r.fleet_role_scope.watch_order.clear();
  p = build_xy_window_payload(session, r);
  ASSERT_TRUE(p.ok());
  ASSERT_EQ(p->series.size(), 1u);
  EXPECT_EQ(p->series[0].log_id, "b");
  EXPECT_EQ(p->render_cadence_source_points, 3u);
}

TEST(XyWindowPayload, thinning_by_log_time_is_per_boat_and_lets_time_run_backwards) {
  ResidentSession session = load_session(
      {session_log("a", 5, {{"bx", "value", "f64", {1, 2, 3, 4, 5}, {}}, {"by", "value", "f64", {1, 2, 3, 4, 5}, {}}}),
       session_log("b", 2, {{"bx", "value", "f64", {1, 2}, {}}, {"by", "value", "f64", {1, 2}, {}}})});
  // At 2 Hz used samples are 450 ms apart: 449 ms is skipped, 450 ms used, an earlier time used.
  set_xy_column(session, 0, "ts", {0, 449, 450, 100, 120});
  set_xy_column(session, 1, "ts", {0, 10});
  XyWindowRequest r = xy_request();
  r.render_cadence_hz = 2;
  auto p = build_xy_window_payload(session, r);
  ASSERT_TRUE(p.ok());
  ASSERT_EQ(p->series.size(), 2u);
  EXPECT_EQ(p->series[0].source_point_count, 5u);
  // Row 1 is 449 ms after row 0 and is skipped, row 2 is 450 ms after it and is used. Row 3 goes
  // back to 100 and is used, which makes 100 the new reference, so row 4 at 120 is only 20 ms
  // later and is skipped.
  EXPECT_EQ(p->series[0].cadence_point_count, 3u);  // rows 0, 2 and 3
  EXPECT_EQ(p->series[1].cadence_point_count, 1u);
  // Seven source points less four used: two skipped in a, one in b.
  EXPECT_EQ(p->render_cadence_skipped_points, 3u);
  EXPECT_EQ(p->render_cadence_hz, 2.0);
  const std::vector<float> dots = xy_floats(p->packed);
  EXPECT_EQ((std::vector<float>(dots.begin(), dots.begin() + 6)), (std::vector<float>{1, 1, 3, 3, 4, 4}));
}

TEST(XyWindowPayload, units_absolute_values_and_the_axes_follow_the_definitions) {
  ResidentSession session = load_session(
      {session_log("a", 1, {{"aws", "value", "f64", {10}, {}}, {"heel", "value", "f64", {-12}, {}}})});
  set_xy_registry(session, {xy_definition("aws", "m/s"), xy_definition("heel", "deg", false, true)});
  XyWindowRequest r = xy_request("aws", "heel");
  auto p = build_xy_window_payload(session, r);
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->x_axis.units, "kn");
  EXPECT_EQ(p->x_axis.label, "aws name");
  EXPECT_EQ(p->x_axis.digits, 2u);
  EXPECT_EQ(p->y_axis.units, "deg");
  EXPECT_TRUE(p->y_axis.absolute);
  const std::vector<float> dots = xy_floats(p->packed);
  ASSERT_EQ(dots.size(), 2u);
  // 10 m/s is about 19.44 kn. The request names no speed unit, so knots are the default.
  EXPECT_FLOAT_EQ(dots[0], static_cast<float>(10 * 1.9438461717893492));
  // The definition of heel is absolute, so -12 is plotted as 12.
  EXPECT_EQ(dots[1], 12.0f);
  EXPECT_FALSE(p->series[0].stats);  // one point
  EXPECT_FALSE(p->overall_stats);

  r.speed_unit = "kmh";
  session = load_session({session_log("a", 1, {{"aws", "value", "f64", {10}, {}}, {"heel", "value", "f64", {10}, {}}})});
  // The new session came without this registry, so the definitions are set again, this time with
  // knots as the source unit.
  set_xy_registry(session, {xy_definition("aws", "kn"), xy_definition("heel", "deg")});
  p = build_xy_window_payload(session, r);
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->x_axis.units, "km/h");
  // One y of 10: padded by half a unit, nice ticks of 0.2 from 9.4 to 10.6.
  EXPECT_EQ(p->y_axis.ticks.size(), 7u);
  // The padded range 9.5 to 10.5 is widened to the next multiples of 0.2, so the axis starts and
  // ends on a tick.
  EXPECT_NEAR(p->y_axis.minimum, 9.4, 1e-12);
  EXPECT_NEAR(p->y_axis.maximum, 10.6, 1e-12);

  // No used point: empty series, axes 0 to 1 without ticks, all counts 0.
  session = load_session({session_log("a", 2, {{"aws", "value", "f64", {NAN, NAN}, {}}, {"heel", "value", "f64", {1, 2}, {}}})});
  p = build_xy_window_payload(session, xy_request("aws", "heel"));
  ASSERT_TRUE(p.ok());
  EXPECT_TRUE(p->series.empty());
  EXPECT_FALSE(p->overall_stats);
  EXPECT_EQ(p->x_axis.minimum, 0.0);
  EXPECT_EQ(p->x_axis.maximum, 1.0);
  EXPECT_TRUE(p->y_axis.ticks.empty());
  EXPECT_EQ(p->render_cadence_source_points, 0u);
  EXPECT_EQ(p->packed_byte_length, 0u);
}

TEST(XyWindowPayload, a_defined_key_is_converted_by_the_units_of_its_row) {
  // Whatever the key says (km/h in its name, vmg), the row's units decide.
  const struct {
    const char* key;
    const char* units;
    const char* speed_unit;
    const char* shown;
    double x;
  } cases[] = {
      {"spd_kmh", "km/h", "kn", "kn", 10 * 0.5399568034557235},
      {"vmg", "m/s", "kn", "kn", 10 * 1.9438461717893492},
      {"vmg", "deg", "kmh", "deg", 10},
      {"sog", "", "kmh", "", 10},
  };
  for (const auto& c : cases) {
    ResidentSession session = load_session(
        {session_log("a", 1, {{c.key, "value", "f64", {10}, {}}, {"heel", "value", "f64", {1}, {}}})});
    set_xy_registry(session, {xy_definition(c.key, c.units), xy_definition("heel", "deg")});
    XyWindowRequest r = xy_request(c.key, "heel");
    r.speed_unit = c.speed_unit;
    auto p = build_xy_window_payload(session, r);
    ASSERT_TRUE(p.ok()) << c.key;
    EXPECT_EQ(p->x_axis.units, c.shown) << c.key << " " << c.units;
    const std::vector<float> dots = xy_floats(p->packed);
    ASSERT_EQ(dots.size(), 2u) << c.key;
    // Exact equality holds only if the product is formed in double and rounded to float once, as
    // it is here.
    EXPECT_EQ(dots[0], static_cast<float>(c.x)) << c.key << " " << c.units;
  }
}

TEST(XyWindowPayload, an_unconvertible_direction_drops_its_rows_with_one_warning_per_log_and_metric) {
  // "heading" on a log without bearing metadata has no known reference.
  ResidentSession session = load_session(
      {session_log("b", 3, {{"heading", "value", "f64", {10, 20, 30}, {}}, {"sog", "value", "f64", {5, 6, 7}, {}}}),
       session_log("a", 2, {{"heading", "value", "f64", {10, 20}, {}}, {"sog", "value", "f64", {5, 6}, {}}}),
       session_log("c", 2, {{"cog", "value", "f64", {370, -10}, {}}, {"sog", "value", "f64", {5, 6}, {}}})});
  set_xy_registry(session, {xy_definition("heading", "deg", true), xy_definition("cog", "deg", true)});
  // Logs b and a lose 3 and 2 rows but get one warning each. Log c has no heading column, so it is
  // left out without a warning.
  auto p = build_xy_window_payload(session, xy_request("sog", "heading"));
  ASSERT_TRUE(p.ok());
  EXPECT_TRUE(p->series.empty());
  ASSERT_EQ(p->diagnostics.size(), 2u);  // ordered by log id
  EXPECT_EQ(p->diagnostics[0].level, "warning");
  EXPECT_EQ(p->diagnostics[0].code, "xy_bearing_conversion_unavailable");
  EXPECT_EQ(p->diagnostics[0].message, "a heading bearing conversion is unavailable");
  EXPECT_FALSE(p->diagnostics[0].query_id);
  EXPECT_EQ(p->diagnostics[1].message, "b heading bearing conversion is unavailable");

  // A true course asked in true north is only wrapped into 0 .. 360.
  p = build_xy_window_payload(session, xy_request("cog", "sog"));
  ASSERT_TRUE(p.ok());
  EXPECT_TRUE(p->diagnostics.empty());
  ASSERT_EQ(p->series.size(), 1u);
  const std::vector<float> dots = xy_floats(p->packed);
  // 370 - 360 = 10 and -10 + 360 = 350. X values stand at the even places, because each dot is an
  // X, Y pair.
  EXPECT_EQ(dots[0], 10.0f);
  EXPECT_EQ(dots[2], 350.0f);
}

TEST(XyWindowPayload, the_metric_list_holds_value_keys_without_their_variants) {
  const ResidentSession session = load_session(
      {session_log("a", 1, {{"Boat Speed", "value", "f32", {1}, {}}, {"heel_windward", "derived", "f32", {1}, {}}}),
       session_log("b", 1, {{"vmg", "derived", "f32", {1}, {}}, {"tws_legwise", "derived", "f32", {1}, {}}})});
  // "Boat Speed" is listed in its normalised form, and the _windward and _legwise keys are left
  // out. The two requested keys appear although neither log has them, and the list is sorted.
  EXPECT_EQ(collect_available_metric_keys(session, "zz", "atw"),
            (std::vector<std::string>{"atw", "boat_speed", "vmg", "zz"}));
}

// Makes one series per size, its points 100 ms apart with X equal to their index in the series and
// Y at 1. The X of a packed dot therefore tells which point was kept.
std::vector<XySeries> xy_series_of(std::vector<std::size_t> sizes) {
  std::vector<XySeries> out;
  for (std::size_t n : sizes) {
    XySeries s;
    for (std::size_t i = 0; i < n; ++i) s.points.push_back({i * 100.0, static_cast<float>(i), 1.0f});
    out.push_back(std::move(s));
  }
  return out;
}

TEST(XyPacking, dots_keep_every_step_th_point_counted_across_the_fleet) {
  const struct {
    std::uint64_t total;
    std::uint64_t step;
    std::uint64_t pairs;
  } cases[] = {{60000, 1, 60000}, {60001, 2, 30001}};
  for (const auto& c : cases) {
    const XyPacked packed = pack_xy_window_payload(xy_series_of({c.total}), "dots", 60000, c.total, {});
    EXPECT_EQ(packed.render_sample_step, c.step) << c.total;
    EXPECT_EQ(packed.packed.size(), c.pairs * 8) << c.total;
  }
  const XyPacked packed = pack_xy_window_payload(xy_series_of({1000, 2000}), "dots", 1000, 3000, {});
  EXPECT_EQ(packed.render_sample_step, 3u);
  EXPECT_EQ(packed.packed.size(), 1000u * 8);
  ASSERT_EQ(packed.series.size(), 2u);
  // With step 3 the first boat gives indices 0, 3, ... 999, which is 334 points. The count runs on
  // into the second boat, whose first kept point is 1002 overall and 2 in its own series.
  // Restarting per boat would keep 334 + 667 points and pass the limit of 1000.
  EXPECT_EQ(packed.series[0].point_count, 334u);
  EXPECT_EQ(packed.series[1].point_offset, 334u);
  EXPECT_EQ(packed.series[1].point_count, 666u);
  EXPECT_EQ(xy_floats(packed.packed)[2 * 334], 2.0f);  // the second boat's points 2, 5, ... 1997
  EXPECT_FALSE(packed.heatmap);
  EXPECT_EQ(packed.packed_point_stride_bytes, 8u);
}

// The grid against the Gaussian written out cell by cell, for single points at fractions of a cell,
// at every edge and in the corners: the same cells take a part, each within a float rounding of
// exp(-d²/4.5) times the weight.
TEST(XyPacking, density_splat_matches_the_gaussian_of_each_cell) {
  const XyAxisBounds unit{0, 1, 0, 1};
  for (const auto& [x, y] : std::vector<std::pair<float, float>>{
           {0.5f, 0.5f}, {0.123f, 0.871f}, {0.9987f, 0.4321f}, {0.985f, 0.02f}, {0, 0}, {1, 1}, {0.0031f, 0.9993f},
           {0.689605713f, 0.095608443f}}) {
    std::vector<XySeries> one(1);
    one[0].points = {{0, x, y}};  // a single point weighs 0.1
    const std::vector<float> grid = xy_floats(pack_xy_window_payload(one, "boat_heatmap", 1000, 1, unit).packed);
    ASSERT_EQ(grid.size(), 43008u);
    // The 224 columns span X over 223 steps and the 192 rows span Y over 191. Row 0 is the Y
    // maximum, hence 1 - y; (0.5, 0.5) lands at column 111.5, row 95.5.
    const double c = static_cast<double>(x) * 223, r = (1 - static_cast<double>(y)) * 191;
    for (int row = 0; row < 192; ++row) {
      for (int col = 0; col < 224; ++col) {
        const double d2 = (col - c) * (col - c) + (row - r) * (row - r);
        // Cells more than 3 away from the centre get exactly 0. The product with the weight is
        // taken in double and narrowed last; another order could change the final bit.
        const float expected = d2 > 9 ? 0.0f : static_cast<float>(std::exp(-d2 / 4.5) * 0.1);
        // One exponential of d² as it is, to the bit.
        EXPECT_EQ(grid[row * 224 + col], expected) << x << "," << y << " cell " << row << "," << col;
      }
    }
  }
}

TEST(XyPacking, density_grids_splat_time_weighted_gaussians) {
  const XyAxisBounds unit{0, 1, 0, 1};
  const XyPacked empty_fleet = pack_xy_window_payload({}, "heatmap", 1000, 0, unit);
  // A fleet grid is written even without points: 192 * 224 cells * 4 bytes, all zero. Boat grids
  // come one per series, so no series means no bytes.
  EXPECT_EQ(empty_fleet.packed.size(), 172032u);
  EXPECT_EQ(empty_fleet.heatmap->sample_count, 0u);
  EXPECT_EQ(empty_fleet.heatmap->max_density, 0.0);
  EXPECT_EQ(empty_fleet.packed_kind, "fleet-density-f32");
  EXPECT_TRUE(pack_xy_window_payload({}, "boat_heatmap", 1000, 0, unit).packed.empty());

  // The middle of the axes, 1 s before the next point: centred on column 111.5 and row 95.5.
  std::vector<XySeries> middle(1);
  middle[0].points = {{0, 0.5f, 0.5f}, {1000, 2.0f, -1.0f}};
  const XyPacked grid = pack_xy_window_payload(middle, "heatmap", 1000, 2, unit);
  const std::vector<float> cells = xy_floats(grid.packed);
  // The centre lies half a cell from four cells in both directions, so d² = 0.25 + 0.25 = 0.5.
  const float corner = static_cast<float>(std::exp(-0.5 / 4.5));
  for (std::size_t at : {95u * 224 + 111, 95u * 224 + 112, 96u * 224 + 111, 96u * 224 + 112}) {
    EXPECT_FLOAT_EQ(cells[at], corner) << at;
  }
  EXPECT_EQ(cells[95 * 224 + 107], 0.0f);  // outside the window's columns 108 .. 115
  // Right of and below the bounds: centred on column 223, row 191, with the weight of the gap back (1 s).
  EXPECT_FLOAT_EQ(cells[191 * 224 + 223], 1.0f);
  // The point outside the bounds is counted too, since it is moved to the edge and not dropped.
  EXPECT_EQ(grid.heatmap->sample_count, 2u);
  EXPECT_FLOAT_EQ(static_cast<float>(grid.heatmap->max_density), 1.0f);

  // Gaps of 5 s weigh 2, of 20 ms 0.1.
  std::vector<XySeries> weighted(1);
  // A point weighs the seconds to the next one, held between 0.1 and 2, so 5 s gives 2 and 0.02 s
  // gives 0.1. The last point has no next one and uses the gap before it.
  weighted[0].points = {{0, 0, 1}, {5000, 1, 0}, {5020, 1, 0}};
  const std::vector<float> w = xy_floats(pack_xy_window_payload(weighted, "heatmap", 1000, 3, unit).packed);
  EXPECT_FLOAT_EQ(w[0], 2.0f);                 // top left: X minimum, Y maximum
  EXPECT_FLOAT_EQ(w[191 * 224 + 223], 0.2f);  // two points of 0.1 on the bottom right

  const XyPacked boats = pack_xy_window_payload(xy_series_of({1, 1, 1}), "boat_heatmap", 1000, 3, unit);
  // Three grids of 172032 bytes, one for each boat.
  EXPECT_EQ(boats.packed.size(), 516096u);
  ASSERT_EQ(boats.series.size(), 3u);
  // Density offsets count floats, so the second grid starts at float 43008, which is byte 172032.
  EXPECT_EQ(boats.series[1].density_offset, 43008u);
  EXPECT_EQ(boats.series[2].density_offset, 86016u);
  EXPECT_EQ(boats.series[2].density_count, 43008u);
  EXPECT_EQ(boats.packed_offset_unit, "float32-scalars");
  EXPECT_EQ(boats.heatmap->radius_cells, 3u);
}

}  // namespace
}  // namespace bw::core
