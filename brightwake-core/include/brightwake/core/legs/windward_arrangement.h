// How the windward mark was laid at each fleet visit: windward visit points of every boat of a
// race clustered in time, an arrangement (single mark, gate, or a mark whose offset is still to be
// decided) per visit, and the course label of each log.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/legs/leg_calculation_request.h"
#include "brightwake/core/legs/leg_calculation_result.h"
#include "brightwake/core/legs/leg_outputs.h"
#include "brightwake/core/legs/windward_visit.h"

namespace bw::core {

// `LegRun`: a run of equal leg kind.
struct LegRun {
  std::string kind;
  std::uint64_t start_index = 0;
  std::uint64_t end_index = 0;
  std::uint64_t leg_no = 0;

  bool operator==(const LegRun&) const = default;
};

std::vector<LegRun> leg_runs_from_kinds(const std::vector<double>& kinds);
// The first sample of every downwind run that follows an upwind run.
std::vector<std::uint64_t> windward_visit_indices(const std::vector<LegRun>& runs);
// "gate", "single" or "pending-offset" as the sailing class lays its windward mark.
std::string class_default_arrangement(std::string_view sailing_class);

// Logs of a race that take part in fleet visits.
bool fleet_visit_log_eligible(const PreparedLegLog& log);

// Records ordered by id (byte order). `mode` is the normalised offset leg mode; the request gives the
// visit window, the wind and the gate options of the fleet's rounding analysis, the session the logs'
// "lat" and "lon" columns.
std::vector<WindwardVisit> arrange_windward_course(const std::vector<PreparedLegLog>& logs,
                                                   const std::vector<std::vector<LegRun>>& runs, std::string_view mode,
                                                   const LegCalculationRequest& request,
                                                   const ResidentSession& session);

void resolve_pending_offset_visits(std::vector<WindwardVisit>& visits, const std::vector<OffsetDecision>& decisions,
                                   std::string_view mode);

std::string windward_course_label(std::string_view race_type, const std::vector<std::string>& arrangements);

}  // namespace bw::core
