// Great-circle bearing and distance of the importers.
#include <cmath>
#include <optional>

#include <gtest/gtest.h>

#include "brightwake/core/numeric/great_circle.h"

namespace bw::core {
namespace {

// The combined reading gives the bearing exactly when the distance is above zero, and then the very same
// bearing: coincident and nearly coincident points, poles, the antimeridian and non-finite input. The
// distance from the latitudes' cosines is the same double.
TEST(GreatCircle, bearing_if_apart_matches_distance_then_bearing) {
  struct Case {
    double lat_a, lon_a, lat_b, lon_b;
    bool apart;
  };
  const double next_lat = std::nextafter(45.5, 90.0);
  const Case cases[] = {
      {45.5, 9.25, 45.5, 9.25, false},
      {45.5, 9.25, next_lat, 9.25, true},
      {45.0, 9.0, 45.000001, 9.000002, true},
      {90.0, 0.0, 90.0, 120.0, true},
      {-90.0, 10.0, -89.9, 10.0, true},
      {10.0, 179.9999, 10.0, -179.9999, true},
      {10.0, 180.0, 10.0, -180.0, false},
      {0.0, 0.0, 0.0, 180.0, true},
      {NAN, 0.0, 1.0, 1.0, false},
      {1.0, INFINITY, 1.0, 1.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.lat_a << " " << c.lon_a << " " << c.lat_b << " " << c.lon_b);
    const double distance = great_circle_distance_m(c.lat_a, c.lon_a, c.lat_b, c.lon_b);
    EXPECT_EQ(distance > 0, c.apart);
    const double from_cosines = great_circle_distance_m(c.lat_a, c.lon_a, c.lat_b, c.lon_b,
                                                        great_circle_latitude_cosine(c.lat_a),
                                                        great_circle_latitude_cosine(c.lat_b));
    EXPECT_TRUE(std::isnan(distance) ? std::isnan(from_cosines) : from_cosines == distance);
    const std::optional<double> expected =
        distance > 0 ? great_circle_bearing_deg(c.lat_a, c.lon_a, c.lat_b, c.lon_b) : std::nullopt;
    EXPECT_EQ(great_circle_bearing_if_apart_deg(c.lat_a, c.lon_a, c.lat_b, c.lon_b), expected);
  }
}

// Each sine is squared before the cosines' product is multiplied in; squaring it by two multiplications
// after the product lands one unit of the last place higher for this pair.
TEST(GreatCircle, distance_squares_each_sine_before_the_product) {
  const double a_lat = 40.693996950077974, a_lon = 161.75627130488616;
  const double b_lat = 40.694474095721354, b_lon = 161.739534904522;
  EXPECT_EQ(great_circle_distance_m(a_lat, a_lon, b_lat, b_lon), 1412.0113100859924);
  EXPECT_EQ(great_circle_distance_m(a_lat, a_lon, b_lat, b_lon, great_circle_latitude_cosine(a_lat),
                                    great_circle_latitude_cosine(b_lat)),
            1412.0113100859924);
}

}  // namespace
}  // namespace bw::core
