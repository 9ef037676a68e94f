// Windward roundings of one track (pivots), the analysis window around each, and the
// three-section corridor fits whose corners are candidate windward and offset mark positions.
#pragma once

#include <cstddef>
#include <vector>

#include "brightwake/core/offset_marks/offset_frame.h"

namespace bw::core {

// Local upwind maxima standing more than 50 m above the track a minute before and after.
std::vector<std::size_t> detect_rounding_pivots(const FrameTrack& track);

// Up to 24 candidates ranked by cost, or the single fallback candidate; empty when the boat never
// goes more than 2 m to port of the pivot.
std::vector<CorridorCandidate> fit_corridor_candidates(const FrameTrack& track, std::size_t pivot, std::size_t start,
                                                       std::size_t end, double min_distance_m);

// The pivot windows of one track, in pivot order.
std::vector<PivotWindow> pivot_windows(const FrameTrack& track, std::size_t track_index, double window_ms,
                                       double min_distance_m);

}  // namespace bw::core
