// The rows of the table window: one per open log with a cell per column, ordered by the sort
// metric, hidden logs removed, and each column's ranks and best/worst marks.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "brightwake/core/session/metric_aggregate.h"
#include "brightwake/core/windows/table/table_columns.h"
#include "brightwake/core/windows/table/table_row_metrics.h"
#include "brightwake/core/windows/table/table_spans.h"
#include "brightwake/core/windows/window_context.h"
#include "brightwake/foundation/executor.h"

namespace bw::core {

// A log of the table with its spans, prepared once and shared by its queries and its row.
struct TableLogSpans {
  WindowLog log;
  std::vector<MetricRowSpan> spans;
  SideSpans sides;  // filled when the request splits by tack
};

// (log handle, table key) -> position of the whole-selection query; port and starboard follow it.
using TableQueryIndex = std::map<std::pair<std::uint64_t, std::string>, std::size_t>;

struct TableRowsInput {
  const table_export::TableWindowRequest& request;
  std::span<const std::string> keys;
  std::span<const TableWindowColumn> columns;
  std::span<const TableLogSpans> logs;
  const TableQueryIndex& query_index;
  std::span<const MetricAggregateResult> results;
};

struct TableRows {
  std::vector<table_export::TableWindowRow> rows;
  std::map<std::string, std::string> comparison_modes;
  std::vector<ProgressDiagnostic> progress_diagnostics;  // of the logs that keep a row
  std::vector<SessionDiagnostic> warnings;               // of the value conversions, in order
};

TableRows build_table_rows(const ResidentSession& session, const TableRowsInput& input,
                           Executor& executor = sequential_executor());

// The team name with the finish marks of a log whose race cut estimated or lost its finish.
std::string table_team_name(const LogMetadata& metadata);

}  // namespace bw::core
