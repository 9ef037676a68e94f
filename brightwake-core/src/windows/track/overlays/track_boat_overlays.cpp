// Hull outlines at the boat anchors and the progress lines between the boats.
#include "brightwake/core/windows/track/overlays/track_boat_overlays.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/text/ascii.h"

namespace bw::core {
namespace {

// Half the width of a progress line when every boat stands on one line along the wind.
constexpr double kProgressLineMinHalfWidthM = 50;

std::vector<BoatOutline> boat_outlines(const std::vector<std::vector<TrackPoint>>& polygons) {
  std::vector<BoatOutline> out;
  out.reserve(polygons.size());
  for (const std::vector<TrackPoint>& polygon : polygons) {
    BoatOutline& outline = out.emplace_back();
    outline.reserve(polygon.size());
    for (const TrackPoint& p : polygon) outline.push_back({p.x, p.y});
  }
  return out;
}

// Halves round away from zero, so 12.5 gives "13 m" and -12.5 gives "-13 m". The cast to an
// integer also turns a negative zero into plain "0 m".
std::string metres_text(double meters) { return std::to_string(static_cast<long long>(round_half_away(meters))) + " m"; }

}  // namespace

// Gathers the anchor, the hull and the start line into one request in the turned frame and lets
// build_boat_scene_geometry do the geometry.
BoatSceneGeometry track_boat_geometry(const TrackBoatAnchor& anchor, const TrackClassGeometry& boat,
                                      std::span<const TrackSceneLine> lines, double theta_deg) {
  const std::vector<BoatOutline> outlines = boat_outlines(boat.hull_polygons_meters);
  BoatSceneRequest scene;
  scene.device = {anchor.x, anchor.y};
  scene.outlines = outlines;
  // A bearing c reads c - theta once the frame is turned by theta.
  const double turn = std::isfinite(theta_deg) ? theta_deg : 0;
  scene.cog_known = anchor.cog_deg && std::isfinite(*anchor.cog_deg);
  // An unknown course is passed as 0 with its flag false, so the flag must be read first. A course
  // of 10 in a frame turned by 30 becomes -20 and is not wrapped here.
  scene.cog_deg = scene.cog_known ? *anchor.cog_deg - turn : 0;
  scene.heading_known = anchor.heading_deg && std::isfinite(*anchor.heading_deg);
  scene.heading_deg = scene.heading_known ? *anchor.heading_deg - turn : 0;
  scene.include_device_point = boat.gps_device_point.has_value();
  // Only the first line of kind "start" is used, whatever its letter case.
  const auto start = std::find_if(lines.begin(), lines.end(),
                                  [](const TrackSceneLine& l) { return ascii_iequals(l.kind, "start"); });
  if (start != lines.end()) {
    const TrackFrameTurn into(theta_deg);
    const TrackWindPoint a = into(start->a_x, start->a_y);
    const TrackWindPoint b = into(start->b_x, start->b_y);
    // The segment is left out unless both turned ends are finite.
    if (std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(b.x) && std::isfinite(b.y)) {
      scene.segment = BoatSegment{{a.x, a.y}, {b.x, b.y}};
    }
  }
  return build_boat_scene_geometry(scene);
}

// Each boat votes with the sign of the leg run it is in at its anchor time. A tie or no vote at
// all gives 1.
double track_fleet_direction(std::span<const TrackBoatAnchor> anchors, std::span<const TrackLegContext* const> legs) {
  double sum = 0;
  // Anchors and legs are paired by index, and entries beyond the shorter list have no vote.
  for (std::size_t i = 0; i < anchors.size() && i < legs.size(); ++i) {
    if (legs[i] == nullptr) continue;
    const double t = anchors[i].timestamp_ms;
    for (const TrackLegRun& run : legs[i]->runs) {
      // Both ends of a run count as inside. The first matching run decides, so a time shared by
      // two adjoining runs is not counted twice.
      if (run.direction_sign && run.start_ts && run.end_ts && t >= *run.start_ts && t <= *run.end_ts) {
        sum += *run.direction_sign;
        break;
      }
    }
  }
  return sum < 0 ? -1 : 1;
}

TrackProgressOverlays build_track_progress_overlays(std::span<const TrackBoatAnchor> anchors, double direction,
                                                    std::string_view scope) {
  const double s = direction < 0 ? -1 : 1;
  std::vector<const TrackBoatAnchor*> boats;
  for (const TrackBoatAnchor& a : anchors) {
    // Non-finite positions have to go before the sort, since a NaN would break its ordering. The
    // pointers refer to the caller's anchors.
    if (std::isfinite(a.x) && std::isfinite(a.y)) boats.push_back(&a);
  }
  TrackProgressOverlays out;
  if (boats.empty()) return out;
  // The boat furthest along the direction comes first: of y 100 and 80, 100 leads for direction 1
  // and 80 for -1. Equal y falls back to the log index.
  std::stable_sort(boats.begin(), boats.end(), [s](const TrackBoatAnchor* a, const TrackBoatAnchor* b) {
    return a->y != b->y ? s * a->y > s * b->y : a->log_index < b->log_index;
  });
  const auto [low, high] = std::minmax_element(boats.begin(), boats.end(), [](const auto* a, const auto* b) { return a->x < b->x; });
  const double middle = 0.5 * ((*low)->x + (*high)->x);
  // All lines share one middle and width. Boats at x 0 and 40 have a half width of 20, raised to
  // 50, so the lines run from -30 to 70.
  const double half = std::max(0.5 * ((*high)->x - (*low)->x), kProgressLineMinHalfWidthM);
  const TrackBoatAnchor& leader = *boats.front();
  // The "leader" scope limits the lines only; the gaps below still cover all boats.
  const std::size_t lined = scope == "leader" ? 1 : boats.size();
  for (std::size_t i = 0; i < lined; ++i) {
    const TrackBoatAnchor& boat = *boats[i];
    // The sort makes this zero or more. With the leader at 100 and a boat at 80 the length is 20
    // and the label "-20 m".
    const double behind = s * (leader.y - boat.y);
    TrackPayloadLine line;
    line.kind = "progress";
    line.label = i == 0 ? "Leader" : metres_text(-behind);
    line.log_index = boat.log_index;
    line.a_x = middle - half, line.b_x = middle + half;
    line.a_y = line.b_y = boat.y;
    line.timestamp_ms = boat.timestamp_ms;
    line.length_meters = behind;
    line.is_leader = i == 0;
    out.distance_lines.push_back(std::move(line));
  }
  // Gaps are measured to the boat just ahead, not to the leader: y 100, 80, 75 give 20 and 5. A
  // single boat gives none.
  for (std::size_t i = 1; i < boats.size(); ++i) {
    const double gap = s * (boats[i - 1]->y - boats[i]->y);
    out.progress_gaps.push_back({boats[i - 1]->log_index, boats[i]->log_index, gap, metres_text(gap)});
  }
  return out;
}

}  // namespace bw::core
