// Boat lengths of a fleet: one log's length from its sailing class, an offset episode's reference
// length (the median over the boats that passed the mark), and the leeward gate analysis's per-log
// input with the race identity and boat length the request gives.
#pragma once

#include <string_view>
#include <vector>

#include "brightwake/core/legs/leeward_gate_analysis.h"
#include "brightwake/core/legs/leg_calculation_result.h"
#include "brightwake/core/legs/leg_outputs.h"
#include "brightwake/core/offset_marks/offset_mark_records.h"

namespace bw::core {

struct LogBoatLength {
  double length_m = 0;
  bool unknown_class = false;
};

LogBoatLength log_boat_length(std::string_view sailing_class);

struct ReferenceBoatLength {
  double length_m = 0;
  bool fallback = false;  // a participant's class was unknown
};

ReferenceBoatLength episode_reference_length(const Episode& episode, const std::vector<PreparedLegLog>& logs);

// The leeward gate analysis input of every output whose legs are not shared-day legs: the log's
// metadata with the race and boat-length members the request gives for it, its legs and columns.
std::vector<LeewardGateLogInput> build_gate_log_input(const std::vector<LegCalculationOutput>& outputs,
                                                      const ResidentSession& session,
                                                      const LegCalculationRequest& request);

}  // namespace bw::core
