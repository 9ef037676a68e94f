// Maneuver detection over resident logs for one wind direction, committed as one atomic batch, and
// the recompute operation that checks the page's stamp before running it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brightwake/core/session/atomic_batch.h"
#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/session/maneuver_detection/detection_config.h"
#include "brightwake/core/session/maneuver_detection/maneuver_dataset.h"
#include "brightwake/core/session/recompute_results.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/foundation/executor.h"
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

// The logs are detected in parts on `executor`, each from its own columns; the session changes only in
// the one batch committed after the last.
Result<BrightwakeManeuverDetectionResult, CoreError> detect_maneuvers(ResidentSession& session,
                                                            const ManeuverDetectionRequest& request,
                                                            const ManeuverDatasetStamp& stamp,
                                                            Executor& executor = sequential_executor());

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
  // Absent: the default settings; null is refused like any other value of the wrong type.
  ManeuverDetectionConfig config = default_maneuver_detection_config();

  static const json::RecordSpec& json_record();
};

Result<BrightwakeManeuverRecomputeCommitReceipt, CoreError> recompute_maneuvers_v1(
    ResidentSession& session, const ManeuverRecomputeRequest& request, Executor& executor = sequential_executor());

}  // namespace bw::core
