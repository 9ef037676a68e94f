// The small records of race cutting beside the finish gap: lines, gap decisions, the options of the
// experimental automatic cut and the mark visits it reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/snapshot/race_cut_finish_gap.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::core {

// `RaceCutLine`: a line by its two ends.
struct RaceCutLine {
  RaceCutLinePoint port;
  RaceCutLinePoint stbd;

  bool operator==(const RaceCutLine&) const = default;
  static const json::RecordSpec& json_record();
};

// `RaceCutGapDecision`: the finish boundary chosen for the gap of the same key.
struct RaceCutGapDecision {
  std::string key;
  std::string choice;  // "last_point", "next_point" or "interpolated"

  bool operator==(const RaceCutGapDecision&) const = default;
  static const json::RecordSpec& json_record();
};

// `ExperimentalRaceCutOptions`.
struct ExperimentalRaceCutOptions {
  std::optional<std::uint64_t> laps;
  std::string windward = "auto";  // "auto", "gate", "single" or "offset"
  std::string leeward = "auto";   // "auto", "gate" or "single"
  std::optional<RaceCutLine> finish_line;
  double post_finish_seconds = 0;
  std::optional<std::string> reviewed_plan_id;
  std::vector<std::string> selected_cut_ids;
  std::vector<RaceCutGapDecision> gap_decisions;

  bool operator==(const ExperimentalRaceCutOptions&) const = default;
  static const json::RecordSpec& json_record();
};

// The member's position in declaration order, or the member count for any other name.
std::size_t experimental_race_cut_options_field_from_key(std::string_view key);

// `RaceCutMarkVisit`: one rounding candidate of a cut; time in Unix milliseconds.
struct RaceCutMarkVisit {
  std::string kind;
  double ts = 0;
  double lat = 0;
  double lon = 0;
  std::uint64_t lap = 0;
  std::string evidence;

  bool operator==(const RaceCutMarkVisit&) const = default;
  static const json::RecordSpec& json_record();
};

json::Value race_cut_line_to_value(const RaceCutLine& line);
json::Value race_cut_gap_decision_to_value(const RaceCutGapDecision& decision);
json::Value experimental_race_cut_options_to_value(const ExperimentalRaceCutOptions& options);
json::Value race_cut_mark_visit_to_value(const RaceCutMarkVisit& visit);

// The first source entry that is an object whose "logId" is a string equal to `log_id`.
const json::Value* find_source_by_log_id(std::span<const json::Value> sources, std::string_view log_id);

}  // namespace bw::core
