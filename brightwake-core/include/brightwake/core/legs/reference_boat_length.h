// Boat lengths of a fleet: one log's length from its sailing class, and an offset episode's
// reference length, the median over the boats that passed the mark.
#pragma once

#include <string_view>
#include <vector>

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

}  // namespace bw::core
