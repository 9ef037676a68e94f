// Positions on the sphere and the local plane.
#include "brightwake/core/numeric/geodesy.h"

#include <cmath>

#include "brightwake/core/numeric/angles.h"

namespace bw::core {

namespace {

// Measures distances, line offsets and bearings between latitude and longitude points in degrees,
// either on a sphere or on a local plane scaled in metres per degree. The haversine and bearing
// functions work on a TrigPosition, which carries the sine and cosine of its latitude, so a caller
// that compares one point with many can build it once. These functions turn away NaN and infinity
// before any trigonometry and report no result as nullopt or NaN, depending on the return type.
bool all_finite(std::initializer_list<double> values) {
  for (double v : values) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

double haversine_arc_m(const TrigPosition& p, const TrigPosition& q) {
  const double h1 = std::sin((q.lat - p.lat) * kDegToRad / 2);
  const double h2 = std::sin(longitude_difference_deg(p.lon, q.lon) * kDegToRad / 2);
  const double a = h2 * h2 * (q.cosLat * p.cosLat) + h1 * h1;
  // Rounding can lift the root just above 1 for nearly opposite points, where asin would give NaN.
  // The root must stay the first argument of min, because a NaN there is passed on instead of
  // becoming 1.
  return kEarthDiameterM * std::asin(std::min(std::sqrt(a), 1.0));
}

}  // namespace

MetresPerDegree metres_per_degree(double lat_deg) {
  return {metres_per_degree_lat(lat_deg), metres_per_degree_lon(lat_deg)};
}

bool usable_metres_per_degree(double factor) { return std::isfinite(factor) && std::fabs(factor) > 1e-12; }

std::optional<double> haversine_distance_m(double lat1, double lon1, double lat2, double lon2) {
  if (!all_finite({lat1, lon1, lat2, lon2})) return std::nullopt;
  const double d = haversine_arc_m(trig_position(lat1, lon1), trig_position(lat2, lon2));
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

double haversine_distance_nan_m(double lat1, double lon1, double lat2, double lon2) {
  return haversine_distance_nan_m(trig_position(lat1, lon1), trig_position(lat2, lon2));
}

TrigPosition trig_position(double lat_deg, double lon_deg) {
  const double p = lat_deg * kDegToRad;
  return {lat_deg, lon_deg, std::sin(p), std::cos(p)};
}

double haversine_distance_nan_m(const TrigPosition& a, const TrigPosition& b) {
  if (!all_finite({a.lat, a.lon, b.lat, b.lon})) return NAN;
  return haversine_arc_m(a, b);
}

double local_distance_m(double lat1, double lon1, double lat2, double lon2) {
  if (!all_finite({lat1, lon1, lat2, lon2})) return NAN;
  const double m = (lat1 + lat2) * 0.5;
  // Two finite latitudes can still overflow when added, as 1e308 + 1e308 does.
  if (!std::isfinite(m)) return NAN;
  return std::hypot(metres_per_degree_lon(m) * longitude_difference_deg(lon1, lon2),
                    metres_per_degree_lat(m) * (lat2 - lat1));
}

double signed_line_offset_m(double lat1, double lon1, double lat2, double lon2, double lat3, double lon3) {
  if (!all_finite({lat1, lon1, lat2, lon2, lat3, lon3})) return NAN;
  const double mlat = (lat1 + lat2 + lat3) / 3;
  const double mlon = (lon1 + lon2 + lon3) / 3;
  if (!std::isfinite(mlat)) return NAN;
  const double kx = metres_per_degree_lon(mlat);
  const double ky = metres_per_degree_lat(mlat);
  // The offset needs both axes, so a factor that is not finite or is almost zero gives no result.
  if (!usable_metres_per_degree(kx) || !usable_metres_per_degree(ky)) return NAN;
  const double x1 = (lon1 - mlon) * kx, y1 = (lat1 - mlat) * ky;
  const double x2 = (lon2 - mlon) * kx, y2 = (lat2 - mlat) * ky;
  const double x3 = (lon3 - mlon) * kx, y3 = (lat3 - mlat) * ky;
  const double dx = x3 - x2, dy = y3 - y2;
  const double length = std::hypot(dx, dy);
  // Points 2 and 3 must span a line. The negated test catches a NaN length as well as a zero one.
  if (!(length > 2.220446049250313e-16)) return NAN;
  // Cross product of the direction from 2 to 3 with the vector from 2 to 1, divided by the length.
  // With positive factors, a point left of that direction is positive: line (0,0) to (10,0) and
  // point (3,4) give 40 / 10 = 4.
  return (dx * (y1 - y2) - dy * (x1 - x2)) / length;
}

std::optional<double> initial_bearing_deg(double lat1, double lon1, double lat2, double lon2) {
  return initial_bearing_deg(trig_position(lat1, lon1), trig_position(lat2, lon2));
}

std::optional<double> initial_bearing_deg(const TrigPosition& from, const TrigPosition& to) {
  if (!all_finite({from.lat, from.lon, to.lat, to.lon})) return std::nullopt;
  const double d = longitude_difference_deg(from.lon, to.lon) * kDegToRad;
  const double y = std::sin(d) * to.cosLat;
  const double x = to.sinLat * from.cosLat - std::cos(d) * (from.sinLat * to.cosLat);
  // Two equal points make both terms zero, and no direction exists.
  if (!std::isfinite(y) || !std::isfinite(x) || (y == 0 && x == 0)) return std::nullopt;
  // Within [-180, 180]: the remainder by 360 would leave it unchanged.
  double b = std::atan2(y, x) * kRadToDeg;
  // atan2 gives westward bearings as negative angles, so -90 becomes 270.
  if (b < 0) b += 360.0;
  return b;
}

}  // namespace bw::core
