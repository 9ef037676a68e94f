// Workspace marks and boundaries, rounding cuts and podium badges of the track overlays.
#include "brightwake/core/windows/track/overlays/track_overlay_items.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::core {

using json::field;

namespace {

// A projection scale no larger than this places nothing.
constexpr double kMinimumProjectionScale = 1e-12;
// Entry and exit cuts closer than this are drawn as one.
constexpr double kCutDistanceEpsilon = 1e-6;

bool has_visible_text(std::string_view text) { return !trim(text).empty(); }

}  // namespace

// Tests the magnitude, so a negative scale is accepted while zero, NaN and infinity are refused.
// The reference point is not checked here.
bool TrackLocalPlane::valid() const {
  const auto sound = [](double s) { return std::isfinite(s) && std::fabs(s) > kMinimumProjectionScale; };
  return sound(meters_per_degree_lon) && sound(meters_per_degree_lat);
}

// The spec is built on the first call and then shared for the life of the program, so the returned
// reference stays valid; the other two record specs work the same way.
const json::RecordSpec& TrackSceneBoundary::json_record() {
  using R = TrackSceneBoundary;
  static const json::RecordSpec record_spec(
      "TrackSceneBoundary", {field("label", &R::label), field("color", &R::color), field("points", &R::points)});
  return record_spec;
}

const json::RecordSpec& TrackRoundingCut::json_record() {
  using R = TrackRoundingCut;
  static const json::RecordSpec record_spec("TrackRoundingCut",
                                            {field("y", &R::y), field("kind", &R::kind), field("label", &R::label)});
  return record_spec;
}

// The quoted names are the JSON members and differ from the fields in places, such as "logIndex"
// for log_index. Renaming a field leaves the JSON as it is; changing the text does not.
const json::RecordSpec& TrackPodiumBadge::json_record() {
  using R = TrackPodiumBadge;
  static const json::RecordSpec record_spec(
      "TrackPodiumBadge",
      {field("rank", &R::rank), field("logIndex", &R::log_index), field("logId", &R::log_id),
       field("timestampMs", &R::timestamp_ms), field("x", &R::x), field("y", &R::y),
       field("accessibilityLabel", &R::accessibility_label)});
  return record_spec;
}

// Scales the offset from the reference point to metres on a flat plane. With a reference longitude
// of 10 and 70000 metres per degree, a mark at 10.01 lands at x = 700. The projection is not
// tested here; build_workspace_items does that first.
std::optional<TrackSceneMark> build_xml_mark_item(const TrackLocalPlane& projection,
                                                  const TrackWindowGeoMarkSource& mark) {
  if (!std::isfinite(mark.lat) || !std::isfinite(mark.lon)) return std::nullopt;
  // A label of blanks only counts as missing and gives way to the name.
  return TrackSceneMark{"xml-mark", has_visible_text(mark.label) ? mark.label : mark.name,
                        trimmed_or_default(mark.color, kXmlMarkDefaultColor),
                        (mark.lon - projection.reference_lon) * projection.meters_per_degree_lon,
                        (mark.lat - projection.reference_lat) * projection.meters_per_degree_lat};
}

// The point has no name or colour of its own and takes both from its boundary.
std::optional<TrackSceneMark> build_xml_boundary_point(const TrackLocalPlane& projection,
                                                       const TrackWindowGeoBoundarySource& boundary,
                                                       const TrackWindowGeoPointSource& point) {
  if (!std::isfinite(point.lat) || !std::isfinite(point.lon)) return std::nullopt;
  return TrackSceneMark{"xml-boundary-point", boundary.name,
                        trimmed_or_default(boundary.color, kXmlBoundaryDefaultColor),
                        (point.lon - projection.reference_lon) * projection.meters_per_degree_lon,
                        (point.lat - projection.reference_lat) * projection.meters_per_degree_lat};
}

std::optional<TrackSceneBoundary> build_xml_boundary(const TrackLocalPlane& projection,
                                                     const TrackWindowGeoBoundarySource& boundary) {
  TrackSceneBoundary out{boundary.name, trimmed_or_default(boundary.color, kXmlBoundaryDefaultColor), {}};
  for (const TrackWindowGeoPointSource& point : boundary.points) {
    // Points without finite coordinates are left out, and the points on either side of them become
    // neighbours.
    if (auto item = build_xml_boundary_point(projection, boundary, point)) out.points.push_back(std::move(*item));
  }
  // Fewer than two usable points cannot form a line, so the whole boundary is dropped.
  if (out.points.size() < 2) return std::nullopt;
  return out;
}

// An unusable projection gives an empty result rather than items at meaningless positions.
// Otherwise a bad mark or boundary is skipped without affecting the rest.
TrackWorkspaceItems build_workspace_items(const TrackLocalPlane& projection,
                                          const TrackWindowWorkspaceOverlays& overlays) {
  TrackWorkspaceItems items;
  if (!projection.valid()) return items;
  for (const TrackWindowGeoMarkSource& mark : overlays.xml_marks) {
    if (auto item = build_xml_mark_item(projection, mark)) items.marks.push_back(std::move(*item));
  }
  for (const TrackWindowGeoBoundarySource& boundary : overlays.xml_boundaries) {
    if (auto b = build_xml_boundary(projection, boundary)) items.boundaries.push_back(std::move(*b));
  }
  return items;
}

// The entry cut comes first and is present for any zone; the exit cut is added only when its
// distance differs. A windward zone with cuts at 50 and 80 gives "WW rounding entry cut" and "WW
// rounding exit cut", while 50 and 50 gives only the first.
std::vector<TrackRoundingCut> build_rounding_cut_labels(const TrackRoundingZone& zone) {
  const std::string abbreviation = zone.kind == "leeward" ? "LW" : zone.kind == "windward" ? "WW" : "Overall";
  std::vector<TrackRoundingCut> cuts = {{zone.entry_distance, zone.kind, abbreviation + " rounding entry cut"}};
  if (std::fabs(zone.exit_distance - zone.entry_distance) > kCutDistanceEpsilon) {
    cuts.push_back({zone.exit_distance, zone.kind, abbreviation + " rounding exit cut"});
  }
  return cuts;
}

// The position counts from 0 and the rank from 1. The name is the team's, then the title, then
// "Unnamed".
TrackPodiumBadge build_podium_label(const TrackPodiumBoat& boat, const TrackBadgePoint& point) {
  const std::uint64_t rank = boat.position + 1;
  const std::string name = trimmed_or_default(boat.team_name, trimmed_or_default(boat.title, "Unnamed"));
  // Capped before the narrowing cast, which would otherwise turn rank 256 into 0. The spoken label
  // keeps the full number: position 299 stores 255 but reads "Rank 300".
  return TrackPodiumBadge{static_cast<std::uint8_t>(std::min<std::uint64_t>(rank, std::numeric_limits<std::uint8_t>::max())),
                          boat.log_index,
                          boat.log_id,
                          point.timestamp_ms,
                          point.x,
                          point.y,
                          "Rank " + std::to_string(rank) + ": " + name};
}

}  // namespace bw::core
