// Maneuver detection over resident logs for one wind direction, committed as one atomic batch, and
// the recompute operation that checks the page's stamp before running it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brightwake/core/session/atomic_batch.h"
#include "brightwake/core/session/diagnostics.h"
#include "brightwake/core/session/maneuver_detection/detection_config.h"
#include "brightwake/core/session/maneuver_detection/maneuver_dataset.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record.h"

namespace bw::core {

struct ManeuverDetectionRequest {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::string reason;
  std::vector<std::uint64_t> log_handles;
  double wind_deg = 0;
  ManeuverDetectionConfig config;
};

struct ManeuverDatasetStamp {
  std::string dataset_key;
  std::string wind_key;
  std::uint64_t generation = 0;
  double updated_at_ms = 0;
  std::uint64_t expected_model_revision = 0;
};

struct ManeuverDetectionLogSummary {
  std::uint64_t log_handle = 0;
  std::string log_id;
  std::uint64_t row_count = 0;
  std::uint64_t wind_cross_count = 0;
  std::uint64_t tack_count = 0;
  std::uint64_t gybe_count = 0;
  std::uint64_t rounding_count = 0;
  TypeCounts rounding_counts;
  std::uint64_t sail_gp_transition_count = 0;
  TypeCounts sail_gp_transition_counts;
  std::uint64_t sail_gp_transition_diagnostic_count = 0;
  TypeCounts sail_gp_transition_rejection_counts;
  std::uint64_t special_moment_configured_count = 0;
  std::uint64_t special_moment_enabled_count = 0;
  std::uint64_t special_moment_count = 0;
  TypeCounts special_moment_counts;
  std::uint64_t candidate_diagnostic_count = 0;
  TypeCounts candidate_rejection_counts;

  static const json::RecordSpec& json_record();
};

struct ManeuverDetectionResult {
  std::string contract_name = "BrightwakeManeuverDetectionResult";
  std::uint32_t contract_version = 1;
  double wind_deg = 0;
  AtomicMutationBatchResult mutation;
  std::vector<ManeuverDetectionLogSummary> logs;
  std::vector<SessionDiagnostic> diagnostics;
  std::vector<ManeuverDetectionSummary> summaries;

  static const json::RecordSpec& json_record();
};

Result<ManeuverDetectionResult, CoreError> detect_maneuvers(ResidentSession& session,
                                                            const ManeuverDetectionRequest& request,
                                                            const ManeuverDatasetStamp& stamp);

struct ManeuverRecomputeRequest {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::string reason;
  std::vector<std::uint64_t> log_handles;
  double wind_deg = 0;
  std::string dataset_key;
  std::string wind_key;
  std::uint64_t generation = 0;
  double updated_at_ms = 0;
  std::uint64_t expected_model_revision = 0;
  std::optional<ManeuverDetectionConfig> config;  // absent or null: the default settings

  static const json::RecordSpec& json_record();
};

struct ManeuverRecomputeCommitReceipt {
  std::string contract_name = "BrightwakeManeuverRecomputeCommitReceipt";
  std::uint32_t contract_version = 1;
  double wind_deg = 0;
  AtomicMutationBatchResult mutation;
  std::vector<ManeuverDetectionSummary> summaries;
  std::vector<SessionDiagnostic> diagnostics;

  static const json::RecordSpec& json_record();
};

Result<ManeuverRecomputeCommitReceipt, CoreError> recompute_maneuvers_v1(ResidentSession& session,
                                                                         const ManeuverRecomputeRequest& request);

}  // namespace bw::core
