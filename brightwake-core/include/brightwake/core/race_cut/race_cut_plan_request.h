// The request to plan a race cut between a start and an end slider, its option checks, and the logs
// that take part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/race_cut/race_cut_records.h"
#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"

namespace bw::core {

struct ResidentSession;

struct RaceCutPlanRequest {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::vector<std::uint64_t> log_handles;
  double slider_start_ts = 0;
  double slider_end_ts = 0;
  std::optional<double> now_ms;
  std::string start_source = "slider";
  double start_event_window_ms = 300'000;
  bool preview_start_selection = false;
  double prestart_minutes = 2;
  std::string finish_method = "reference_updist";
  std::string line_mode = "nearest";
  std::string line_direction = "any";
  std::string line_geometry_mode = "segment_plus_extension";
  std::optional<std::uint64_t> reference_log_handle;
  std::optional<RaceCutLine> start_line;
  std::optional<RaceCutLine> finish_line;
  std::string reason;
  std::vector<RaceCutGapDecision> gap_decisions;

  static const json::RecordSpec& json_record();
};

// The member's position in declaration order, or the member count for any other name.
std::size_t race_cut_plan_request_field_from_key(std::string_view key);

// One error diagnostic without a query id, as every refusal of the planner is.
Failure<CoreError> race_cut_refusal(std::string_view code, std::string message);

// A prestart the planners accept: finite, not negative, and few enough minutes that the span in
// milliseconds (what a cut start lies before its start) is a finite number too.
bool prestart_minutes_usable(double minutes);

Result<void, CoreError> validate_race_cut_options(const RaceCutPlanRequest& request);
Result<void, CoreError> check_race_cut_option(std::string_view label, std::string_view value,
                                              std::span<const std::string_view> allowed);
// The ascending distinct handles asked for, else every loaded log in session order; the first of them
// that names no resident log is refused with the code and the message (its "{}" the handle).
Result<std::vector<std::uint64_t>, CoreError> requested_resident_logs(const ResidentSession& session,
                                                                      std::vector<std::uint64_t> handles,
                                                                      std::string_view missing_code,
                                                                      std::string_view missing_message);
// Ascending distinct handles of an explicit request, else every loaded log in session order.
Result<std::vector<std::uint64_t>, CoreError> select_race_cut_logs(const ResidentSession& session,
                                                                   const RaceCutPlanRequest& request);

}  // namespace bw::core
