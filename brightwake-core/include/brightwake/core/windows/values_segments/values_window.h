// The values window: every value key of the open logs with how it is stored and described, and
// the open logs as filter options.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/windows/values_segments/values_segments_payloads.h"
#include "brightwake/core/windows/window_requests.h"
#include "brightwake/foundation/executor.h"
#include "brightwake/foundation/result.h"

namespace bw::core {

inline constexpr std::string_view kValuesWindowRequestContract = "BrightwakeValuesWindowRequest";
inline constexpr std::uint32_t kValuesWindowRequestVersion = 3;

// `ValueKeySummary`: one key gathered over the open logs.
struct ValueKeySummary {
  std::vector<std::string> log_ids;  // open-log order
  bool dense = false;
  bool change_based = false;
  bool derived = false;
  bool not_derived = false;
  bool resident = false;
  bool deferred = false;
  std::uint64_t points = 0;        // saturating
  std::uint64_t memory_bytes = 0;  // saturating
  std::optional<std::uint64_t> stored;  // absent for good once a log holds the key deferred
};

// What one log's column adds to its key's summary.
struct ValuesKeyColumn {
  std::string_view log_id;
  bool change_only = false;
  bool derived = false;
  std::uint64_t length = 0;
  bool resident = false;
  std::uint64_t stored_count = 0;
  std::uint64_t bytes = 0;
};

using ValueKeySummaries = std::map<std::string, ValueKeySummary, std::less<>>;

CoreError validate_values_window_request(const ValuesWindowRequest& request);
void accumulate_values_key(ValueKeySummary& summary, const ValuesKeyColumn& column);
// One row per summary in key order, described by the session's value registry.
std::vector<ValuesWindowRow> values_rows_from_key_summaries(const ValueKeySummaries& summaries,
                                                            const ResidentSession& session,
                                                            std::string_view speed_unit);
// The executor reads the logs' columns in parts; the payload is the same either way.
Result<ValuesWindowPayload, CoreError> build_values_window_payload(const ResidentSession& session,
                                                                   const ValuesWindowRequest& request,
                                                                   Executor& executor = sequential_executor());

}  // namespace bw::core
