// Planning a race cut over the open logs: the race's start, each log's end at its finish crossing (or
// its last sample), finish gaps that need a decision, and the race lines the cut logs will carry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brightwake/core/lines/line_observations.h"
#include "brightwake/core/lines/race_lines.h"
#include "brightwake/core/snapshot/race_cut_finish_gap.h"
#include "brightwake/core/race_cut/race_cut_plan_request.h"
#include "brightwake/core/race_cut/race_cut_records.h"
#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/session/deferred_hydration.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"

namespace bw::core {

struct ResidentSession;
struct ResidentLog;

struct RaceCutPlanLog {
  std::uint64_t log_handle = 0;
  std::string log_id;
  std::string label;
  double start_ts = 0;
  double end_ts = 0;
  std::string end_source;
  std::uint64_t crossing_count = 0;
  std::optional<RaceCutFinishGap> finish_gap;

  static const json::RecordSpec& json_record();
};

struct RaceCutSkippedLog {
  std::uint64_t log_handle = 0;
  std::string log_id;
  std::string label;
  std::string reason;  // "empty_columns", "end_not_found" or "end_before_start"

  static const json::RecordSpec& json_record();
};

// `BrightwakeRaceCutPlanResult`.
struct RaceCutPlanResult {
  std::string contract_name = "BrightwakeRaceCutPlanResult";
  std::uint32_t contract_version = 1;
  std::string reason;
  double start_ts_selected = 0;
  double cut_start_ts = 0;
  double anchor_end_ts = 0;
  std::optional<double> nearest_start_event_ts;
  std::optional<double> target_updist_abs;
  std::optional<RaceCutLine> resolved_start_line;
  std::optional<RaceCutLine> resolved_finish_line;
  RaceLines race_lines;
  std::vector<RaceCutPlanLog> per_log;
  std::vector<RaceCutSkippedLog> skipped;
  std::vector<SessionDiagnostic> diagnostics;

  static const json::RecordSpec& json_record();
};

Result<RaceCutPlanResult, CoreError> plan_race_cut(ResidentSession& session, const RaceCutPlanRequest& request);
RaceCutSkippedLog skipped_log_entry(const ResidentLog& log, std::string reason);
// The stored "updistabs" column of every selected log, which the planner reads in memory.
std::vector<ValueColumnRequest> race_cut_hydration_requests(const std::vector<std::uint64_t>& handles);
// Replaces the two slots of the line with entries of its ends at time t (rounded), without observation ids.
void apply_race_cut_line_ends(LineSelection& selection, const RaceCutLine& line, bool start, double t);

}  // namespace bw::core
