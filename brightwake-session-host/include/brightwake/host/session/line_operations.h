// Session host operations of start and finish lines and of race-cut planning.
#pragma once

#include <string>
#include <string_view>

#include "brightwake/host/frame/host_error.h"
#include "brightwake/host/session/resident_session.h"

namespace bw::host {

// "applyLinesRequest": BrightwakeLinesRequest text -> BrightwakeLinesResult text.
HostResult<std::string> apply_lines_request(ResidentSlot& slot, std::string_view request_json);
// "planRaceCut": BrightwakeRaceCutPlanRequest text -> BrightwakeRaceCutPlanResult text.
HostResult<std::string> plan_race_cut(ResidentSlot& slot, std::string_view request_json);
HostResult<std::string> plan_vkx_race_cut(ResidentSlot& slot, std::string_view request_json);

}  // namespace bw::host
