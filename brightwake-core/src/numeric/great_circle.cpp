// Haversine distance and initial bearing of the importers.
#include "brightwake/core/numeric/great_circle.h"

#include <algorithm>
#include <cmath>

#include "brightwake/core/numeric/angles.h"

namespace bw::core {

namespace {

// Longitude difference in [-180, 180) degrees, so the short way across the antimeridian is taken.
double wrapped_lon_step(double lon_a, double lon_b) {
  const double shifted = lon_b - lon_a + 180.0;
  if (shifted >= 0.0 && shifted < 360.0) return shifted - 180.0;  // fmod would give it back exactly
  double d = std::fmod(shifted, 360.0);
  if (d < 0) d += 360.0;
  return d - 180.0;
}

// The haversine term of two points, from their latitude and longitude steps and their latitudes' cosines.
double haversine_term_of_cosines(double dlat, double dlon, double cos_a, double cos_b) {
  const double s_lat = std::sin(dlat / 2);
  const double s_lon = std::sin(dlon / 2);
  // Each sine squared first, as the formula groups it: the products' order decides the last bit.
  return s_lat * s_lat + cos_a * cos_b * (s_lon * s_lon);
}

// The same from the latitudes in radians.
double haversine_term(double dlat, double dlon, double phi_a, double phi_b) {
  return haversine_term_of_cosines(dlat, dlon, std::cos(phi_a), std::cos(phi_b));
}

std::optional<double> bearing_from(double dlon, double phi_a, double phi_b) {
  const double y = std::sin(dlon) * std::cos(phi_b);
  const double x = std::cos(phi_a) * std::sin(phi_b) - std::sin(phi_a) * std::cos(phi_b) * std::cos(dlon);
  if (!std::isfinite(x) || !std::isfinite(y) || (x == 0.0 && y == 0.0)) return std::nullopt;
  double deg = std::fmod(std::atan2(y, x) * kRadToDeg, 360.0);
  if (deg < 0) deg += 360.0;
  return deg;
}

}  // namespace

double great_circle_distance_m(double lat_a, double lon_a, double lat_b, double lon_b) {
  const double a = haversine_term((lat_b - lat_a) * kDegToRad, wrapped_lon_step(lon_a, lon_b) * kDegToRad,
                                  lat_a * kDegToRad, lat_b * kDegToRad);
  if (!std::isfinite(a)) return std::nan("");
  return kImportEarthDiameterM * std::asin(std::min(std::sqrt(a), 1.0));
}

double great_circle_latitude_cosine(double lat) { return std::cos(lat * kDegToRad); }

double great_circle_distance_m(double lat_a, double lon_a, double lat_b, double lon_b, double cos_lat_a,
                               double cos_lat_b) {
  const double a = haversine_term_of_cosines((lat_b - lat_a) * kDegToRad, wrapped_lon_step(lon_a, lon_b) * kDegToRad,
                                             cos_lat_a, cos_lat_b);
  if (!std::isfinite(a)) return std::nan("");
  return kImportEarthDiameterM * std::asin(std::min(std::sqrt(a), 1.0));
}

double great_circle_distance_of_radian_latitudes_m(double lat_a, double lon_a, double lat_b, double lon_b,
                                                   double cos_lat_a, double cos_lat_b) {
  const double a = haversine_term_of_cosines(lat_b * kDegToRad - lat_a * kDegToRad,
                                             wrapped_lon_step(lon_a, lon_b) * kDegToRad, cos_lat_a, cos_lat_b);
  if (!std::isfinite(a)) return std::nan("");
  return kImportEarthDiameterM * std::asin(std::min(std::sqrt(a), 1.0));
}

std::optional<double> great_circle_bearing_deg(double lat_a, double lon_a, double lat_b, double lon_b) {
  return bearing_from(wrapped_lon_step(lon_a, lon_b) * kDegToRad, lat_a * kDegToRad, lat_b * kDegToRad);
}

std::optional<double> great_circle_bearing_if_apart_deg(double lat_a, double lon_a, double lat_b, double lon_b) {
  const double dlon = wrapped_lon_step(lon_a, lon_b) * kDegToRad;
  const double phi_a = lat_a * kDegToRad;
  const double phi_b = lat_b * kDegToRad;
  // The distance is above zero exactly when the term is finite and above zero: square root and arc sine
  // keep a positive value positive, and a non-finite term makes the distance NaN.
  const double a = haversine_term((lat_b - lat_a) * kDegToRad, dlon, phi_a, phi_b);
  if (!std::isfinite(a) || !(a > 0)) return std::nullopt;
  return bearing_from(dlon, phi_a, phi_b);
}

}  // namespace bw::core
