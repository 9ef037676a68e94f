// One boat on its own leg: distance still to sail to the mark ending the leg (`toturn`), distance
// already sailed along it (`currentlegsailed`), and the speed made good towards that mark (`vmc`).
#pragma once

#include <map>
#include <span>
#include <string>
#include <vector>

#include "brightwake/core/cross_log/cross_log_entry.h"
#include "brightwake/core/cross_log/leg_summaries.h"

namespace bw::core::crosslog {

inline constexpr double kKnotsPerMetrePerSecond = 1.943844492;

struct CurrentLegColumns {
  std::vector<float> toturn;            // metres, NaN where not computed
  std::vector<float> currentlegsailed;  // metres
};

struct CurrentLegMetrics {
  LogLegSummaries summaries;
  std::map<std::string, CurrentLegColumns> columns;
  RoundingMarks marks;  // of the listed logs
};

CurrentLegMetrics compute_current_leg_metrics(const CrossLogEntryMap& entries, std::span<const std::string> listed);

// Knots towards the mark of each row's leg, from each row and the next; `out` has one value per row.
void vmc(const CrossLogEntry& entry, const RoundingMarks& marks, double max_gap_ms, std::span<float> out);

}  // namespace bw::core::crosslog
