// The offset detection operation on the resident session.
#include "brightwake/core/session/offset_detection_operation.h"

#include <cmath>
#include <set>

#include "brightwake/core/offset_marks/offset_mark_detection.h"
#include "brightwake/core/session/deferred_hydration.h"
#include "brightwake/json/record.h"

namespace bw::core {

namespace {

constexpr std::string_view kRequestCode = "offset_detection_request";
// The window limits are inclusive, from 15 seconds to one hour in milliseconds.
constexpr double kMinWindowMs = 15000;
constexpr double kMaxWindowMs = 3600000;

// Refusals share one code, so only the message tells a bad request from a duplicate or closed log.
CoreError refusal(std::string message) { return boxed_core_error_owned(kRequestCode, std::move(message)); }

}  // namespace

const json::RecordSpec& BrightwakeOffsetDetectionResult::json_record() {
  using R = BrightwakeOffsetDetectionResult;
  using json::field;
  static const json::RecordSpec record_spec("BrightwakeOffsetDetectionResult", {
      field("contractName", &R::contract_name),
      field("contractVersion", &R::contract_version),
      field("revision", &R::revision),
      field("modelRevision", &R::model_revision),
      field("episodes", &R::episodes),
      field("diagnostics", &R::diagnostics),
  });
  return record_spec;
}

// Checks the settings, finds the log of each query, loads the three columns and only then runs the
// detection. A refusal at any step gives no partial result.
Result<BrightwakeOffsetDetectionResult, CoreError> run_offset_detection(ResidentSession& session,
                                                                        const OffsetDetectionRequest& request) {
  // The range tests are written as a negated "inside" rather than an "outside" test. A NaN window
  // fails both comparisons and is refused, where `window < min || window > max` would let it
  // through.
  if (request.contract_name != kOffsetDetectionRequestContractName ||
      request.contract_version != kOffsetDetectionRequestContractVersion || !std::isfinite(request.wind_deg) ||
      !(request.window_ms >= kMinWindowMs && request.window_ms <= kMaxWindowMs) ||
      !(std::isfinite(request.min_distance_m) && request.min_distance_m >= 0)) {
    return fail(refusal("Invalid offset detection contract or settings"));
  }
  // An override's time is not checked: the kernel ignores one too far from every episode.
  std::set<std::string> seen;
  // Runs parallel to the queries: handles[q] is the log of request.queries[q], which the loop
  // further down relies on.
  std::vector<std::uint64_t> handles;
  for (const OffsetDetectionQuery& query : request.queries) {
    if (!seen.insert(query.log_id).second) return fail(refusal("Duplicate offset detection log"));
    std::optional<std::uint64_t> found;
    for (std::uint64_t handle : session.log_order) {
      // A handle in the order may have no log behind it, so the pointer is tested before its id is
      // read.
      const ResidentLog* log = session.log_for_handle(handle);
      if (log != nullptr && log->log_id == query.log_id) {
        found = handle;
        break;
      }
    }
    if (!found) return fail(refusal("Offset detection log is not open"));
    handles.push_back(*found);
  }
  std::vector<ValueColumnRequest> loads;
  for (std::uint64_t handle : handles) {
    // Each log asks for three columns, so two logs make six requests, all loaded by a single call.
    for (const char* key : {"ts", "x", "y"}) loads.push_back({handle, key, std::nullopt});
  }
  // Loading works on the mutable session, so the log and column pointers below are taken only
  // after it has finished.
  if (auto loaded = hydrate_value_columns(session, loads); !loaded) return fail(refusal(std::move(loaded).error()));

  std::vector<OffsetTrackInput> inputs;
  for (std::size_t q = 0; q < request.queries.size(); ++q) {
    const ResidentLog& log = *session.log_for_handle(handles[q]);
    const ResidentColumn* ts = resolve_value_column(log, "ts", std::nullopt);
    const ResidentColumn* x = resolve_value_column(log, "x", std::nullopt);
    const ResidentColumn* y = resolve_value_column(log, "y", std::nullopt);
    // A log that lacks one of the columns is left out of the detection and does not fail the whole
    // request.
    if (ts == nullptr || x == nullptr || y == nullptr) continue;
    const OffsetDetectionQuery& query = request.queries[q];
    // The detection reads every non-finite value as NaN itself: no pass to check the buffers first.
    inputs.push_back({log.metadata.race_start_time, query.log_id, query.race_key,
                      ColumnRows::of_column_as_stored(*ts, log.length), ColumnRows::of_column_as_stored(*x, log.length),
                      ColumnRows::of_column_as_stored(*y, log.length), query.pivots});
  }
  BrightwakeOffsetDetectionResult result;
  // This revision is the name of the algorithm, not a counter; the session's counter goes into
  // model_revision.
  result.revision = std::string(kOffsetDetectionAlgorithm);
  result.model_revision = session.revisions.model_revision;
  result.episodes = detect_offset_marks(std::move(inputs), request.wind_deg, request.window_ms, request.min_distance_m,
                                        request.applied, request.overrides);
  return result;
}

}  // namespace bw::core
