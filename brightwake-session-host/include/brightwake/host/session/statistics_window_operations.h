// Session host operations of the statistics windows (values, segments).
#pragma once

#include <string>
#include <string_view>

#include "brightwake/host/frame/host_error.h"
#include "brightwake/host/session/resident_session.h"

namespace bw::host {

// "buildValuesWindowPayload": ValuesWindowRequest text -> BrightwakeValuesWindowPayload text.
HostResult<std::string> build_values_window_payload(ResidentSlot& slot, std::string_view request_json);

}  // namespace bw::host
