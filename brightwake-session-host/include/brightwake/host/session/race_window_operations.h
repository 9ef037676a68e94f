// Session host operation of the race window.
#pragma once

#include <string>
#include <string_view>

#include "brightwake/foundation/executor.h"
#include "brightwake/host/frame/host_error.h"
#include "brightwake/host/session/resident_session.h"

namespace bw::host {

// "buildRaceWindowPayload": RaceWindowRequest text -> BrightwakeRaceWindowPayload text; the logs'
// work runs in parts of the executor.
HostResult<std::string> build_race_window_payload(ResidentSlot& slot, std::string_view request_json,
                                                  Executor& executor = sequential_executor());

}  // namespace bw::host
