// The start window's plane and line: the flat frame laid near the start line, the line with its
// normal, its length, bearing and bias against the wind, the bias triangle, a turned hull's signed
// distance to the line, and the wind direction as display text.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "brightwake/core/lines/boat_scene_geometry.h"
#include "brightwake/json/record_fwd.h"

namespace bw::core {

// A position in degrees.
struct StartGeoPoint {
  double lat = 0;
  double lon = 0;

  static const json::RecordSpec& json_record();
  bool operator==(const StartGeoPoint&) const = default;
};

// Metres east and north of the frame origin: x = (lon - lon0) * mlon, y = (lat - lat0) * mlat, with
// the longitude difference as it stands (no wrap at 180 degrees).
struct StartLocalFrame {
  double origin_lat = 0;
  double origin_lon = 0;
  double metres_per_deg_lon = 0;
  double metres_per_deg_lat = 0;

  BoatPoint to_local(double lat, double lon) const {
    return {(lon - origin_lon) * metres_per_deg_lon, (lat - origin_lat) * metres_per_deg_lat};
  }
};

// The frame at an origin; both scales are NaN when the latitude is not finite.
StartLocalFrame start_local_frame(double origin_lat, double origin_lon);

// The line's ends in the local frame and its unit normal: the direction from the starboard end to
// the port end turned a quarter turn counter-clockwise. Positive distances lie behind the line.
struct StartLineFrame {
  BoatPoint port;
  BoatPoint starboard;
  BoatPoint normal;

  double signed_distance(BoatPoint p) const {
    return (p.x - starboard.x) * normal.x + (p.y - starboard.y) * normal.y;
  }
};

// The caller has checked that the ends are more than a micrometre apart.
StartLineFrame start_line_frame(BoatPoint port, BoatPoint starboard);

// The bias triangle: `upper` is the favoured (more upwind) end, `lower` the other, `corner` the
// right angle between them; `heightM` the favoured end's upwind lead.
struct StartBiasTriangle {
  BoatPoint lower;
  BoatPoint upper;
  BoatPoint corner;
  double height_m = 0;

  static const json::RecordSpec& json_record();
  bool operator==(const StartBiasTriangle&) const = default;
};

struct StartLineGeometry {
  double line_length_m = 0;
  double line_bearing_deg = 0;  // from the starboard end to the port end, [0, 360)
  double bias_angle_deg = 0;
  double line_bias_distance_m = 0;
  std::optional<StartBiasTriangle> triangle_local;

  static const json::RecordSpec& json_record();
  bool operator==(const StartLineGeometry&) const = default;
};

// Length, bearing and bias of the line against the wind (degrees it comes from); none when the line
// has no usable length or bearing. The triangle is left to the caller.
std::optional<StartLineGeometry> start_line_geometry(double port_lat, double port_lon, double starboard_lat,
                                                     double starboard_lon, double wind_angle_deg);

StartBiasTriangle start_bias_triangle(BoatPoint port, BoatPoint starboard, double wind_angle_deg);

// The smallest finite signed distance to the line of the hull points with the boat at `at` turned
// to `angle_deg`; none without polygons, with a non-finite angle or without a finite distance.
std::optional<double> hull_distance_to_line(BoatPoint at, double angle_deg, std::span<const BoatOutline> hulls,
                                            const StartLineFrame& line);

// The angle reduced into [0, 360), rounded half away from zero, reduced again, as a whole number
// followed by "°T" or "°M".
std::string format_true_wind_label(double angle_deg);
std::string format_magnetic_wind_label(double angle_deg);

}  // namespace bw::core
