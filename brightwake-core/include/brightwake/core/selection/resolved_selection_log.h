// One request log of a selection joined to the resident log it names.
#pragma once

#include <cstdint>
#include <vector>

#include "brightwake/core/selection/selection_request.h"
#include "brightwake/core/session/resident_session.h"

namespace bw::core {

struct SharedDayLegs;

struct ResolvedSelectionLog {
  const SelectionRequestLog* request_log = nullptr;
  const ResidentLog* log = nullptr;
  std::uint64_t handle = 0;
  // The session's shared-day legs while the leg calculation keeps them active; null otherwise.
  const SharedDayLegs* shared_day = nullptr;
};

// One entry per request log that is resident, in request order.
std::vector<ResolvedSelectionLog> resolve_selection_logs(const ResidentSession& session,
                                                         const std::vector<SelectionRequestLog>& logs);

}  // namespace bw::core
