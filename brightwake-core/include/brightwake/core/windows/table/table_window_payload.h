// The table window: one row per open log and one column per metric, aggregates of value columns
// beside the synthetic race metrics, sorted, with ranks and best/worst marks per column.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/windows/table/table_columns.h"
#include "brightwake/core/windows/table/table_row_metrics.h"
#include "brightwake/core/windows/table_export/table_export_cells.h"
#include "brightwake/foundation/executor.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"

namespace bw::core {

using table_export::TableWindowLegTarget;
using table_export::TableWindowRequest;
using table_export::TableWindowRow;
using table_export::TableWindowSplitValue;
using table_export::TableWindowValue;

inline constexpr std::string_view kTableWindowRequestContract = "BrightwakeTableWindowRequest";
inline constexpr std::uint32_t kTableWindowRequestVersion = 2;
// Distinct metric keys a table shows at most: a race system's log holds several hundred columns,
// and a table of every one is the window's own work; only a hostile request asks for more.
inline constexpr std::size_t kTableWindowMaxMetricKeys = 10'000;

struct BrightwakeTableWindowPayload {
  std::string contract_name = "BrightwakeTableWindowPayload";
  std::uint32_t contract_version = 2;
  std::uint64_t model_revision = 0;
  std::uint64_t fleet_role_revision = 0;
  std::uint64_t selection_revision = 0;
  MetricAggregateMode aggregate_mode = MetricAggregateMode::avg;
  std::vector<std::string> available_metric_keys;
  std::map<std::string, std::string> comparison_modes;
  std::vector<TableWindowColumn> columns;
  std::vector<TableWindowRow> rows;
  std::vector<ProgressDiagnostic> progress_diagnostics;
  std::vector<SessionDiagnostic> diagnostics;

  static const json::RecordSpec& json_record();
};

// Every failure of the request's checks, in check order; empty when it passes.
CoreError check_table_window_request(const ResidentSession& session, const TableWindowRequest& request);

// The table keys of the request: normalised, empty and repeated ones dropped, in first order. Stops
// once it holds one key over the bound, so an oversized request is refused without reading it all.
std::vector<std::string> table_metric_keys(const TableWindowRequest& request);

// Reads the session; only the requested columns may be loaded into memory. The logs' aggregates,
// progress and rows run as parts on `executor`; the payload is the same on any executor.
Result<BrightwakeTableWindowPayload, CoreError> build_table_window_payload(ResidentSession& session,
                                                                           const TableWindowRequest& request,
                                                                           Executor& executor = sequential_executor());

}  // namespace bw::core
