// The start window's frame, line, bias and hull distances.
#include "brightwake/core/windows/start/start_geometry.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "brightwake/core/numeric/angles.h"
#include "brightwake/core/numeric/geodesy.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/json/record.h"

namespace bw::core {
namespace {

// The wind label's whole degrees: NaN gives 0, values beyond the range saturate.
std::int64_t whole_wind_degrees(double angle_deg) {
  // The second norm360 is needed because rounding can reach the full circle: 359.6 rounds to 360
  // and must be shown as 0.
  const double n = norm360(round_half_away(norm360(angle_deg)));
  // Has to come before the cast, since converting NaN to an integer is undefined in C++.
  if (std::isnan(n)) return 0;
  if (n >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(n);
}

}  // namespace

using json::field;

const json::RecordSpec& StartGeoPoint::json_record() {
  static const json::RecordSpec record_spec("StartGeoPoint", {
                                                                 field("lat", &StartGeoPoint::lat),
                                                                 field("lon", &StartGeoPoint::lon),
                                                             });
  return record_spec;
}

const json::RecordSpec& StartBiasTriangle::json_record() {
  using R = StartBiasTriangle;
  static const json::RecordSpec record_spec("StartBiasTriangle", {
                                                                     field("lower", &R::lower),
                                                                     field("upper", &R::upper),
                                                                     field("corner", &R::corner),
                                                                     field("heightM", &R::height_m),
                                                                 });
  return record_spec;
}

const json::RecordSpec& StartLineGeometry::json_record() {
  using R = StartLineGeometry;
  static const json::RecordSpec record_spec("StartLineGeometry", {
                                                                     field("lineLengthM", &R::line_length_m),
                                                                     field("lineBearingDeg", &R::line_bearing_deg),
                                                                     field("biasAngleDeg", &R::bias_angle_deg),
                                                                     field("lineBiasDistanceM", &R::line_bias_distance_m),
                                                                     field("triangleLocal", &R::triangle_local),
                                                                 });
  return record_spec;
}

// The scales are taken once, at the origin's latitude, and serve the whole frame. An origin
// latitude that is not finite gives NaN scales without asking the geodesy functions.
StartLocalFrame start_local_frame(double origin_lat, double origin_lon) {
  if (!std::isfinite(origin_lat)) return {origin_lat, origin_lon, std::nan(""), std::nan("")};
  return {origin_lat, origin_lon, metres_per_degree_lon(origin_lat), metres_per_degree_lat(origin_lat)};
}

StartLineFrame start_line_frame(BoatPoint port, BoatPoint starboard) {
  const double dx = port.x - starboard.x;
  const double dy = port.y - starboard.y;
  const double length = std::hypot(dx, dy);
  // The unit normal is the vector from starboard to port turned 90 degrees counter-clockwise. With
  // port at (0, 0) and starboard at (100, 0) it points to negative y. Ends that coincide have
  // length 0 and give a NaN normal.
  return {port, starboard, {-dy / length, dx / length}};
}

// Treats the line as a flat vector from the starboard to the port end, scaled at the mean latitude
// of the two. Returns nothing when the ends coincide or a coordinate is not finite.
std::optional<StartLineGeometry> start_line_geometry(double port_lat, double port_lon, double starboard_lat,
                                                     double starboard_lon, double wind_angle_deg) {
  const double phi = (port_lat + starboard_lat) / 2;
  // The wrap keeps a line across the 180 degree meridian short: port 179.999 and starboard
  // -179.999 differ by 359.998, which becomes -0.002.
  const double dlon = std::isfinite(port_lon) && std::isfinite(starboard_lon)
                          ? wrap180_shift180(port_lon - starboard_lon)
                          : std::nan("");
  const double east = metres_per_degree_lon(phi) * dlon;
  const double north = metres_per_degree_lat(phi) * (port_lat - starboard_lat);
  const double length = std::hypot(east, north);
  // atan2 would answer 0, a plain north bearing, for a zero vector, so that case is sorted out
  // beforehand.
  const bool has_bearing = std::isfinite(east) && std::isfinite(north) && (east != 0 || north != 0);
  const double bearing = has_bearing ? norm360(std::atan2(east, north) * bw::core::kRadToDeg) : std::nan("");
  if (!std::isfinite(length) || !(length > 0) || !std::isfinite(bearing)) return std::nullopt;
  // A square line has the wind 90 degrees clockwise from the starboard-to-port bearing, so r is
  // then -90 and the bias 0. For bearing 270 and wind 10, r goes from 260 to -100, a is -10 and
  // the bias is 10 degrees.
  double r = norm360(bearing - wind_angle_deg);
  if (r > 180) r -= 360;
  const double a = r + 90;
  StartLineGeometry g;
  g.line_length_m = length;
  g.line_bearing_deg = bearing;
  g.bias_angle_deg = -a;
  // Positive when the starboard end lies further upwind: 100 m of line with a bias of 10 degrees
  // gives about 17.4 m.
  g.line_bias_distance_m = length * std::sin(-a * bw::core::kDegToRad);
  return g;
}

// Splits both ends into a cross-wind and an upwind part. The corner joins the favoured end's
// cross-wind part to the other end's upwind part, turned back to local axes. With wind 0, port (0,
// 0) and starboard (100, 5), the corner is (100, 0) and the height 5. On a tie the starboard end
// counts as favoured.
StartBiasTriangle start_bias_triangle(BoatPoint port, BoatPoint starboard, double wind_angle_deg) {
  const double s = std::sin(wind_angle_deg * bw::core::kDegToRad);
  const double c = std::cos(wind_angle_deg * bw::core::kDegToRad);
  const auto cross_wind = [&](BoatPoint p) { return p.x * c - p.y * s; };
  const auto upwind = [&](BoatPoint p) { return p.x * s + p.y * c; };
  const bool port_favoured = upwind(port) > upwind(starboard);
  const BoatPoint favoured = port_favoured ? port : starboard;
  const BoatPoint other = port_favoured ? starboard : port;
  const double u = cross_wind(favoured);
  const double v = upwind(other);
  return {other, favoured, {u * c + v * s, v * c - u * s}, std::max(0.0, upwind(favoured) - v)};
}

// Turns each outline point to the given angle, moves it to the boat's position and keeps the
// smallest signed distance. Smallest means most negative, not nearest to zero: points at -2 and 3
// give -2. Distances that are not finite are passed over, and if none remains the result is empty.
std::optional<double> hull_distance_to_line(BoatPoint at, double angle_deg, std::span<const BoatOutline> hulls,
                                            const StartLineFrame& line) {
  if (hulls.empty() || !std::isfinite(angle_deg)) return std::nullopt;
  // Turned clockwise by the angle, so that the boat's forward axis points along that compass course.
  const double t = norm360(angle_deg) * -bw::core::kDegToRad;
  const double c = std::cos(t);
  const double s = std::sin(t);
  std::optional<double> best;
  for (const BoatOutline& outline : hulls) {
    for (const BoatPoint& p : outline) {
      const double d = line.signed_distance({p.x * c - p.y * s + at.x, p.x * s + p.y * c + at.y});
      if (std::isfinite(d) && (!best || d < *best)) best = d;
    }
  }
  return best;
}

std::string format_true_wind_label(double angle_deg) { return std::to_string(whole_wind_degrees(angle_deg)) + "°T"; }
// Only the suffix differs from the true label. No variation is applied here, so the caller must
// pass an angle that is already magnetic.
std::string format_magnetic_wind_label(double angle_deg) {
  return std::to_string(whole_wind_degrees(angle_deg)) + "°M";
}

}  // namespace bw::core
