// Positions in degrees on a sphere of diameter 12,742,017.6 m and on the local plane: great-circle
// and local distances, the signed offset from a line, initial bearings and metres per degree.
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "brightwake/core/numeric/angles.h"

namespace bw::core {

inline constexpr double kEarthDiameterM = 12742017.6;  // twice the mean radius 6,371,008.8 m

// b - a brought into [-180, 180) with a truncated remainder. Always inline: the per-point kernels call
// it for every step, from passes too large for the compiler to inline it on its own.
[[gnu::always_inline]] inline double longitude_difference_deg(double a, double b) {
  const double shifted = b - a + 180.0;
  // The remainder of a value already inside (-360, 360) is that value, and of one in [360, 720) that
  // value less 360 (exact there): the division is skipped.
  double r = shifted > -360.0 && shifted < 360.0 ? shifted
             : shifted >= 360.0 && shifted < 720.0 ? shifted - 360.0
                                                   : std::fmod(shifted, 360.0);
  if (r < 0) r += 360.0;
  return r - 180.0;
}

// Local scale factors at a latitude in degrees, always inline for the same reason. The polynomials
// are fitted to northern latitudes (their odd terms are not zero), and a degree measures the same
// at 36.78 S as at 36.78 N, so they are evaluated at the latitude's magnitude.
[[gnu::always_inline]] inline double metres_per_degree_lon(double lat_deg) {
  const double m = std::fabs(lat_deg);
  return 111301.967182595 + 5.5485277537 * m - 17.2385140059 * m * m + 0.0101182384 * m * m * m +
         0.0003121092 * m * m * m * m;
}
[[gnu::always_inline]] inline double metres_per_degree_lat(double lat_deg) {
  const double m = std::fabs(lat_deg);
  return 110579.25662316 - 1.4558127346 * m + 0.4601181791 * m * m - 0.0033668574 * m * m * m -
         0.000000487305676 * m * m * m * m;
}
struct MetresPerDegree {
  double lat = 0;
  double lon = 0;
};
MetresPerDegree metres_per_degree(double lat_deg);
// The direction of a step on the local plane, atan2(east, north) in degrees, from a polynomial
// within 0.001°: for tests that only need to know a direction is plainly on one side of a limit.
inline double approximate_plane_bearing_deg(double east, double north) {
  const double ax = std::fabs(east), ay = std::fabs(north);
  const double a = std::min(ax, ay) / std::max(ax, ay);
  const double s = a * a;
  double r = ((((0.0208351 * s - 0.0851330) * s + 0.1801410) * s - 0.3302995) * s + 0.9998660) * a;
  if (ax > ay) r = std::numbers::pi / 2 - r;
  if (north < 0) r = std::numbers::pi - r;
  if (east < 0) r = -r;
  return r * kRadToDeg;
}

// A factor that is not finite or whose magnitude is 1e-12 or less cannot scale a plane.
bool usable_metres_per_degree(double factor);

// Haversine distance; none when an input or the result is not finite.
std::optional<double> haversine_distance_m(double lat1, double lon1, double lat2, double lon2);
// Same, NaN instead of none.
double haversine_distance_nan_m(double lat1, double lon1, double lat2, double lon2);
// Plane distance for close points, scaled at the mean latitude; NaN when not computable.
double local_distance_m(double lat1, double lon1, double lat2, double lon2);
// Signed distance of point 1 from the line from point 2 to point 3, positive to its left; the
// plane is centred on the three points' mean and longitudes are not wrapped. NaN when not computable.
double signed_line_offset_m(double lat1, double lon1, double lat2, double lon2, double lat3, double lon3);
// Initial great-circle bearing in [0, 360); none for invalid input or identical points.
std::optional<double> initial_bearing_deg(double lat1, double lon1, double lat2, double lon2);

// A position with its latitude's sine and cosine, worked out once for the many pairs it joins.
struct TrigPosition {
  double lat = 0;
  double lon = 0;
  double sinLat = 0;
  double cosLat = 0;
};
TrigPosition trig_position(double lat_deg, double lon_deg);
// The two above from positions with their latitude trigonometry; the results are the same bits.
double haversine_distance_nan_m(const TrigPosition& a, const TrigPosition& b);
std::optional<double> initial_bearing_deg(const TrigPosition& a, const TrigPosition& b);

}  // namespace bw::core
