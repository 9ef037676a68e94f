// Session host operations of the wind subsystem: the wind recompute.
#pragma once

#include <string>
#include <string_view>

#include "brightwake/host/frame/host_error.h"
#include "brightwake/host/session/resident_session.h"

namespace bw::host {

// "recomputeWind": BrightwakeWindRecomputeRequest text -> BrightwakeWindRecomputeResult text.
HostResult<std::string> recompute_wind(ResidentSlot& slot, std::string_view request_json);

}  // namespace bw::host
