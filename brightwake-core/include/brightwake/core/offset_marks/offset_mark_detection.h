// The offset mark detection over a fleet's tracks ("joint_offset_v1"): pivots and corridors per
// track, episodes per fleet rounding, each with its windward and offset marks and the passages.
#pragma once

#include <span>
#include <vector>

#include "brightwake/core/offset_marks/offset_detection_request.h"
#include "brightwake/core/offset_marks/offset_frame.h"
#include "brightwake/core/offset_marks/offset_mark_records.h"

namespace bw::core {

inline constexpr std::string_view kOffsetDetectionAlgorithm = "joint_offset_v1";

// Never fails: inputs that yield nothing yield an empty list.
std::vector<Episode> detect_offset_marks(std::vector<OffsetTrackInput> tracks, double wind_deg, double window_ms,
                                         double min_distance_m, bool applied, std::span<const Override> overrides);

}  // namespace bw::core
