// One boat's rounding at a mark as the gate analyses see it, the clusters of a fleet's roundings at
// one mark visit, and the analyses' result.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "brightwake/json/value.h"

namespace bw::core {

// `GateRoundingCandidate`: `upwind_m` grows towards the wind, `crosswind_m` to the right of the
// upwind direction; `turn_deg` is positive counter-clockwise in the x-y plane.
struct GateRoundingCandidate {
  std::string log_id;
  std::string team_name;
  std::string race_key;
  double boat_number = 0;
  double lat = 0;
  double lon = 0;
  double leg_no_before = 0;
  double leg_no_after = 0;
  std::uint64_t row_index = 0;
  double ts = 0;
  double x = 0;
  double y = 0;
  double upwind_m = 0;
  double crosswind_m = 0;
  double turn_deg = 0;
  double boat_length_m = 0;
};

// `GateCluster`: candidates of one race key in time order.
struct GateCluster {
  std::string race_key;
  std::vector<GateRoundingCandidate> candidates;
};

// `GateAnalysisResult`: gate events in cluster order and the run's profile.
struct GateAnalysisResult {
  std::vector<json::Value> events;
  json::Value profile;
};

}  // namespace bw::core
