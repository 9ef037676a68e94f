// Session host operations of maneuver detection.
#pragma once

#include <string>
#include <string_view>

#include "brightwake/host/frame/host_error.h"
#include "brightwake/host/session/resident_session.h"

namespace bw::host {

// "recomputeManeuversV1": BrightwakeManeuverRecomputeRequest text -> BrightwakeManeuverRecomputeCommitReceipt text.
HostResult<std::string> recompute_maneuvers_v1(ResidentSlot& slot, std::string_view request_json);

}  // namespace bw::host
