// The maneuver dataset of one log: every event (tacks, gybes, roundings, SailGP transitions,
// special moments) with the wind crossings and the candidate evidence, and its summary.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "brightwake/core/maneuver/sailgp_invert_timing.h"
#include "brightwake/core/maneuver/sailgp_transitions.h"
#include "brightwake/core/maneuver/side_change_candidates.h"
#include "brightwake/core/session/recompute_results.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/json/record.h"

namespace bw::core {

using TypeCounts = std::map<std::string, std::uint64_t>;

// What special moment detection hands the dataset.
struct SpecialMomentDetectionResult {
  std::uint64_t configured_count = 0;
  std::uint64_t enabled_count = 0;
  std::vector<json::Value> events;
  std::map<std::string, std::vector<json::Value>> events_by_type;
  std::map<std::string, json::Value> type_specs;
  TypeCounts counts_by_kind;
  std::optional<json::Value> state;
};

struct ManeuverDatasetInputs {
  double wind_angle = 0;
  std::uint64_t generation = 0;
  std::string dataset_key;
  std::string wind_key;
  double updated_at_ms = 0;
  std::span<const SideChangeCandidateRecord> tacks;
  std::span<const SideChangeCandidateRecord> gybes;
  std::span<const SideChangeCandidateRecord> wind_crosses;
  std::span<const json::Value> roundings;  // rounding records written as JSON
  std::span<const SailGpTransitionRecord> transitions;
  const ResidentSailGpInvertTiming* invert_timing = nullptr;
  const SpecialMomentDetectionResult* special_moments = nullptr;
  std::span<const SideChangeCandidateRecord> diagnostics;
  const TypeCounts* rejection_counts = nullptr;
};

json::Value build_maneuver_dataset(const ResidentLog& log, const ManeuverDatasetInputs& inputs);

json::Value finish_rounding_event(json::Value rounding);
TypeCounts count_roundings_by_type(std::span<const json::Value> roundings);
TypeCounts count_transitions_by_type(std::span<const SailGpTransitionRecord> transitions);

// Nothing when the log holds no complete stored dataset.
std::optional<ManeuverDetectionSummary> summarize_maneuver_dataset(const ResidentLog& log);

}  // namespace bw::core
