// Metric aggregates: one value column of one open log reduced over row spans, or over the
// committed Selection, to an average, median, mode or standard deviation, for many queries at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/metrics/span_statistics.h"
#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/session/metric_read.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/snapshot/revision_snapshot.h"
#include "brightwake/foundation/executor.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"

namespace bw::core {

constexpr auto json_names(MetricAggregateMode) {
  return std::to_array<std::string_view>({"avg", "median", "mode", "stdev"});
}
// The mode a text names, by the names above (exact bytes), or the readers' unknown-variant refusal.
Result<MetricAggregateMode> aggregate_mode_from_str(std::string_view text);

struct MetricAggregateSelectionLog {
  std::string log_id;
  std::uint64_t log_handle = 0;
  std::string resident_identity;
  std::uint64_t derived_revision = 0;
  std::uint64_t length = 0;

  static const json::RecordSpec& json_record();
  bool operator==(const MetricAggregateSelectionLog&) const = default;
};

struct MetricAggregateSelection {
  std::string selected_key;
  RevisionSnapshot revisions;
  std::vector<MetricAggregateSelectionLog> logs;

  static const json::RecordSpec& json_record();
  bool operator==(const MetricAggregateSelection&) const = default;
};

struct MetricAggregateQuery {
  std::string query_id;
  std::uint64_t log_handle = 0;
  std::string requested_key;
  std::optional<std::string> resolved_key;
  std::vector<MetricRowSpan> spans;
  MetricAggregateMode mode = MetricAggregateMode::avg;
  std::optional<double> mode_bucket_size;
  bool use_absolute = false;

  static const json::RecordSpec& json_record();
  bool operator==(const MetricAggregateQuery&) const = default;
};

// The member's position in declaration order, or the member count for any other name.
std::size_t metric_aggregate_query_field_from_key(std::string_view key);

struct MetricAggregateBatchRequest {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::vector<MetricAggregateQuery> queries;
  std::optional<MetricAggregateSelection> selection;  // the batch works on the committed Selection

  static const json::RecordSpec& json_record();
  bool operator==(const MetricAggregateBatchRequest&) const = default;
};

// The request as the "aggregateMetrics" operation reads it: structure and types only.
Result<MetricAggregateBatchRequest> deserialize_metric_aggregate_batch_request(std::string_view text);

struct MetricAggregateResult {
  std::string query_id;
  std::uint64_t log_handle = 0;
  std::string requested_key;
  std::optional<MetricReadSource> source;
  std::optional<double> value;

  static const json::RecordSpec& json_record();
  bool operator==(const MetricAggregateResult&) const = default;
};

struct BrightwakeMetricAggregateBatchResult {
  std::string contract_name = "BrightwakeMetricAggregateBatchResult";
  std::uint32_t contract_version = 1;
  std::vector<MetricAggregateResult> results;
  std::vector<SessionDiagnostic> diagnostics;  // warnings only

  static const json::RecordSpec& json_record();
  bool operator==(const BrightwakeMetricAggregateBatchResult&) const = default;
};

// Checks the whole request, then aggregates every query; a query without a column, timestamps or
// a defined direction answers no value and a warning instead of failing the batch. The session is
// changed only by loading deferred columns. The averages of each log, and every other query, run as
// parts on `executor`. A window's own batch comes here: its request already bounds it (the table's
// keys over the open logs' rows), so no read bound applies.
Result<BrightwakeMetricAggregateBatchResult, CoreError> aggregate_metrics(ResidentSession& session,
                                                                          const MetricAggregateBatchRequest& request,
                                                                          Executor& executor = sequential_executor());

// An aggregate asked from outside the session, as the command reads it: aggregate_metrics, refused
// before any work with "metric_aggregate_row_bound" (after the request's own failures) when its
// queries read more than kMaxRowsPerRead rows in all.
Result<BrightwakeMetricAggregateBatchResult, CoreError> aggregate_requested_metrics(
    ResidentSession& session, const MetricAggregateBatchRequest& request,
    Executor& executor = sequential_executor());

}  // namespace bw::core
