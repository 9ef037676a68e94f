// Session host operations of the wind subsystem: the wind recompute and the automatically derived
// values.
#pragma once

#include <string>
#include <string_view>

#include "brightwake/host/frame/host_error.h"
#include "brightwake/host/session/resident_session.h"

namespace bw::host {

// "recomputeWind": BrightwakeWindRecomputeRequest text -> BrightwakeWindRecomputeResult text.
HostResult<std::string> recompute_wind(ResidentSlot& slot, std::string_view request_json);
// "computeAutoDerived": BrightwakeAutoDerivedRequest text -> BrightwakeAutoDerivedResult text.
HostResult<std::string> compute_auto_derived(ResidentSlot& slot, std::string_view request_json);

}  // namespace bw::host
