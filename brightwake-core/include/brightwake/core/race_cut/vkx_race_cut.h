// The automatic race cut of Vakaros VKX boat logs recorded with a RaceSense pin and committee boat:
// races from the boats' in-race intervals, the start line from the marks at the gun, finishes from the
// boats' crossings of that line. It plans only; saving goes through the race cut slicing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/lines/race_lines.h"
#include "brightwake/core/race_cut/race_cut_metadata.h"
#include "brightwake/core/race_cut/race_cut_records.h"
#include "brightwake/core/race_cut/racesense_records.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::core {

struct ResidentSession;
struct ResidentLog;

struct VkxRaceCutPlanRequest {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::string reason;
  std::vector<std::uint64_t> log_handles;
  std::int32_t starting_race_number = 1;
  double prestart_minutes = 0;
  // Present: the RaceSense WW/LW finder plans with these options instead of the standard planner.
  std::optional<ExperimentalRaceCutOptions> experimental;

  static const json::RecordSpec& json_record();
};

// The request as a JSON object in its field order; "experimental" only when it has options.
json::Value vkx_race_cut_plan_request_to_value(const VkxRaceCutPlanRequest& request);

struct VkxBoatAssignment {
  std::uint64_t log_handle = 0;
  std::string log_id;
  std::string team_name;
  double start_ts = 0;
  double end_ts = 0;
  double finish_anchor_ts = 0;
  std::string finish_anchor_source;
  std::optional<double> finish_line_fraction;
  std::string finish_fallback;

  static const json::RecordSpec& json_record();
};

struct VkxSkippedBoat {
  std::string log_id;
  std::string team_name;
  std::string reason;

  static const json::RecordSpec& json_record();
};

struct VkxMarkOffsets {
  std::int64_t pin_ms = 0;
  std::int64_t rc_ms = 0;

  static const json::RecordSpec& json_record();
};

struct VkxRace {
  std::uint64_t index = 0;
  double gun_ts = 0;
  std::optional<double> end_ts;
  std::vector<VkxBoatAssignment> assignments;
  std::vector<VkxSkippedBoat> skipped_boats;
  std::uint64_t boat_coverage = 0;
  std::uint64_t boat_total = 0;
  std::int8_t finish_direction = 0;
  std::uint64_t finish_fallback_count = 0;
  double finish_line_extension_meters = 20;
  VkxMarkOffsets mark_offsets;
  RaceCutLine start_line;

  static const json::RecordSpec& json_record();
};

struct VkxRaceCutDataset {
  std::string id;
  std::string label;
  std::string pin_log_id;
  std::string rc_log_id;
  std::uint64_t boat_count = 0;
  std::vector<std::string> boat_log_ids;
  std::string event_name;
  std::string venue_name;
  std::string sailing_class;
  std::string time_zone;
  std::string comments;
  std::string race_type;
  std::vector<VkxRace> races;

  static const json::RecordSpec& json_record();
};

struct VkxExplicitCut {
  std::string cut_id;
  std::string dataset_id;
  std::uint64_t log_handle = 0;
  std::string log_id;
  double start_ts = 0;
  double end_ts = 0;
  std::string title;
  std::int32_t race_number = 0;
  double race_start_time = 0;
  RaceCutLine start_line;
  RaceLines race_lines;
  std::string event_name;
  std::string venue_name;
  std::string sailing_class;
  std::string time_zone;
  std::string comments;
  std::string race_type;
  // The RaceSense finder's patch with its provenance; the standard planner sends none.
  std::optional<RaceCutMetadataPatch> metadata;

  static const json::RecordSpec& json_record();
};

struct VkxRaceCutCounts {
  std::uint64_t boats = 0;
  std::uint64_t pins = 0;
  std::uint64_t rcs = 0;
  std::uint64_t complete_race_clusters = 0;

  static const json::RecordSpec& json_record();
};

// `BrightwakeVkxRaceCutPlanResult`.
struct VkxRaceCutPlanResult {
  std::string contract_name = "BrightwakeVkxRaceCutPlanResult";
  std::uint32_t contract_version = 1;
  std::string reason;
  std::vector<VkxRaceCutDataset> datasets;
  std::vector<VkxExplicitCut> explicit_cuts;
  VkxRaceCutCounts counts;
  std::vector<SessionDiagnostic> diagnostics;
  std::optional<ExperimentalRaceCutPlan> experimental_plan;

  static const json::RecordSpec& json_record();
};

// An in-race run of a boat: it ends where the device left race mode, or at the log's end.
struct VkxInRaceInterval {
  std::string_view kind;  // "inrace_end" or "log_end"
  double start = 0;
  double end = 0;
};

Result<void, CoreError> validate_vkx_race_cut_request(const VkxRaceCutPlanRequest& request);
// Race numbers counted in 64 bits from the request's first: the last of `race_count` races may not
// pass the 32-bit range (the options error), rather than wrapping into negative numbers.
Result<void, CoreError> check_vkx_race_numbers(std::int32_t starting_race_number, std::size_t race_count);
LineSelectionEntry vkx_start_line_observation(std::string_view side, const RaceCutLinePoint& at, double time);
std::vector<VkxInRaceInterval> vkx_inrace_intervals(const ResidentLog& log);
bool is_vkx_boat_log(const ResidentLog& log);
// "pin", "rc" or empty.
std::string_view racesense_mark_role(const ResidentLog& log);
std::optional<std::string> vkx_name_stem(std::string_view log_name);

Result<VkxRaceCutPlanResult, CoreError> plan_vkx_race_cut(ResidentSession& session,
                                                           const VkxRaceCutPlanRequest& request);

}  // namespace bw::core
