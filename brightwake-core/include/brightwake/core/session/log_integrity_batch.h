// The session side of log integrity: a checked batch of queries naming resident logs by handle, each
// analysed by the integrity kernel on the log's columns.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/log_integrity/log_integrity.h"
#include "brightwake/core/session/deferred_hydration.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/foundation/bytes.h"
#include "brightwake/foundation/executor.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"

namespace bw::core {

inline constexpr std::string_view kLogIntegrityBatchRequestContract = "BrightwakeLogIntegrityBatchRequest";
inline constexpr std::string_view kLogIntegrityBatchResultContract = "BrightwakeLogIntegrityBatchResult";
inline constexpr std::uint32_t kLogIntegrityBatchContractVersion = 1;

struct LogIntegrityQuery {
  std::string queryId;
  std::uint64_t logHandle = 0;
  bool ignoreLargeTimeGaps = false;  // may be left out of the query array too

  static const json::RecordSpec& json_record();
};

struct LogIntegrityBatchRequest {
  std::string contractName;
  std::uint32_t contractVersion = 0;
  std::optional<double> nowMs;  // before the queries: its array element is required, null for none
  std::vector<LogIntegrityQuery> queries;

  static const json::RecordSpec& json_record();
};

struct LogIntegrityQueryResult {
  std::string queryId;
  std::uint64_t logHandle = 0;
  std::string logId;
  LogIntegrityResult integrity;

  static const json::RecordSpec& json_record();
};

struct LogIntegrityBatchResult {
  std::string contractName{kLogIntegrityBatchResultContract};
  std::uint32_t contractVersion = kLogIntegrityBatchContractVersion;
  std::uint64_t modelRevision = 0;
  std::vector<LogIntegrityQueryResult> results;  // in request order
  std::vector<SessionDiagnostic> diagnostics;

  static const json::RecordSpec& json_record();
};

inline constexpr std::string_view kResidentLogMissingCoreColumns =
    "resident log is missing dense timestamp/latitude/longitude columns";

// Checks the request, loads the named logs' deferred "sog" and "cog" columns, then analyses each
// query; the session changes only by that loading.
// The analysis's columns: "sog" then "cog" for every queried log, in order.
std::vector<ValueColumnRequest> collect_integrity_column_keys(std::span<const std::uint64_t> queried_log_handles);

Result<LogIntegrityBatchResult, CoreError> analyze_log_integrity_batch(
    ResidentSession& session, const LogIntegrityBatchRequest& request, Executor& executor = sequential_executor());
// The analyses of validated queries whose columns are loaded; queries naming the same log with the
// same gap flag share one analysis, copied into their results in parts on `executor`.
std::vector<LogIntegrityQueryResult> run_log_integrity_queries(
    const ResidentSession& session, const LogIntegrityBatchRequest& request, Executor& executor = sequential_executor());
// The integrity of one resident log: dense "ts", "lat" and "lon" core columns with "sog" and "cog"
// where resident and dense.
LogIntegrityResult analyze_resident_log_integrity(const ResidentLog& log, const LogIntegrityContext& context);

// At most n little-endian f64 values from the start of the bytes; a trailing partial value is ignored.
std::vector<double> decode_le_f64_values(ByteSpan bytes, std::uint64_t n);

}  // namespace bw::core
