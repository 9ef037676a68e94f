// The records of the RaceSense WW/LW plan: boats, races and the plan itself, and the proposal
// documents its plan id rests on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brightwake/core/race_cut/race_cut_records.h"
#include "brightwake/core/snapshot/race_cut_finish_gap.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::core {

// `ExperimentalRaceBoat`: one boat of one race; times Unix ms.
struct ExperimentalRaceBoat {
  std::string cut_id;
  std::uint64_t log_handle = 0;
  std::string log_id;
  std::string label;
  std::string status = "incomplete";  // "incomplete", "supported" or "needs_review"
  std::optional<double> start_crossing_ts;
  std::optional<double> finish_ts;
  double cut_start_ts = 0;
  std::optional<double> cut_end_ts;
  std::optional<std::uint64_t> laps;
  std::vector<RaceCutMarkVisit> visits;
  std::vector<json::Value> alternatives;
  std::vector<std::string> review_reasons;
  std::vector<std::string> evidence;
  std::optional<RaceCutFinishGap> finish_gap;
  std::vector<RaceCutRoutePoint> route;

  static const json::RecordSpec& json_record();
};

// `ExperimentalRace`: one gun of one event.
struct ExperimentalRace {
  std::string id;
  double gun_ts = 0;
  std::string event_name;
  std::string day_utc;
  std::optional<RaceCutLine> start_line;
  std::optional<RaceCutLine> finish_line;
  std::string direction_evidence;
  std::vector<json::Value> rounding_regions;
  std::vector<ExperimentalRaceBoat> boats;

  static const json::RecordSpec& json_record();
};

// `BrightwakeExperimentalRaceCutPlan`.
struct ExperimentalRaceCutPlan {
  std::string contract_name = "BrightwakeExperimentalRaceCutPlan";
  std::uint32_t contract_version = 1;
  std::string plan_id;
  ExperimentalRaceCutOptions options;
  std::vector<json::Value> sources;
  std::vector<ExperimentalRace> races;
  std::vector<std::string> limitations;

  static const json::RecordSpec& json_record();
};

// The proposal objects of the plan id: what a cut rests on, without status, reviews or route.
json::Value race_proposals_to_value(const std::vector<ExperimentalRace>& races);
json::Value proposal_boats_to_value(const std::vector<ExperimentalRaceBoat>& boats);

}  // namespace bw::core
