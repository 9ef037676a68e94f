// Session host operations of the graph, polar, XY, compass and boat windows.
#pragma once

#include <string>
#include <string_view>

#include "brightwake/foundation/executor.h"
#include "brightwake/host/frame/host_error.h"
#include "brightwake/host/packed/prepared_payload.h"
#include "brightwake/host/session/resident_session.h"

namespace bw::host {

// "prepareGraphWindowPayload": request text -> the payload record's text and its 8-byte points.
HostResult<PreparedPayload> prepare_graph_window_payload(ResidentSlot& slot, std::string_view request_json);
// "preparePolarWindowPayload": request text -> the payload record's text and its dots or grids; the
// logs' work runs on parts of the executor.
HostResult<PreparedPayload> prepare_polar_window_payload(ResidentSlot& slot, std::string_view request_json,
                                                         Executor& executor = sequential_executor());
// "prepareXyWindowPayload": request text -> the payload record's text and its dots or grids; the
// logs' work runs on parts of the executor.
HostResult<PreparedPayload> prepare_xy_window_payload(ResidentSlot& slot, std::string_view request_json,
                                                      Executor& executor = sequential_executor());
// "prepareCompassWindow": request text -> the compass payload's text; a refused request is the
// "compass_request_rejected" diagnostic.
HostResult<std::string> prepare_compass_window(ResidentSlot& slot, std::string_view request_json);
// "buildBoatWindowPayload": request text -> the boat payload's text.
HostResult<std::string> build_boat_window_payload(ResidentSlot& slot, std::string_view request_json);
// "inspectGraphTimes": request text -> the inspection result's text.
HostResult<std::string> inspect_graph_times(ResidentSlot& slot, std::string_view request_json);

// "reducePolarFilterState": state and action texts -> the polar filter result's text.
HostResult<std::string> reduce_polar_filter_state(ResidentSlot& slot, std::string_view state_json,
                                                  std::string_view action_json);

}  // namespace bw::host
