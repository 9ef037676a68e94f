// Turning hull outlines into the scene and measuring their approach to a line segment.
#include "brightwake/core/lines/boat_scene_geometry.h"

#include "brightwake/core/numeric/angles.h"
#include "brightwake/json/record.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace bw::core {
namespace {

// Edges this close to parallel with the segment are not tested for a crossing.
constexpr double kParallelCross = 1e-12;

// The angle is negated, so with y pointing up the outlines turn clockwise: at 90 degrees the point
// (0, 1) becomes (1, 0). The turn is about the outline's own origin, which then lands on the given
// point.
std::vector<BoatOutline> turned(std::span<const BoatOutline> outlines, BoatPoint at, double angle_deg) {
  const double r = angle_deg * -kDegToRad;
  const double c = std::cos(r);
  const double s = std::sin(r);
  std::vector<BoatOutline> out;
  out.reserve(outlines.size());
  for (const BoatOutline& outline : outlines) {
    BoatOutline placed;
    placed.reserve(outline.size());
    for (const BoatPoint& p : outline) placed.push_back({at.x + p.x * c - p.y * s, at.y + p.x * s + p.y * c});
    out.push_back(std::move(placed));
  }
  return out;
}

// Projects p onto the line through a and b and clamps the result to the segment. For a (0, 0) and
// b (10, 0), p (3, 4) gives t 0.3 and (3, 0), while p (-2, 1) gives t -0.2, clamped to a.
BoatPoint nearest_on_scene_segment(BoatPoint p, BoatPoint a, BoatPoint b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  // A segment of zero length would divide by zero below; its one point is the answer.
  if (!(len2 > 0)) return a;
  double t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2;
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  return {a.x + t * dx, a.y + t * dy};
}

double scene_distance(BoatPoint a, BoatPoint b) { return std::hypot(b.x - a.x, b.y - a.y); }

// Even-odd test: each edge crossed by a ray from p towards larger x flips the answer, so the
// winding direction of the outline does not matter.
bool inside(BoatPoint p, const BoatOutline& outline) {
  bool in = false;
  for (std::size_t i = 0, j = outline.size() - 1; i < outline.size(); j = i++) {
    const BoatPoint& a = outline[i];
    const BoatPoint& b = outline[j];
    // A corner level with p counts as not above it, so a ray through a corner is not counted twice
    // where the outline passes through. The first test also rules out level edges, which keeps the
    // divisor from being zero.
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) in = !in;
  }
  return in;
}

// Where the segment crosses edge e0-e1, taken on the segment; none when they are near parallel or
// meet outside either.
std::optional<BoatPoint> crossing(const BoatSegment& s, BoatPoint e0, BoatPoint e1) {
  const double rx = s.to.x - s.from.x;
  const double ry = s.to.y - s.from.y;
  const double ex = e1.x - e0.x;
  const double ey = e1.y - e0.y;
  const double cross = rx * ey - ry * ex;
  // A segment or edge of zero length has a zero cross product and ends here too. The caller still
  // measures such pairs through their end points.
  if (!(std::fabs(cross) > kParallelCross)) return std::nullopt;
  const double qx = e0.x - s.from.x;
  const double qy = e0.y - s.from.y;
  // Both values are fractions of the way along. Segment (0, 0)-(10, 0) and edge (4, -1)-(4, 1)
  // have cross 20, giving 0.4 along the segment, 0.5 along the edge and the point (4, 0).
  const double along_segment = (qx * ey - qy * ex) / cross;
  const double along_edge = (qx * ry - qy * rx) / cross;
  if (!(along_segment >= 0 && along_segment <= 1 && along_edge >= 0 && along_edge <= 1)) return std::nullopt;
  return BoatPoint{s.from.x + along_segment * rx, s.from.y + along_segment * ry};
}

}  // namespace

const json::RecordSpec& BoatLineDistance::json_record() {
  using json::field;
  static const json::RecordSpec record_spec("BoatLineDistance", {field("boat", &BoatLineDistance::boat),
                                                                 field("line", &BoatLineDistance::line),
                                                                 field("meters", &BoatLineDistance::meters)});
  return record_spec;
}

const json::RecordSpec& BoatSceneGeometry::json_record() {
  using json::field;
  using G = BoatSceneGeometry;
  static const json::RecordSpec record_spec("BoatSceneGeometry", {
                                                                     field("contractName", &G::contract_name),
                                                                     field("contractVersion", &G::contract_version),
                                                                     field("cogHulls", &G::cog_hulls),
                                                                     field("headingHulls", &G::heading_hulls),
                                                                     field("gpsDevicePoint", &G::gps_device_point),
                                                                     field("cogDistance", &G::cog_distance),
                                                                     field("headingDistance", &G::heading_distance),
                                                                 });
  return record_spec;
}

// Returns the closest pair of points and their distance, over all hulls together. Touching or
// overlapping gives 0 with the same point on both sides.
BoatLineDistance boat_line_distance(BoatPoint device, std::span<const BoatOutline> hulls, BoatSegment segment) {
  const BoatPoint on_line = nearest_on_scene_segment(device, segment.from, segment.to);
  BoatLineDistance best{device, on_line, scene_distance(device, on_line)};
  const auto counts = [](const BoatOutline& outline) { return outline.size() > 2; };
  // Outlines of fewer than three points enclose nothing; when there are no others, the distance is
  // measured from the device point.
  if (std::none_of(hulls.begin(), hulls.end(), counts)) return best;
  // With an outline the device pair is only the fallback: any measured candidate replaces it.
  best.meters = std::numeric_limits<double>::infinity();
  // Strictly smaller only, so of equal distances the one offered first stays.
  const auto offer = [&](BoatPoint boat, BoatPoint line) {
    const double meters = scene_distance(boat, line);
    if (meters < best.meters) best = {boat, line, meters};
  };
  for (const BoatOutline& outline : hulls) {
    if (!counts(outline)) continue;
    for (const BoatPoint& end : {segment.from, segment.to}) {
      // Tested before the edges because a segment lying wholly within a hull crosses none of them
      // and would otherwise get a positive distance.
      if (inside(end, outline)) return {end, end, 0};
    }
    for (std::size_t i = 0; i < outline.size(); ++i) {
      const BoatPoint& e0 = outline[i];
      // The remainder joins the last point back to the first, so outlines need not repeat their
      // starting point.
      const BoatPoint& e1 = outline[(i + 1) % outline.size()];
      if (auto hit = crossing(segment, e0, e1)) return {*hit, *hit, 0};
      // When an edge and the segment do not meet, their shortest distance involves an end point of
      // one of them, so these four offers cover every case.
      for (const BoatPoint& vertex : {e0, e1}) offer(vertex, nearest_on_scene_segment(vertex, segment.from, segment.to));
      for (const BoatPoint& end : {segment.from, segment.to}) offer(nearest_on_scene_segment(end, e0, e1), end);
    }
  }
  return best;
}

BoatSceneGeometry build_boat_scene_geometry(const BoatSceneRequest& request) {
  BoatSceneGeometry g;
  // An unknown or non-finite angle leaves the hull list empty, and the distance for it further
  // down then falls back to the device point.
  if (request.cog_known && std::isfinite(request.cog_deg)) g.cog_hulls = turned(request.outlines, request.device, request.cog_deg);
  if (request.heading_known && std::isfinite(request.heading_deg)) {
    g.heading_hulls = turned(request.outlines, request.device, request.heading_deg);
  }
  if (request.include_device_point) g.gps_device_point = request.device;
  if (request.segment) {
    // Both distances are filled whenever there is a segment. They start from request.device, so
    // leaving the device point out of the result does not change them.
    g.cog_distance = boat_line_distance(request.device, g.cog_hulls, *request.segment);
    g.heading_distance = boat_line_distance(request.device, g.heading_hulls, *request.segment);
  }
  return g;
}

json::Value boat_scene_geometry_to_value(const BoatSceneGeometry& geometry) { return json::contract_to_value(geometry); }

}  // namespace bw::core
