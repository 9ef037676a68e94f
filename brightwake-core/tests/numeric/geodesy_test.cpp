// Geodesy: great-circle and local distances, line offsets, bearings and scale factors.
#include "brightwake/core/numeric/geodesy.h"
#include "brightwake/core/numeric/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace bw::core {
namespace {

TEST(Geodesy, haversine_wraps_longitude_and_refuses_bad_input) {
  // From 179 to -179 is 2 degrees across the date line, not 358. On the equator that is about
  // 222,390 m, or 111,195 m for one degree.
  EXPECT_NEAR(*haversine_distance_m(0, 179, 0, -179), 222390, 1);
  EXPECT_EQ(*haversine_distance_m(10, 20, 10, 20), 0.0);
  // Antipodal points are half a circumference apart, which is the diameter times pi / 2.
  EXPECT_NEAR(*haversine_distance_m(0, 0, 0, 180), kEarthDiameterM * M_PI / 2, 1e-6);
  for (double bad : {kNan, std::numeric_limits<double>::infinity()}) {
    EXPECT_FALSE(haversine_distance_m(bad, 0, 0, 0).has_value());
    // This form takes the same bad input but answers NaN where the other gives an empty optional.
    EXPECT_TRUE(std::isnan(haversine_distance_nan_m(0, 0, 0, bad)));
  }
}

TEST(Geodesy, initial_bearings_run_clockwise_from_north) {
  struct Case {
    double lat2, lon2;
    // Empty where no direction exists: the target is the start itself, or a coordinate is NaN.
    std::optional<double> bearing;
  } cases[] = {{1, 0, 0}, {0, 1, 90}, {-1, 0, 180}, {0, -1, 270}, {0, 0, std::nullopt}, {kNan, 0, std::nullopt}};
  for (const auto& c : cases) {
    const auto b = initial_bearing_deg(0, 0, c.lat2, c.lon2);
    // An assertion that ends the test here, since the bearing is dereferenced below.
    ASSERT_EQ(b.has_value(), c.bearing.has_value()) << c.lat2 << "," << c.lon2;
    if (b) {
      EXPECT_NEAR(*b, *c.bearing, 1e-9);
    }
  }
  EXPECT_NEAR(*initial_bearing_deg(0, 179.5, 0, -179.5), 90, 1e-9);  // across the date line
}

TEST(Geodesy, longitude_differences_wrap_into_the_half_open_circle) {
  // Differences past one and two turns either way, and the ends of the range: +180 is never given.
  struct Case {
    double a, b, difference;
  } cases[] = {{0, 10, 10},       {10, 0, -10},      {170, -170, 20},   {-170, 170, -20},    {0, 180, -180},
               {180, 0, -180},    {-180, 180, 0},    {0, 359.5, -0.5},  {0, 539.5, 179.5},   {0, 540, -180},
               {10, 400, 30},     {0, 719, -1},      {0, 1000, -80},    {0, -540, -180},     {0, -539.5, -179.5},
               {0, -900, -180}};
  for (const auto& c : cases) {
    // Compared exactly, with no tolerance. 0 to 539.5 loses one turn and gives 179.5, while 0 to
    // 540 would give 180 and so becomes -180.
    EXPECT_EQ(longitude_difference_deg(c.a, c.b), c.difference) << c.a << " to " << c.b;
  }
  EXPECT_TRUE(std::isnan(longitude_difference_deg(0, kNan)));
  EXPECT_TRUE(std::isnan(longitude_difference_deg(0, std::numeric_limits<double>::infinity())));
}

TEST(Geodesy, local_plane_scales_and_offsets) {
  EXPECT_NEAR(metres_per_degree_lon(60), 55807, 1);
  EXPECT_NEAR(metres_per_degree_lat(60), 111415, 1);
  // The scales depend on the size of the latitude and not on its sign, to the last bit.
  for (const double lat : {0.5, 36.78, 45.0, 89.0}) {
    EXPECT_EQ(metres_per_degree_lon(-lat), metres_per_degree_lon(lat)) << lat;
    EXPECT_EQ(metres_per_degree_lat(-lat), metres_per_degree_lat(lat)) << lat;
  }
  EXPECT_NEAR(metres_per_degree_lon(-45), 78'846, 1);
  EXPECT_NEAR(local_distance_m(60, 0, 60, 1), metres_per_degree_lon(60), 1e-9);
  // The local plane must wrap longitude too: these points are 1 degree apart, not 359.
  EXPECT_NEAR(local_distance_m(0, 179.5, 0, -179.5), metres_per_degree_lon(0), 1e-6);
  EXPECT_TRUE(std::isnan(local_distance_m(0, 0, kNan, 0)));
  EXPECT_FALSE(usable_metres_per_degree(0));
  EXPECT_FALSE(usable_metres_per_degree(kNan));
  EXPECT_TRUE(usable_metres_per_degree(1));
  // Line from (0, 0) northwards: a point to the west lies on its left.
  EXPECT_GT(signed_line_offset_m(0.5, -0.001, 0, 0, 1, 0), 0);
  EXPECT_LT(signed_line_offset_m(0.5, 0.001, 0, 0, 1, 0), 0);
  EXPECT_NEAR(signed_line_offset_m(0.5, 0.0, 0, 0, 1, 0), 0, 1e-9);
  // Start and end coincide, so there is no direction to have a left or right side, and the answer
  // is NaN rather than 0, which would mean a point on the line.
  EXPECT_TRUE(std::isnan(signed_line_offset_m(0.5, 0.1, 1, 1, 1, 1)));  // a line of no length
}

}  // namespace
}  // namespace bw::core
