// Turning hull outlines into the scene and measuring their approach to a line segment.
#include "brightwake/core/lines/boat_scene_geometry.h"

#include "brightwake/core/numeric/angles.h"
#include "brightwake/json/record.h"

#include <cmath>

namespace bw::core {
namespace {

// Edges this close to parallel with the segment are not tested for a crossing.
constexpr double kParallelCross = 1e-12;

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

BoatPoint nearest_on_scene_segment(BoatPoint p, BoatPoint a, BoatPoint b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  if (!(len2 > 0)) return a;
  double t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2;
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  return {a.x + t * dx, a.y + t * dy};
}

double scene_distance(BoatPoint a, BoatPoint b) { return std::hypot(b.x - a.x, b.y - a.y); }

bool inside(BoatPoint p, const BoatOutline& outline) {
  bool in = false;
  for (std::size_t i = 0, j = outline.size() - 1; i < outline.size(); j = i++) {
    const BoatPoint& a = outline[i];
    const BoatPoint& b = outline[j];
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) in = !in;
  }
  return in;
}

std::optional<BoatPoint> crossing(BoatPoint a, BoatPoint b, const BoatSegment& s) {
  const double rx = b.x - a.x;
  const double ry = b.y - a.y;
  const double sx = s.to.x - s.from.x;
  const double sy = s.to.y - s.from.y;
  const double cross = rx * sy - ry * sx;
  if (std::fabs(cross) <= kParallelCross) return std::nullopt;
  const double qx = s.from.x - a.x;
  const double qy = s.from.y - a.y;
  const double t = (qx * sy - qy * sx) / cross;
  const double u = (qx * ry - qy * rx) / cross;
  if (t < 0 || t > 1 || u < 0 || u > 1) return std::nullopt;
  return BoatPoint{a.x + t * rx, a.y + t * ry};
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

BoatLineDistance closest_hull_approach(BoatPoint device, std::span<const BoatOutline> hulls, BoatSegment segment) {
  const BoatPoint on_line = nearest_on_scene_segment(device, segment.from, segment.to);
  BoatLineDistance best{device, on_line, scene_distance(device, on_line)};
  bool counted = false;
  const auto offer = [&](BoatPoint boat, BoatPoint line, double meters) {
    if (!counted || meters < best.meters) best = {boat, line, meters};
    counted = true;
  };
  for (const BoatOutline& outline : hulls) {
    if (outline.size() < 3) continue;
    for (const BoatPoint& end : {segment.from, segment.to}) {
      if (inside(end, outline)) offer(end, end, 0);
    }
    for (std::size_t i = 0; i < outline.size(); ++i) {
      const BoatPoint& a = outline[i];
      const BoatPoint& b = outline[(i + 1) % outline.size()];
      if (auto hit = crossing(a, b, segment)) offer(*hit, *hit, 0);
    }
    for (std::size_t i = 0; i < outline.size(); ++i) {
      const BoatPoint& a = outline[i];
      const BoatPoint& b = outline[(i + 1) % outline.size()];
      for (const BoatPoint& end : {a, b}) {
        const BoatPoint q = nearest_on_scene_segment(end, segment.from, segment.to);
        offer(end, q, scene_distance(end, q));
      }
      for (const BoatPoint& end : {segment.from, segment.to}) {
        const BoatPoint q = nearest_on_scene_segment(end, a, b);
        offer(q, end, scene_distance(q, end));
      }
    }
  }
  return best;
}

BoatSceneGeometry build_boat_scene_geometry(const BoatSceneRequest& request) {
  BoatSceneGeometry g;
  if (request.cog_known && std::isfinite(request.cog_deg)) g.cog_hulls = turned(request.outlines, request.device, request.cog_deg);
  if (request.heading_known && std::isfinite(request.heading_deg)) {
    g.heading_hulls = turned(request.outlines, request.device, request.heading_deg);
  }
  if (request.include_device_point) g.gps_device_point = request.device;
  if (request.segment) {
    g.cog_distance = closest_hull_approach(request.device, g.cog_hulls, *request.segment);
    g.heading_distance = closest_hull_approach(request.device, g.heading_hulls, *request.segment);
  }
  return g;
}

json::Value boat_scene_geometry_to_value(const BoatSceneGeometry& geometry) { return json::contract_to_value(geometry); }

}  // namespace bw::core
