// What the track window draws at each boat's anchor besides its label: the hull outlines turned to
// the course and heading, and the progress lines and gaps that compare the boats along the wind.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "brightwake/core/lines/boat_scene_geometry.h"
#include "brightwake/core/windows/track/request/track_labels.h"
#include "brightwake/core/windows/track/geometry/track_runs.h"
#include "brightwake/core/windows/track/request/track_session_context.h"
#include "brightwake/core/windows/track/payload/track_window_payload.h"

namespace bw::core {

// The hulls of the log's class placed at the anchor in the wind frame turned by `theta_deg`, with
// their approach to the first start line of the context (kind compared ignoring case).
BoatSceneGeometry track_boat_geometry(const TrackBoatAnchor& anchor, const TrackClassGeometry& boat,
                                      std::span<const TrackSceneLine> lines, double theta_deg);

struct TrackProgressOverlays {
  std::vector<TrackPayloadLine> distance_lines;
  std::vector<TrackProgressGap> progress_gaps;
};
// Progress is the anchor's y in the wind frame (metres towards the wind) times `direction` (+1 when
// the fleet sails upwind, -1 downwind): the leader is the boat furthest on, ties to the lower log
// index. Every boat gets a line across the course through its anchor ("leader" scope: the leader
// alone) and each boat a gap to the one ahead of it.
TrackProgressOverlays build_track_progress_overlays(std::span<const TrackBoatAnchor> anchors, double direction,
                                                    std::string_view scope);
// The way the fleet sails at its anchors: the sign of the sum of the leg directions the anchors'
// times fall in (legs of the same log), upwind when they cancel or no leg holds an anchor.
double track_fleet_direction(std::span<const TrackBoatAnchor> anchors, std::span<const TrackLegContext* const> legs);

}  // namespace bw::core
