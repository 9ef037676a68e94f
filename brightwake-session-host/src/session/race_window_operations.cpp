// The race window operation: decode, one core call, write.
#include "brightwake/host/session/race_window_operations.h"

#include "brightwake/core/windows/race/race_window_payload.h"
#include "brightwake/host/frame/operation_names.h"
#include "brightwake/host/session/session_json_operation.h"

namespace bw::host {

// Builds the race window payload on the resident session through run_on_session. The callable
// receives just the session and the request, so the executor reaches the core call by reference
// capture and the callable must not be kept beyond this call.
HostResult<std::string> build_race_window_payload(ResidentSlot& slot, std::string_view request_json,
                                                  Executor& executor) {
  return run_on_session<core::RaceWindowRequest>(
      slot, op::kBuildRaceWindowPayload, request_json,
      [&executor](core::ResidentSession& session, const core::RaceWindowRequest& request) {
        return core::build_race_window_payload(session, request, executor);
      });
}

}  // namespace bw::host
