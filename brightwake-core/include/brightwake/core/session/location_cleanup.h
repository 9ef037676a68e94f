// Location cleanup plans: which rows of a resident log lie farther than a threshold from the median
// centre of its positions (or have no usable position), planned per query without changing the log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"

namespace bw::core {

inline constexpr std::string_view kLocationCleanupPlanRequestContract = "BrightwakeLocationCleanupPlanBatchRequest";
inline constexpr std::string_view kLocationCleanupPlanResultContract = "BrightwakeLocationCleanupPlanBatchResult";
inline constexpr std::uint32_t kLocationCleanupPlanContractVersion = 1;
// Row indexes of a plan are signed 32-bit numbers; longer logs are refused before planning.
inline constexpr std::uint64_t kLocationCleanupMaxRows = 2147483648ull;

struct LocationCleanupPlanQuery {
  std::string queryId;
  std::uint64_t logHandle = 0;
  double thresholdKm = 0;  // keep radius around the centre

  static const json::RecordSpec& json_record();
};

struct LocationCleanupPlanBatchRequest {
  std::string contractName;
  std::uint32_t contractVersion = 0;
  std::vector<LocationCleanupPlanQuery> queries;

  static const json::RecordSpec& json_record();
};

struct LocationCleanupCenter {
  double lat = 0;
  double lon = 0;

  bool operator==(const LocationCleanupCenter&) const = default;
  static const json::RecordSpec& json_record();
};

struct LocationCleanupPlan {
  std::string queryId;
  std::uint64_t logHandle = 0;
  std::string logId;
  bool changed = false;  // only for "removed"
  std::string reason;
  std::uint64_t expectedLength = 0;  // the row count the cleanup must still find
  std::vector<std::int32_t> removedIndexes;  // strictly increasing; empty unless "removed"
  std::uint64_t removedCount = 0;
  std::uint64_t checkedCount = 0;
  std::uint64_t keptCount = 0;
  std::uint64_t validCount = 0;
  std::optional<LocationCleanupCenter> center;
  double thresholdKm = 0;

  bool operator==(const LocationCleanupPlan&) const = default;
  static const json::RecordSpec& json_record();
};

struct LocationCleanupPlanBatchResult {
  std::string contractName{kLocationCleanupPlanResultContract};
  std::uint32_t contractVersion = kLocationCleanupPlanContractVersion;
  std::uint64_t modelRevision = 0;
  std::vector<LocationCleanupPlan> results;  // one per query, in request order
  std::vector<SessionDiagnostic> diagnostics;

  static const json::RecordSpec& json_record();
};

// The plan of one query on one log; never fails, every outcome is a reason.
LocationCleanupPlan plan_location_cleanup_for_log(const ResidentLog& log, const LocationCleanupPlanQuery& query);
// A plan without a centre ("missing_location_columns", "no_valid_location_points", "invalid_center").
LocationCleanupPlan location_cleanup_no_plan(const ResidentLog& log, const LocationCleanupPlanQuery& query,
                                             std::string_view reason);

// Checks the whole request (every broken rule one diagnostic, in order), then plans each query;
// the rows of a log are read and ranked once, however many queries name it.
Result<LocationCleanupPlanBatchResult, CoreError> plan_location_cleanup(const ResidentSession& session,
                                                                        const LocationCleanupPlanBatchRequest& request);

}  // namespace bw::core
