// The leg calculation's answer: per-log outputs, offset decisions, windward arrangements, the gate
// report, the committing batch and the revisions before and after.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/legs/leg_records.h"
#include "brightwake/core/legs/shared_day/shared_day_records.h"
#include "brightwake/core/legs/windward_visit.h"
#include "brightwake/core/offset_marks/offset_mark_records.h"
#include "brightwake/core/session/atomic_batch.h"
#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/session/mutation_result.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::core {

inline constexpr std::string_view kLegCalculationResultContractName = "BrightwakeLegCalculationResult";
inline constexpr std::uint32_t kLegCalculationResultContractVersion = 1;

// `LegCalculationOutput`: the legs one log received.
struct LegCalculationOutput {
  std::uint64_t log_handle = 0;
  std::string log_id;
  std::string source_mode;  // "shared_day", "sailgp_source", "calculated_race" or "calculated_non_race"
  std::string course_label;
  std::optional<std::int32_t> race_number;
  std::uint64_t leg_count = 0;
  std::uint64_t change_count = 0;
  std::vector<LegSummary> legs;

  static const json::RecordSpec& json_record();
  bool operator==(const LegCalculationOutput&) const = default;
};

// `OffsetDecision`: whether the offset leg of one examined windward visit is applied, and why.
struct OffsetDecision {
  std::string episode_id;
  std::string race_key;
  std::string mode;
  bool applied = false;
  double distance_m = 0;
  double distance_bl = 0;
  double reference_boat_length_m = 0;
  bool reference_length_fallback = false;
  std::string reason;
  bool uncertain = false;
  std::string detector_revision;
  Episode episode;

  static const json::RecordSpec& json_record();
};

// `GateDetection`: the leeward gate analysis's events and profile.
struct GateDetectionReport {
  std::vector<json::Value> events;
  json::Value profile;

  static const json::RecordSpec& json_record();
  bool operator==(const GateDetectionReport&) const = default;
};

struct BrightwakeLegCalculationResult {
  std::string contract_name{kLegCalculationResultContractName};
  std::uint32_t contract_version = kLegCalculationResultContractVersion;
  std::string reason;
  std::vector<LegCalculationOutput> outputs;
  std::optional<SharedDayLegs> shared_day_legs;
  std::vector<std::string> column_sources_unchanged_log_ids;
  std::vector<OffsetDecision> offset_decisions;
  std::vector<WindwardVisit> windward_arrangements;
  GateDetectionReport gate_detection;
  std::optional<AtomicMutationBatchResult> mutation_batch;
  RevisionChanges revisions;
  std::vector<SessionDiagnostic> diagnostics;

  static const json::RecordSpec& json_record();
};

}  // namespace bw::core
