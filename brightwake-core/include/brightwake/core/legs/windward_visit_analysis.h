// The windward mark rounding analysis: every boat's rounding from an upwind into the next downwind
// leg on a continuous track that climbs in and falls away, clustered per race and windward visit, and
// a windward gate event for each visit whose fleet rounded two marks.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "brightwake/core/legs/gate_rounding.h"
#include "brightwake/core/legs/leg_calculation_request.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/json/value.h"

namespace bw::core {

// `WindwardVisitLogInput`: `lat` and `lon` are both set or both absent.
struct WindwardVisitLogInput {
  std::vector<json::Value> legs;
  json::Value metadata;
  std::string log_id;
  std::span<const double> ts;
  std::span<const double> x;
  std::span<const double> y;
  const ResidentColumn* lat = nullptr;
  const ResidentColumn* lon = nullptr;
};

// No usable position at the row, or no finite increasing step of at most 10 s from the row before.
bool is_track_break(const WindwardVisitLogInput& input, std::uint64_t row);

GateAnalysisResult analyze_windward_visits(const std::vector<WindwardVisitLogInput>& inputs, double wind_deg,
                                           const LegCalculationRequest& request);

}  // namespace bw::core
