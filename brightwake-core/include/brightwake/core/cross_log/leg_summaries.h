// What the logs themselves tell about the course: each boat's summary of every leg it sailed, the
// rounding mark at the end of every leg (where the first boat left it), and the fleet's median
// length of every leg.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "brightwake/core/cross_log/cross_log_entry.h"
#include "brightwake/core/cross_log/fleet_legs.h"
#include "brightwake/foundation/executor.h"

namespace bw::core::crosslog {

struct LegSummary {
  double x_start = kNan;
  double y_start = kNan;
  double upd_start = kNan;
  double upd_end = kNan;
  double length = 0;                // metres
  std::optional<std::int32_t> kind;  // -1, 0, 1 or 2 (reaching and offset legs)
};

using LegSummaryMap = std::map<std::int32_t, LegSummary>;
using LogLegSummaries = std::map<std::string, LegSummaryMap>;

// End of leg L and start of leg L + 1.
struct RoundingMark {
  double x = kNan;
  double y = kNan;
  double upd = kNan;
};
using RoundingMarks = std::map<std::int32_t, RoundingMark>;

using FleetLegLengths = std::map<std::int32_t, double>;

// The summary of one run of rows first..last on one leg.
LegSummary summarize_leg_run(const CrossLogEntry& entry, std::uint64_t first, std::uint64_t last);
// The summary of each leg's last run of one log; empty without rows or a leg series.
LegSummaryMap summarize_log_legs(const CrossLogEntry& entry);
RoundingMarks find_rounding_marks(const CrossLogEntryMap& entries, std::span<const std::string> logs,
                                  Executor& executor = sequential_executor());
// Median over the cross logs of each leg's length (mark to mark when both marks are known); legs
// whose candidates are none or not finite get no length.
FleetLegLengths fleet_leg_lengths(std::span<const std::string> cross_logs, const LogLegSummaries& summaries,
                                  const RoundingMarks& marks);

}  // namespace bw::core::crosslog
