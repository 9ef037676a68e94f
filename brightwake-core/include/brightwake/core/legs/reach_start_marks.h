// The first mark of a reaching start: placed by hand or estimated from the fleet's early tracks,
// and each boat's legs relabelled as a reach up to its rounding, then alternating downwind and upwind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "brightwake/core/legs/leg_calculation_request.h"
#include "brightwake/core/legs/leg_outputs.h"
#include "brightwake/core/session/mutation_request.h"
#include "brightwake/json/value.h"

namespace bw::core {

struct ReachStartCandidate {
  std::size_t log = 0;    // position in the calculation's log list
  std::size_t start = 0;  // first sample not earlier than the race start
};

std::vector<ReachStartCandidate> reach_start_candidates(const std::vector<PreparedLegLog>& logs);

// Fills the reach-start slots of the reaching-start logs (grouped by area fleet key) and rewrites
// their leg kinds, upwind flags and leg numbers.
void detect_reach_start_marks(std::vector<PreparedLegLog>& logs, double wind_deg,
                              const std::vector<ManualReachStartM1Override>& overrides);

// "reachStartM1" of one log; null clears a stale value.
CoreSessionMutationRequest build_reach_start_annotation_mutation(std::uint64_t log_handle,
                                                                 const std::optional<json::Value>& slot);

}  // namespace bw::core
