// Session host operations of legs and offset marks.
#pragma once

#include <string>
#include <string_view>

#include "brightwake/host/frame/host_error.h"
#include "brightwake/host/session/resident_session.h"

namespace bw::host {

// "calculateLegs": BrightwakeLegCalculationRequest text -> BrightwakeLegCalculationResult text.
HostResult<std::string> calculate_legs(ResidentSlot& slot, std::string_view request_json);
// "detectOffsetMarks": BrightwakeOffsetDetectionRequest text -> BrightwakeOffsetDetectionResult text.
HostResult<std::string> detect_offset_marks(ResidentSlot& slot, std::string_view request_json);

}  // namespace bw::host
