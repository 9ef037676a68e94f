// Session host operations of the maneuver graph and maneuver track windows.
#pragma once

#include <string_view>

#include "brightwake/host/frame/host_error.h"
#include "brightwake/host/packed/prepared_payload.h"
#include "brightwake/host/session/resident_session.h"

namespace bw::host {

// "prepareManeuverGraphWindowPayload": request text -> the payload record's text and its 12-byte points.
HostResult<PreparedPayload> prepare_maneuver_graph_window_payload(ResidentSlot& slot, std::string_view request_json);
// "prepareManeuverTrackWindowPayload": request text -> the payload record's text and its 16-byte points.
HostResult<PreparedPayload> prepare_maneuver_track_window_payload(ResidentSlot& slot, std::string_view request_json);

}  // namespace bw::host
