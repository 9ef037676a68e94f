// What the track payload places over its tracks, from the drawn levels and the context: the boat
// at a time on its track, values written along the track, course lines in the wind frame, boat
// labels, board movements, the podium and the fleet's start comparison.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "brightwake/core/windows/track/geometry/track_level_points.h"
#include "brightwake/core/windows/track/geometry/track_runs.h"
#include "brightwake/core/windows/track/overlays/track_elapsed_coverage.h"
#include "brightwake/core/windows/track/overlays/track_leg_runs.h"
#include "brightwake/core/windows/track/overlays/track_phase_spans.h"
#include "brightwake/core/windows/track/overlays/track_progress_phases.h"
#include "brightwake/core/windows/track/overlays/track_segment_winners.h"
#include "brightwake/core/windows/track/payload/track_window_payload.h"
#include "brightwake/core/windows/track/request/track_session_context.h"
#include "brightwake/core/windows/track/request/track_session_inputs.h"

namespace bw::core {

// The boat's position at time t inside one of the level's runs, interpolated between neighbours.
std::optional<TrackPoint> track_position_at_time(const TrackLevelPoints& level, const TrackRuns& runs, double t);

// Spacing of values along the track at density 0 % and 100 %, pixels.
std::pair<double, double> along_track_spacing_px();

// Candidates of values along the track, thinned to one per spacing interval of each piece.
std::vector<TrackValueAlongTrack> values_along_track(const TrackLevelPoints& selected, std::span<const float> metric,
                                                     double gap_ms, double spacing_m, const TrackMetricFormatting& f);

// Course lines, reach starts, workspace boundaries and marks in the wind frame.
void add_course_lines(TrackWindowOverlays& overlays, const TrackSessionContext& context, double angle,
                      const TrackWindowFeatureSettings& resolved);

// The fleet's short team labels and the bounds of their length.
struct TeamLabels {
  std::map<std::string, std::string> fleet;
  std::uint64_t min_chars = 1;
  std::uint64_t max_chars = 1;
};
TeamLabels team_labels(const TrackSessionContext& context, const TrackWindowFeatureSettings& resolved);
// A boat's label in the team name mode: none, its full name (cut to the longest shown) or its
// short label.
std::string boat_label_text(const TrackLogIdentity& identity, const TrackWindowFeatureSettings& resolved,
                            const TeamLabels& labels);

TrackPhaseSpan phase_span_of(const TrackLegRun& run);
TrackGateTransition gate_transition_of(const TrackRoundingSide& side);

void add_board_movements(std::vector<TrackBoardMovement>& out, std::span<const TrackBoardEvent> events,
                         const TrackLevelPoints& level, const TrackRuns& runs, std::uint64_t log_index);

void place_podium(BrightwakeTrackWindowPayload& payload, std::span<const TrackElapsedCoverage> coverage,
                  std::span<const TrackBoatContext> boats, std::span<const TrackLogIdentity* const> identities,
                  const TrackWindowFeatureSettings& resolved);

std::vector<StartFleetBoat> fleet_start_reference(std::span<const TrackBoatContext> boats,
                                                  std::span<const TrackLogContext* const> logs,
                                                  std::optional<double> start_ms);

}  // namespace bw::core
