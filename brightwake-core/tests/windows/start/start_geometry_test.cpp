// The start window's geometry and sample searches: the line and its bias, the hull distance, the
// sample at a time, the nearest usable value, the line crossing nearest to the gun, the packing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "brightwake/core/numeric/geodesy.h"
#include "brightwake/core/windows/start/start_geometry.h"
#include "brightwake/core/windows/start/start_packing.h"
#include "brightwake/core/windows/start/start_samples.h"

namespace bw::core {
namespace {

// Degrees of longitude for `metres` east at latitude 50.
double east_deg(double metres) { return metres / metres_per_degree_lon(50.0); }

TEST(StartLineGeometry, length_bearing_and_bias_of_the_line) {
  // 100 m east-west, port end to the west, wind from the north: square to the wind.
  auto square = start_line_geometry(50, -east_deg(50), 50, east_deg(50), 0);
  ASSERT_TRUE(square);
  EXPECT_NEAR(square->line_length_m, 100, 1e-6);
  EXPECT_NEAR(square->line_bearing_deg, 270, 1e-9);
  EXPECT_NEAR(square->bias_angle_deg, 0, 1e-9);
  EXPECT_NEAR(square->line_bias_distance_m, 0, 1e-9);

  // Wind veered 10 degrees: the starboard (east) end is nearer the wind.
  auto veered = start_line_geometry(50, -east_deg(50), 50, east_deg(50), 10);
  ASSERT_TRUE(veered);
  EXPECT_NEAR(veered->bias_angle_deg, 10, 1e-9);
  EXPECT_NEAR(veered->line_bias_distance_m, 100 * std::sin(10 * kDegToRad), 1e-6);

  EXPECT_FALSE(start_line_geometry(50, 1, 50, 1, 0));
  // The longitude difference is brought into [-180, 180) by adding 180, not 540.
  auto near_zero = start_line_geometry(0, -0.00089846, 0, 0, 0);
  ASSERT_TRUE(near_zero);
  EXPECT_EQ(near_zero->line_length_m, 100.00036543508942);
  auto nan_wind = start_line_geometry(50, -east_deg(50), 50, east_deg(50), std::nan(""));
  ASSERT_TRUE(nan_wind);
  EXPECT_NEAR(nan_wind->line_length_m, 100, 1e-6);
  EXPECT_TRUE(std::isnan(nan_wind->bias_angle_deg));
  EXPECT_TRUE(std::isnan(nan_wind->line_bias_distance_m));

  // Ends either side of longitude 180 are a short line, not most of the way round the earth.
  auto dateline = start_line_geometry(0, 179.9995, 0, -179.9995, 0);
  ASSERT_TRUE(dateline);
  EXPECT_NEAR(dateline->line_length_m, 0.001 * metres_per_degree_lon(0), 1e-6);
  EXPECT_NEAR(dateline->line_bearing_deg, 270, 1e-6);
}

TEST(StartLineGeometry, bias_triangle_rises_to_the_favoured_end) {
  // Wind from the north; the port end 10 m further north is favoured by 10 m.
  const StartBiasTriangle t = start_bias_triangle({-50, 10}, {50, 0}, 0);
  EXPECT_EQ(t.upper, (BoatPoint{-50, 10}));
  EXPECT_EQ(t.lower, (BoatPoint{50, 0}));
  EXPECT_NEAR(t.corner.x, -50, 1e-9);
  EXPECT_NEAR(t.corner.y, 0, 1e-9);
  EXPECT_NEAR(t.height_m, 10, 1e-9);
  // Level ends: the starboard end counts as favoured and the triangle is flat.
  const StartBiasTriangle level = start_bias_triangle({-50, 0}, {50, 0}, 0);
  EXPECT_EQ(level.upper, (BoatPoint{50, 0}));
  EXPECT_EQ(level.height_m, 0);
}

TEST(StartLineGeometry, hull_distance_turns_the_hull_to_the_course) {
  // Line along y = 0 with the port end west: positive distances lie south, behind it.
  const StartLineFrame line = start_line_frame({-50, 0}, {50, 0});
  EXPECT_EQ(line.signed_distance({0, -7}), 7);
  const std::vector<BoatOutline> point = {{{0, 0}}};
  EXPECT_EQ(hull_distance_to_line({3, -7}, 45, point, line), 7);
  // A bow 4 m ahead of the device: heading north it is 4 m nearer the line, heading south 4 m further.
  const std::vector<BoatOutline> bow = {{{0, 4}, {0, 0}}};
  EXPECT_NEAR(*hull_distance_to_line({0, -10}, 0, bow, line), 6, 1e-9);
  EXPECT_NEAR(*hull_distance_to_line({0, -10}, 180, bow, line), 10, 1e-9);
  EXPECT_NEAR(*hull_distance_to_line({0, -10}, 90, bow, line), 10, 1e-9);
  EXPECT_FALSE(hull_distance_to_line({0, -10}, std::nan(""), bow, line));
  EXPECT_FALSE(hull_distance_to_line({0, -10}, 0, {}, line));
}

TEST(StartLineGeometry, wind_labels_are_whole_degrees_in_a_circle) {
  const struct {
    double angle;
    const char* label;
  } cases[] = {{359.6, "0°T"}, {224.5, "225°T"}, {-90, "270°T"}, {720, "0°T"}, {std::nan(""), "0°T"}};
  for (const auto& c : cases) EXPECT_EQ(format_true_wind_label(c.angle), c.label) << c.angle;
  EXPECT_EQ(format_magnetic_wind_label(12.4), "12°M");
}

StartSamples samples_of(std::vector<StartSample> list) { return StartSamples::from_samples(list); }

StartSample at_time(double ts, double lat = 0, double lon = 0) {
  StartSample s;
  s.ts_ms = ts;
  s.lat = lat;
  s.lon = lon;
  return s;
}

TEST(StartSamples, interpolates_between_neighbours) {
  StartSample a = at_time(1000, 50, 1);
  a.cog = 350;
  a.sog = 4;
  StartSample b = at_time(2000, 51, 2);
  b.cog = 10;
  b.dtl = 8;
  const StartSamples s = samples_of({a, b});

  const auto first = interpolate_start_sample(s, 1000);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->earlier, 0u);
  EXPECT_EQ(first->sample.cog, 350);

  const auto middle = interpolate_start_sample(s, 1500);
  ASSERT_TRUE(middle);
  EXPECT_EQ(middle->sample.cog, 0);  // the shorter way round
  EXPECT_EQ(middle->sample.sog, 4);  // only one side has a speed
  EXPECT_EQ(middle->sample.dtl, 8);
  EXPECT_EQ(middle->sample.lat, 50.5);
  EXPECT_TRUE(std::isnan(middle->sample.heading));

  EXPECT_FALSE(interpolate_start_sample(s, 999));
  EXPECT_FALSE(interpolate_start_sample(s, 2001));
  EXPECT_FALSE(interpolate_start_sample(samples_of({a}), 1000));
}

ResidentColumn sample_column(std::string key, std::vector<double> values) {
  ResidentColumn c;
  c.key = std::move(key);
  c.row_count = c.sample_count = values.size();
  c.values = make_typed_buffer(TypedColumn(std::move(values)));
  return c;
}

TEST(StartSamples, keep_usable_rows_in_time_order) {
  // Rows out of time order, one at longitude 180 (kept) and two just beyond the globe (dropped).
  const ResidentColumn ts = sample_column("ts", {3000, 1000, 2000, 4000, 1000});
  const ResidentColumn lat = sample_column("lat", {3, 1, 2, -90.5, 5});
  const ResidentColumn lon = sample_column("lon", {180, 0, 180.000001, 0, 0});
  const ResidentColumn sog = sample_column("sog", {30, 10, 20, 40, 50});
  const ResidentColumn* const fields[kStartSampleFields] = {&sog, nullptr, nullptr, nullptr, nullptr};
  const StartSamples s = StartSamples::from_columns(ts, lat, lon, fields);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(std::vector<double>(s.times().begin(), s.times().end()), (std::vector<double>{1000, 1000, 3000}));
  EXPECT_EQ(s.lat(1), 5);  // equal times keep row order
  EXPECT_EQ(s.field(StartSampleField::sog, 2), 30);
  EXPECT_TRUE(std::isnan(s.field(StartSampleField::cog, 2)));

  // An ordinary log is read in place: every row a sample, fields from their rows.
  const ResidentColumn plain_ts = sample_column("ts", {1000, 2000});
  const ResidentColumn plain_lat = sample_column("lat", {1, 2});
  const StartSamples plain = StartSamples::from_columns(plain_ts, plain_lat, plain_lat, fields);
  ASSERT_EQ(plain.size(), 2u);
  EXPECT_EQ(plain.times().data(), std::get<std::vector<double>>(*plain_ts.values).data());
  EXPECT_EQ(plain.field(StartSampleField::sog, 1), 10);
}

TEST(StartSamples, nearest_value_looks_twenty_samples_each_way) {
  for (const std::size_t at : {20u, 21u}) {
    std::vector<StartSample> list;
    for (int i = 0; i < 30; ++i) list.push_back(at_time(1000.0 * i));
    list[at].sog = 5;
    list[at].cog = -30;
    const StartSamples s = samples_of(list);
    EXPECT_EQ(nearest_finite_sog(s, 0).has_value(), at == 20) << at;
    EXPECT_EQ(nearest_finite_cog(s, 29).value_or(-1), 330) << at;  // reduced into [0, 360)
  }
  // The remainder of -0 is -0: the reduction keeps it.
  std::vector<StartSample> zero = {at_time(0)};
  zero[0].heading = -0.0;
  const auto heading = nearest_finite_heading(samples_of(zero), 0);
  ASSERT_TRUE(heading.has_value());
  EXPECT_TRUE(std::signbit(*heading));
}

// A boat sailing north across the line y = 0 (port end west) on the device basis; `y_at` gives its
// northing in metres at each whole second.
struct CrossingCase {
  const char* name;
  std::vector<double> y_at;
  double gun_s;
  std::optional<double> crossing_s;
};

TEST(StartSamples, crossing_nearest_to_the_gun_on_the_side_the_boat_heads_for) {
  const StartLocalFrame frame = start_local_frame(50, 0);
  const StartLineFrame line = start_line_frame({-50, 0}, {50, 0});
  const CrossingCase cases[] = {
      {"on the line at the gun", {-2, -1, 0, 1}, 2, 2},
      // Behind at the gun, over at 4 s, back at 6 s, over again at 9 s: the first after the gun.
      {"behind crosses after the gun", {-4, -3, -2, -1, 0, 1, 0, -1, -1, 0, 1}, 0, 4},
      {"crossing inside a step", {-2, -1, 1, 3}, 0, 1.5},
      // Over the line at the gun with no crossing before it: the nearest after it.
      {"over without a crossing before", {2, 1, 0.5, -1, -2, 2}, 0, 2 + 0.5 / 1.5},
      {"over after crossing before", {-2, 2, 3, 4}, 3, 0.5},
      {"never crosses", {-5, -4, -3, -2}, 1, std::nullopt},
  };
  for (const CrossingCase& c : cases) {
    std::vector<StartSample> list;
    for (std::size_t i = 0; i < c.y_at.size(); ++i) {
      list.push_back(at_time(1000.0 * i, 50 + c.y_at[i] / frame.metres_per_deg_lat, 0));
    }
    const StartSamples s = samples_of(list);
    const auto gun = interpolate_start_sample(s, 1000 * c.gun_s);
    ASSERT_TRUE(gun) << c.name;
    const auto crossing = find_start_line_crossing(s, *gun, 1000 * c.gun_s, frame, line, {}, "device");
    ASSERT_EQ(crossing.has_value(), c.crossing_s.has_value()) << c.name;
    if (crossing) {
      EXPECT_NEAR(crossing->ts_ms, 1000 * *c.crossing_s, 1e-6) << c.name;
    }
  }
}

TEST(StartSamples, hull_basis_measures_the_bow_along_the_heading) {
  const StartLocalFrame frame = start_local_frame(50, 0);
  const StartLineFrame line = start_line_frame({-50, 0}, {50, 0});
  const std::vector<BoatOutline> bow = {{{0, 3}, {0, 0}}};
  std::vector<StartSample> list;
  for (int i = 0; i < 6; ++i) {
    StartSample s = at_time(1000.0 * i, 50 + (i - 5) / frame.metres_per_deg_lat, 0);
    s.heading = 0;
    list.push_back(s);
  }
  const StartSamples s = samples_of(list);
  const auto gun = interpolate_start_sample(s, 0);
  // The bow 3 m ahead touches the line when the device is 3 m behind it, at 2 s.
  const auto hull = find_start_line_crossing(s, *gun, 0, frame, line, bow, kStartHullBasis);
  ASSERT_TRUE(hull);
  EXPECT_NEAR(hull->ts_ms, 2000, 1e-6);
  // Without a heading or course no sample can be measured on the hull basis.
  for (auto& x : list) x.heading = std::nan("");
  const StartSamples bare = samples_of(list);
  EXPECT_FALSE(find_start_line_crossing(bare, *interpolate_start_sample(bare, 0), 0, frame, line, bow, kStartHullBasis));
}

TEST(StartPacking, one_step_thins_every_path_alike) {
  const struct {
    std::uint64_t points, budget, step;
  } steps[] = {{2500, 1000, 3}, {0, 1000, 1}, {1000, 1000, 1}, {1001, 1000, 2}, {UINT64_MAX, 2, 1}};
  for (const auto& s : steps) EXPECT_EQ(start_sample_step(s.points, s.budget), s.step) << s.points;

  std::vector<StartSeriesInput> boats(3);
  for (int b = 0; b < 2; ++b) {
    for (int i = 0; i < 5; ++i) boats[b].path.push_back({10.0 * b + i, 0});
  }
  boats[1].hulls = {{{1, 2}, {3, 4}}, {}};
  boats[2].hulls = {{{5, 6}}};
  const StartPackedPaths packed = pack_start_local_paths(boats, 3);
  ASSERT_EQ(packed.series.size(), 3u);
  EXPECT_EQ(packed.series[0].path, (StartPackedRange{0, 2}));
  EXPECT_EQ(packed.series[0].source_path_point_count, 5u);
  EXPECT_EQ(packed.series[1].path, (StartPackedRange{2, 2}));
  EXPECT_EQ(packed.series[1].hull_polygons, (std::vector<StartPackedRange>{{4, 2}, {6, 0}}));
  EXPECT_EQ(packed.series[2].path, (StartPackedRange{6, 0}));
  EXPECT_EQ(packed.series[2].hull_polygons, (std::vector<StartPackedRange>{{6, 1}}));
  ASSERT_EQ(packed.packed.size(), 7u * 8);
  std::vector<float> xy(14);
  std::memcpy(xy.data(), packed.packed.data(), packed.packed.size());
  // Boat 0 keeps its points 0 and 3, boat 1 its points 1 and 4 (overall indices 6 and 9).
  EXPECT_EQ(xy, (std::vector<float>{0, 0, 3, 0, 11, 0, 14, 0, 1, 2, 3, 4, 5, 6}));
}

}  // namespace
}  // namespace bw::core
