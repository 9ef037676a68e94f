// Small annotated items of the track window's overlays: workspace marks and boundaries placed in
// the local plane, the cut lines of a rounding zone, and the podium badges drawn on a boat's track.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brightwake/core/windows/track/overlays/track_elapsed_coverage.h"
#include "brightwake/core/windows/track/request/track_labels.h"
#include "brightwake/core/windows/track/request/track_window_request.h"
#include "brightwake/json/record_fwd.h"

namespace bw::core {

inline constexpr std::string_view kXmlMarkDefaultColor = "#ffe16e";
inline constexpr std::string_view kXmlBoundaryDefaultColor = "rgba(28,68,102,0.95)";

// The session's local plane: metres east and north of a reference position, unrotated.
struct TrackLocalPlane {
  double reference_lat = 0;
  double reference_lon = 0;
  double meters_per_degree_lon = 0;
  double meters_per_degree_lat = 0;

  // Both scales finite and not vanishing.
  bool valid() const;
};

struct TrackSceneBoundary {
  std::string label;
  std::string color;
  std::vector<TrackSceneMark> points;

  static const json::RecordSpec& json_record();
  bool operator==(const TrackSceneBoundary&) const = default;
};

struct TrackRoundingCut {
  double y = 0;
  std::string kind;
  std::string label;

  static const json::RecordSpec& json_record();
  bool operator==(const TrackRoundingCut&) const = default;
};

struct TrackPodiumBadge {
  std::uint8_t rank = 0;
  std::uint64_t log_index = 0;
  std::string log_id;
  double timestamp_ms = 0;
  double x = 0;
  double y = 0;
  std::string accessibility_label;

  static const json::RecordSpec& json_record();
  bool operator==(const TrackPodiumBadge&) const = default;
};

std::optional<TrackSceneMark> build_xml_mark_item(const TrackLocalPlane& projection,
                                                  const TrackWindowGeoMarkSource& mark);
std::optional<TrackSceneMark> build_xml_boundary_point(const TrackLocalPlane& projection,
                                                       const TrackWindowGeoBoundarySource& boundary,
                                                       const TrackWindowGeoPointSource& point);
// None with fewer than two placed points.
std::optional<TrackSceneBoundary> build_xml_boundary(const TrackLocalPlane& projection,
                                                     const TrackWindowGeoBoundarySource& boundary);

// The request's workspace marks and boundaries in the local plane; none at all without a valid
// projection.
struct TrackWorkspaceItems {
  std::vector<TrackSceneMark> marks;
  std::vector<TrackSceneBoundary> boundaries;
};
TrackWorkspaceItems build_workspace_items(const TrackLocalPlane& projection,
                                          const TrackWindowWorkspaceOverlays& overlays);

// The entry cut, and the exit cut when it lies elsewhere.
std::vector<TrackRoundingCut> build_rounding_cut_labels(const TrackRoundingZone& zone);

struct TrackPodiumBoat {
  std::string log_id;
  std::string title;
  std::string team_name;
  std::uint64_t log_index = 0;
  std::uint64_t position = 0;  // 0-based place in the podium order
};
struct TrackBadgePoint {
  double x = 0;
  double y = 0;
  double timestamp_ms = 0;
};
TrackPodiumBadge build_podium_label(const TrackPodiumBoat& boat, const TrackBadgePoint& point);

}  // namespace bw::core
