// Session host operations of maneuver detection.
#pragma once

#include <string>
#include <string_view>

#include "brightwake/foundation/executor.h"
#include "brightwake/host/frame/host_error.h"
#include "brightwake/host/session/resident_session.h"

namespace bw::host {

// "recomputeManeuversV1": BrightwakeManeuverRecomputeRequest text -> BrightwakeManeuverRecomputeCommitReceipt text,
// the logs detected in parts on `executor`.
HostResult<std::string> recompute_maneuvers_v1(ResidentSlot& slot, std::string_view request_json,
                                               Executor& executor = sequential_executor());
// "buildManeuversWindowPayload": ManeuversWindowRequest text -> BrightwakeManeuversWindowPayload text.
HostResult<std::string> build_maneuvers_window_payload(ResidentSlot& slot, std::string_view request_json);
// "reduceManeuverSelection": ManeuverSelectionState and ManeuverSelectionAction texts ->
// BrightwakeManeuverSelectionResult text; contract refusals travel inside the answer.
HostResult<std::string> reduce_maneuver_selection(ResidentSlot& slot, std::string_view state_json,
                                                  std::string_view action_json);

}  // namespace bw::host
