// One boat on its own leg: distance still to sail to the mark ending the leg (`toturn`), distance
// already sailed along it (`currentlegsailed`), and the speed made good towards that mark (`vmc`).
#pragma once

#include <map>
#include <span>
#include <string>
#include <vector>

#include "brightwake/core/cross_log/cross_log_entry.h"
#include "brightwake/core/cross_log/leg_summaries.h"
#include "brightwake/foundation/executor.h"

namespace bw::core::crosslog {

inline constexpr double kKnotsPerMetrePerSecond = 1.943844492;

// One value per row of the log, NaN where not computed, held where the caller keeps its outputs.
struct CurrentLegColumns {
  std::span<float> toturn;            // metres
  std::span<float> currentlegsailed;  // metres
  std::span<float> vmc = {};          // knots; when given, written in the same pass as the others
};

struct CurrentLegMetrics {
  LogLegSummaries summaries;
  std::map<std::string, CurrentLegColumns> columns;
  RoundingMarks marks;  // of the listed logs
  std::vector<std::vector<float>> owned;  // the columns' values when the caller gave no place for them
};

// Writes every listed log's columns into `into` (each NaN-filled, one value per row of the log), the
// logs split into parts on `executor`; a given vmc column over the marks of the listed logs, with
// `max_gap_ms` as `vmc` takes it.
CurrentLegMetrics compute_current_leg_metrics(const CrossLogEntryMap& entries, std::span<const std::string> listed,
                                              const std::map<std::string, CurrentLegColumns>& into,
                                              Executor& executor = sequential_executor(),
                                              double max_gap_ms = 0);
// The same with columns of its own.
CurrentLegMetrics compute_current_leg_metrics(const CrossLogEntryMap& entries, std::span<const std::string> listed);

// Knots towards the mark of each row's leg, from each row and the next; `out` has one value per row.
void vmc(const CrossLogEntry& entry, const RoundingMarks& marks, double max_gap_ms, std::span<float> out);

}  // namespace bw::core::crosslog
