// The polar window: request checks and clamps, angles against the wind, thinning by log time, the
// low-speed cut-off, the ring scale, decimated dots and the density grids.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "brightwake/core/windows/density_splat.h"
#include "brightwake/core/windows/polar/polar_window_payload.h"
#include "brightwake/json/record.h"
#include "session/session_fixtures.h"

namespace bw::core {
namespace {

using testing::load_session;
using testing::session_log;

// A request with thinning and the low-speed cut-off both set to 0, which switches them off, so
// each test below sets just the fields it is about. Wind angle, mode and point limit keep the
// struct's own defaults.
PolarWindowRequest polar_request() {
  PolarWindowRequest r;
  r.contract_name = std::string(kPolarWindowRequestContract);
  r.contract_version = 2;
  r.render_cadence_hz = 0;
  r.low_speed_cutoff_percent = 0;
  return r;
}

// The bytes are copied rather than read through a cast pointer, so the packed buffer needs no
// float alignment. An empty buffer skips the copy, since data() may then be null.
std::vector<float> polar_floats(const Bytes& packed) {
  std::vector<float> out(packed.size() / 4);
  if (!out.empty()) std::memcpy(out.data(), packed.data(), packed.size());
  return out;
}

// Works on the first log of the session, which must therefore hold at least one. A key that no
// column has changes nothing. The row count stays as it was, so pass one value for each row of the
// log.
void set_polar_column(ResidentSession& session, std::string_view key, std::vector<double> values) {
  ResidentLog* log = session.mutable_log_for_handle(session.log_order[0]);
  for (ResidentColumn& c : log->columns) {
    if (c.key == key) c.values = make_typed_buffer(TypedColumn(std::move(values)));
  }
}

// Bad fields don't stop the check: three faults give three diagnostics, in the fixed order name,
// version, display mode.
TEST(PolarWindowRequest, checks_run_in_order_and_clamp_what_they_accept) {
  PolarWindowRequest r = polar_request();
  r.contract_name = "Polar";
  r.contract_version = 3;
  r.display_mode = "Bars";
  PolarRequestCheck check = validate_polar_window_request(r);
  ASSERT_EQ(check.diagnostics.size(), 3u);
  EXPECT_EQ(check.diagnostics[0].code, "polar_window_request_contract_name");
  EXPECT_EQ(check.diagnostics[1].message, "Expected Polar request version 2, got 3");
  EXPECT_EQ(check.diagnostics[2].code, "polar_window_display_mode");

  // Cadence in, cadence out: 0.01 Hz is raised to 0.05 and 100 Hz lowered to 60, but -3 becomes 0,
  // which means no thinning, and not the lower limit.
  const struct {
    double cadence;
    double expected;
  } cadences[] = {{0.01, 0.05}, {100, 60}, {-3, 0}, {2, 2}};
  for (const auto& c : cadences) {
    r = polar_request();
    r.render_cadence_hz = c.cadence;
    // Blanks and capitals are accepted in the display mode and come back normalised. The cut-off
    // of 40 % is held to 25 without a diagnostic.
    r.display_mode = " Heatmap ";
    r.low_speed_cutoff_percent = 40;
    check = validate_polar_window_request(r);
    EXPECT_TRUE(check.diagnostics.empty());
    EXPECT_EQ(check.render_cadence_hz, c.expected) << c.cadence;
    EXPECT_EQ(check.display_mode, "heatmap");
    EXPECT_EQ(check.low_speed_cutoff_percent, 25.0);
  }
  r = polar_request();
  // A NaN angle and a limit of 999 points are reported and not clamped, unlike the cadence and the
  // cut-off above.
  r.wind_angle_deg = std::nan("");
  r.max_points = 999;
  check = validate_polar_window_request(r);
  ASSERT_EQ(check.diagnostics.size(), 2u);
  EXPECT_EQ(check.diagnostics[0].code, "polar_window_wind_angle");
  EXPECT_EQ(check.diagnostics[1].code, "polar_window_max_points");

  // "COG" is the default source, so it equals a value-initialised PolarAngleSource. Blanks and
  // case don't matter here either.
  EXPECT_EQ(parse_polar_angle_source(" COG "), PolarAngleSource{});
  EXPECT_EQ(parse_polar_angle_source("hdg_wind"), (PolarAngleSource{PolarAngleSourceKind::heading, "heading_deg"}));
  EXPECT_EQ(parse_polar_angle_source("metric:TWA"), (PolarAngleSource{PolarAngleSourceKind::metric, "twa"}));
  // A name without the "metric:" prefix is still read as a metric column, here with its "_deg"
  // ending kept.
  EXPECT_EQ(parse_polar_angle_source("twa_deg"), (PolarAngleSource{PolarAngleSourceKind::metric, "twa_deg"}));
  // Five elements are enough: the point limit that follows them falls back to 60000. With the
  // fifth missing, below, the text is refused.
  auto read = deserialize_polar_window_request(R"(["BrightwakePolarWindowRequest",2,"","dots",220])");
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->max_points, 60000u);
  EXPECT_FALSE(deserialize_polar_window_request(R"(["BrightwakePolarWindowRequest",2,"","dots"])").ok());
}

// The step is 1, 2 or 5 times a power of ten, and the outer ring is the first multiple beyond the
// top speed: 12.3 takes step 2 and ends at 14, seven rings. A speed lying on a ring still gets one
// more, so 25 with step 5 ends at 30. Top speed 0 is scaled like 1.
TEST(PolarRingScale, rings_of_one_two_or_five_just_past_the_top_speed) {
  const struct {
    double top;
    double step;
    double outer;
    std::size_t rings;
  } cases[] = {{0, 0.2, 1.2000000000000002, 6}, {1, 0.2, 1.2000000000000002, 6}, {12.3, 2, 14, 7},
               {25, 5, 30, 6},                  {52, 10, 60, 6}};
  for (const auto& c : cases) {
    const PolarRingScale s = polar_ring_scale(c.top);
    EXPECT_EQ(s.step, c.step) << c.top;
    EXPECT_EQ(s.top, c.outer) << c.top;
    ASSERT_EQ(s.values.size(), c.rings) << c.top;
    EXPECT_EQ(s.values.front(), c.step);
  }
  // The ring values equal the short decimals exactly, while `top` in the table above is the raw
  // product 6 * 0.2, which is 1.2000000000000002 as a double. Comparing one with the other by ==
  // would fail.
  EXPECT_EQ(polar_ring_scale(0).values, (std::vector<double>{0.2, 0.4, 0.6, 0.8, 1.0, 1.2}));
}

TEST(PolarWindowPayload, angles_against_the_wind_thinning_and_the_cutoff) {
  ResidentSession session = load_session({session_log("a", 6, {{"sog", "value", "f32", {10, 20, 5, -0.0, 1, 2}, {}},
                                                               {"cog", "value", "f32", {10, 200, 20, 0, 0, 0}, {}}})});
  // Rows half a second apart, so that thinning to 1 Hz later drops every second row.
  set_polar_column(session, "ts", {0, 500, 1000, 1500, 2000, 2500});
  PolarWindowRequest r = polar_request();
  // The wind angle is subtracted from the course, and the result is brought into the range above
  // -180 up to and including 180.
  r.wind_angle_deg = 200;
  auto p = build_polar_window_payload(session, r);
  ASSERT_TRUE(p.ok()) << p.error().front().message;
  const std::vector<float> dots = polar_floats(p->packed);
  // Two floats a dot, angle then speed, for six rows. The row with speed -0.0 keeps its dot
  // because the cut-off is 0.
  ASSERT_EQ(dots.size(), 12u);
  EXPECT_EQ(dots[0], 170.0f);  // 10 − 200
  EXPECT_EQ(dots[2], 0.0f);    // 200 − 200
  EXPECT_EQ(dots[4], 180.0f);  // 20 − 200 = −180 becomes 180
  EXPECT_EQ(p->render_cadence_source_points, 6u);
  EXPECT_EQ(p->angle_source, "atw");
  EXPECT_EQ(p->packed_kind, "polar-f32");

  // 1 Hz thinning keeps the rows at 0, 1000 and 2000 ms (10, 5 and 1 kn; the 20 kn row is thinned
  // away); 40 % is held to 25 % of the 10 kn top, so the 1 kn row is cut; in km/h it reads 4.63.
  r.render_cadence_hz = 1;
  r.low_speed_cutoff_percent = 40;
  r.speed_unit = "kmh";
  p = build_polar_window_payload(session, r);
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->render_cadence_used_points, 3u);
  EXPECT_EQ(p->render_cadence_skipped_points, 3u);
  EXPECT_EQ(p->skipped_low_speed_points, 1u);
  // The 25 % is taken of the fastest row left after thinning, 10 kn, and gives 2.5 kn; taken of
  // the thinned 20 kn row it would be 5 kn. Despite its name the field holds the display unit,
  // here km/h.
  EXPECT_NEAR(p->low_speed_cutoff_kn, 2.5 * 1.852, 1e-12);
  EXPECT_EQ(p->speed_units, "km/h");
  ASSERT_EQ(p->series.size(), 1u);
  // Three rows pass the thinning and one falls to the cut-off, so two remain and the packed buffer
  // holds four floats.
  EXPECT_EQ(p->series[0].eligible_point_count, 2u);
  EXPECT_EQ(p->series[0].target_status, "not_sailgp");
  const std::vector<float> kept = polar_floats(p->packed);
  ASSERT_EQ(kept.size(), 4u);
  EXPECT_FLOAT_EQ(kept[1], static_cast<float>(10 * 1.852));

  // A hidden log gives no series.
  r.fleet_role_scope.assignments = {{"a", FleetRole::hidden}};
  p = build_polar_window_payload(session, r);
  ASSERT_TRUE(p.ok());
  EXPECT_TRUE(p->series.empty());
  // With nothing to draw, the scale is still filled in as for a top speed of 0, so the step is 0.2
  // and never zero.
  EXPECT_EQ(p->ring_step_kn, 0.2);
}

TEST(PolarPacking, dots_share_one_counter_across_boats_and_their_targets) {
  std::vector<PolarBoat> boats(2);
  for (int i = 0; i < 1500; ++i) boats[0].samples.push_back({i * 100.0, 0, static_cast<float>(i), std::nullopt});
  for (int i = 0; i < 501; ++i) boats[1].samples.push_back({i * 100.0, 0, 1, std::nullopt});
  boats[1].target_dots = {{1, 2}, {3, 4}};
  // 1500 + 501 samples and 2 target dots make 2003 points. Against a limit of 1000 the step is
  // 2003 / 1000 rounded up, 3, as a step of 2 would still leave 1002 points.
  const PolarPacked packed = build_polar_packed_series(boats, "dots", 1000, 2003, 0, 10);
  EXPECT_EQ(packed.render_sample_step, 3u);
  ASSERT_EQ(packed.series.size(), 2u);
  EXPECT_EQ(packed.series[0].point_count, 500u);
  // The offset counts points, not floats or bytes: the second boat starts after the 500 points
  // that the first one kept.
  EXPECT_EQ(packed.series[1].point_offset, 500u);
  EXPECT_EQ(packed.series[1].point_count, 167u);  // counters 1500, 1503 ... 2000
  EXPECT_EQ(packed.series[1].target_point_count, 1u);  // counter 2001 skipped, 2002 not on the step
  // Eight bytes a point, for two floats. The target dots lie in the same buffer as the samples.
  EXPECT_EQ(packed.packed.size(), 8u * (500 + 167 + 1));
}

TEST(PolarPacking, density_grids_splat_time_weighted_gaussians) {
  // The fleet heatmap has one grid whatever the number of boats: 128 * 128 floats, 65536 bytes,
  // all zero for no boats. "boat_heatmap" has one grid per boat, so no boats give no bytes.
  const PolarPacked empty_fleet = build_polar_packed_series({}, "heatmap", 1000, 0, 0, 10);
  EXPECT_EQ(empty_fleet.packed.size(), 65536u);
  EXPECT_EQ(empty_fleet.heatmap->sample_count, 0u);
  EXPECT_EQ(empty_fleet.heatmap->max_density, 0.0);
  EXPECT_TRUE(build_polar_packed_series({}, "boat_heatmap", 1000, 0, 0, 10).packed.empty());

  std::vector<PolarBoat> boats(1);
  // Angle 0 at the top speed lands in the middle of the upper edge, at column 63.5 and row 0. Cell
  // 62 is 1.5 away, hence exp(-2.25 / 2). Cell 61 is 2.5 away, outside the radius of 2 cells, and
  // stays exactly zero.
  boats[0].samples = {{0, 0, 10, std::nullopt}};  // a single sample weighs 0.1
  const PolarPacked one = build_polar_packed_series(boats, "boat_heatmap", 1000, 1, 0, 10);
  const std::vector<float> grid = polar_floats(one.packed);
  ASSERT_EQ(grid.size(), 16384u);
  EXPECT_FLOAT_EQ(grid[62], static_cast<float>(std::exp(-1.125) * 0.1));
  EXPECT_EQ(grid[61], 0.0f);
  EXPECT_EQ(grid[2 * 128 + 63], 0.0f);  // row 2 lies beyond the radius
  EXPECT_GT(grid[128 + 63], 0.0f);
  EXPECT_EQ(one.series[0].density_count, 16384u);
  EXPECT_EQ(one.heatmap->sample_count, 1u);

  // Each sample weighs the seconds to the next one, held between 0.1 and 2; the last uses the step
  // before it. Angle 90 at half the top speed gives column 0.75 * 127 = 95.25 and row 63.5.
  boats[0].samples = {{0, 90, 5, std::nullopt}, {10000, 90, 5, std::nullopt}, {10020, 90, 5, std::nullopt}};
  const PolarPacked weighted = build_polar_packed_series(boats, "heatmap", 1000, 3, 0, 10);
  const std::vector<float> fleet = polar_floats(weighted.packed);
  // At (95.25, 63.5): weights 2 (10 s to the next), 0.1 (20 ms) and 0.1 (20 ms back).
  EXPECT_NEAR(fleet[63 * 128 + 95], std::exp(-0.0625 / 2 - 0.125) * 2.2, 1e-5);
}

// The grid against the Gaussian written out cell by cell, for samples at many fractions of a cell and
// at the rim: the same cells take a part, each within a float rounding of exp(-d²/2) times the weight.
TEST(PolarPacking, density_splat_matches_the_gaussian_of_each_cell) {
  // The diagram maps -1..1 onto cell indices 0..127, so its centre lies at 63.5, between cells.
  constexpr double kTop = 10, kLast = 127;
  for (const auto& [angle, speed] : std::vector<std::pair<float, float>>{
           {0, 0},   {13.7f, 3.3f}, {-47.25f, 6.1f}, {90, 5},    {135.5f, 9.99f},
           {180, 10}, {-90, 10},     {33, 7.77f},    {90, 10},   {75, 9.8f},
           {-171.3f, 9.4f}, {264.9f, 2.2f}}) {
    std::vector<PolarBoat> boats(1);
    boats[0].samples = {{0, angle, speed, std::nullopt}};  // a single sample weighs 0.1
    const std::vector<float> grid = polar_floats(build_polar_packed_series(boats, "boat_heatmap", 1000, 1, 0, kTop).packed);
    ASSERT_EQ(grid.size(), 16384u);
    const double r = speed / kTop, a = angle * std::acos(-1.0) / 180;
    const double x = (0.5 + 0.5 * r * std::sin(a)) * kLast, y = (0.5 - 0.5 * r * std::cos(a)) * kLast;
    for (int row = 0; row < 128; ++row) {
      for (int col = 0; col < 128; ++col) {
        const double d2 = (col - x) * (col - x) + (row - y) * (row - y);
        const float expected = d2 > 4 ? 0.0f : static_cast<float>(std::exp(-d2 / 2) * 0.1);
        // The tolerance is relative to the expected value, so it is zero for cells beyond the
        // radius: those must hold exactly 0.
        EXPECT_NEAR(grid[row * 128 + col], expected, 2e-7 * expected)
            << "angle " << angle << " speed " << speed << " cell " << row << "," << col;
      }
    }
  }
}

// The place on the diagram is the sine and cosine of the angle in radians, to the last bit: at these
// samples a sum of series in degrees moves a cell of the grid.
TEST(PolarPacking, a_sample_lands_where_the_sine_and_cosine_of_its_angle_put_it) {
  constexpr double kTop = 10, kLast = 127;
  const GaussianSplat<2> splat(128, 128, 2.0);  // radius 2 cells, exp(-d²/2)
  for (const auto& [angle, speed] : std::vector<std::pair<float, float>>{
           {-135.361298f, 7.29470015f}, {-122.388397f, 9.11359978f}, {69.2279053f, 6.62669992f}, {33, 7.77f}}) {
    std::vector<PolarBoat> boats(1);
    boats[0].samples = {{0, angle, speed, std::nullopt}};  // a single sample weighs 0.1
    const std::vector<float> grid = polar_floats(build_polar_packed_series(boats, "boat_heatmap", 1000, 1, 0, kTop).packed);
    // The factor pi / 180 is formed before it is multiplied by the angle. Another order can change
    // the last bit of the radians, and the grids below are compared for exact equality.
    const double r = speed / kTop, a = angle * (std::acos(-1.0) / 180);
    std::vector<float> expected(16384, 0.0f);
    // The expected grid comes from the same splat with the same weight, so the position is what is
    // under test.
    splat.add(expected, (0.5 + 0.5 * r * std::sin(a)) * kLast, (0.5 - 0.5 * r * std::cos(a)) * kLast, 0.1);
    EXPECT_EQ(grid, expected) << "angle " << angle << " speed " << speed;
  }
}

}  // namespace
}  // namespace bw::core
