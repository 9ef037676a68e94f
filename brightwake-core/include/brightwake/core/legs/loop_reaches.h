// Reaching legs of outer/inner loop races: after the windward mark (across to a second mark before
// the run) and at the finish, marked where most boats of the fleet reach at the same place.
#pragma once

#include <cstddef>
#include <vector>

#include "brightwake/core/legs/leg_outputs.h"

namespace bw::core {

// A windward rounding: the upwind run from `first_upwind`, the downwind run from `rounding` up to
// (not including) `downwind_end`.
struct LoopWindwardVisit {
  std::size_t first_upwind = 0;
  std::size_t rounding = 0;
  std::size_t downwind_end = 0;
};

std::vector<LoopWindwardVisit> loop_windward_visits(const std::vector<double>& leg_kind);

// Re-types the reaches of the outer/inner loop logs as reach (2) in their leg kinds and upwind flags.
void mark_loop_reaches(std::vector<PreparedLegLog>& logs, double wind_deg, double min_loop_reach_length_m);

}  // namespace bw::core
