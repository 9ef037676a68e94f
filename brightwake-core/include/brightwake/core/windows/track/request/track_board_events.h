// The moments a racing log's port and starboard boards went down or up, from its board heights.
#pragma once

#include <vector>

#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/windows/track/request/track_session_inputs.h"

namespace bw::core {

// Samples further apart than this start the board state afresh.
inline constexpr double kBoardEventGapMs = 1000;

// Port ("P", "LENGTH_DB_H_P_mm") then starboard ("S", "LENGTH_DB_H_S_mm") events, by time; port
// first at equal times. A board goes down when its height rises by 300 mm.
std::vector<TrackBoardEvent> collect_board_events(const ResidentLog& log);

}  // namespace bw::core
