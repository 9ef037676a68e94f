// The segments window's build: the request and selection-log checks, then one row per visible log
// with one cell per duration, each the best stretch's mean in the display unit.
#include "brightwake/core/windows/values_segments/segments_window.h"

#include <algorithm>
#include <string>
#include <utility>

#include "brightwake/core/metrics/speed_units.h"
#include "brightwake/core/windows/metric_conversion.h"
#include "brightwake/core/windows/table/table_columns.h"
#include "brightwake/core/windows/table/table_spans.h"
#include "brightwake/core/windows/values_segments/segments_search.h"
#include "brightwake/core/windows/window_context.h"
#include "brightwake/core/windows/window_samples.h"
#include "brightwake/core/windows/window_shared.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// The column whose cell texts the segments take: the metric's own.
TableWindowColumn segments_value_column(const SegmentsMetricDefinition& metric) {
  // The result serves only as a formatting argument for format_table_value; fields not set here
  // keep the defaults of TableWindowColumn.
  TableWindowColumn column;
  column.key = metric.key;
  column.label = metric.label;
  column.abbreviation = metric.abbreviation;
  column.units = metric.units;
  column.digits = metric.digits;
  column.point_mode = metric.point_mode;
  return column;
}

}  // namespace

// Works in three passes over one list of logs: columns and row spans are resolved in order, the
// searches run on the executor, then rows are built in order. Index i means the same log in
// visible and in searches throughout, so neither may be reordered between passes.
Result<SegmentsWindowPayload, CoreError> build_segments_window_payload(ResidentSession& session,
                                                                       const SegmentsWindowRequest& request,
                                                                       Executor& executor) {
  SegmentsRequestCheck check = validate_segments_window_request(request);
  // Both checks run before either result is tested, so a caller gets the request's failures and
  // the selection's failures together, the request's first.
  CoreError selection_failures = check_selection_logs(session, request.selection_logs, "segments_window", "Segments");
  if (!check.diagnostics.empty() || !selection_failures.empty()) {
    check.diagnostics.insert(check.diagnostics.end(), std::make_move_iterator(selection_failures.begin()),
                             std::make_move_iterator(selection_failures.end()));
    return fail(std::move(check.diagnostics));
  }
  const WindowSpeedUnit unit = window_speed_unit(request.speed_unit);
  // A reference into check, which therefore has to stay unchanged until the build returns.
  const std::string& key = check.metric_key;
  const std::string keys[] = {key};
  // Runs before any column is resolved below; a failure ends the build with the loader's error.
  if (auto loaded = hydrate_window_columns(session, keys); !loaded) return fail(std::move(loaded).error());
  const ValueDefinition definition = window_value_definition(session, key);

  SegmentsWindowPayload payload;
  payload.model_revision = session.revisions.model_revision;
  payload.selection_revision = session.revisions.selection_revision;
  payload.fleet_role_revision = request.fleet_role_scope.revision;
  describe_window_metric(payload.metric, definition, key, unit);
  payload.mode = request.mode;
  payload.sort = request.sort;
  payload.open_log_count = session.log_order.size();
  // Needs the labels, units and digits that describe_window_metric has just filled in, so it
  // cannot move above that call.
  const TableWindowColumn value_column = segments_value_column(payload.metric);
  const std::string_view bearing_reference = trim(request.bearing_reference);

  // The searches of the logs run on the executor's parts; the conversions and their warnings
  // follow in open-log order.
  struct LogSearch {
    const ResidentColumn* time = nullptr;
    std::optional<WindowMetricColumn> column;
    std::vector<MetricRowSpan> spans;
    // Stays empty when the time or metric column is missing; the row pass tests the same two
    // fields before it indexes this.
    std::vector<std::optional<BestSegment>> best;  // one per duration
  };
  std::vector<WindowLog> visible = visible_window_logs(session, request.fleet_role_scope);
  // Logs without rows go before searches is sized, so the indexes match. They get no row at all,
  // and if no other log is visible the answer ends as "no_visible_logs".
  std::erase_if(visible, [](const WindowLog& open) { return open.log->length == 0; });
  std::vector<LogSearch> searches(visible.size());
  for (std::size_t i = 0; i < visible.size(); ++i) {
    const ResidentLog& log = *visible[i].log;
    LogSearch& found = searches[i];
    found.time = resolve_value_column(log, "ts", std::nullopt);
    found.column = resolve_window_range_scope(log, key, definition.point_mode);
    if (found.time && found.column) found.spans = log_row_spans(session, request.selection_logs, visible[i].handle, log);
  }
  // Item i writes only searches[i], and the vector was sized beforehand, so parts never share an
  // element. Warnings and counters are left to the serial pass, which keeps their order
  // independent of scheduling.
  run_window_items(executor, visible.size(), [&](std::size_t i) {
    LogSearch& found = searches[i];
    if (found.time == nullptr || !found.column) return;
    const SegmentSearch search(*found.time, *found.column->column, visible[i].log->length, found.spans,
                               definition.absolute);
    // Results are pushed in the order of durations_ms, empty ones included, so best[d] belongs to
    // cells[d] below.
    for (const std::uint64_t duration : check.durations_ms) found.best.push_back(search.best(duration, request.mode));
  });

  for (std::size_t i = 0; i < visible.size(); ++i) {
    const WindowLog& open = visible[i];
    const ResidentLog& log = *open.log;
    const LogSearch& found = searches[i];
    SegmentsWindowRow row;
    row.log_id = log.log_id;
    row.log_handle = open.handle;
    row.title = trimmed_or_default(log.metadata.log_name, "Unnamed");
    row.team_name = display_name_or_unnamed(log.metadata.team_name);
    row.boat_number = log.metadata.boat_number;
    row.fleet_role = open.role;
    // A log gets a cell for each duration even if nothing is found, so rows line up under the
    // duration list.
    for (const std::uint64_t duration : check.durations_ms) row.cells.push_back({duration, std::nullopt});
    const std::optional<WindowMetricColumn>& column = found.column;
    // Only the first log that resolves to another key changes the display key, because the
    // equality test fails afterwards. With key A and logs resolving to A, B and C, it becomes B.
    if (column && payload.metric.display_key == key && column->key != key) payload.metric.display_key = column->key;
    if (found.time == nullptr || !column) {
      ++payload.unavailable_metric_log_count;
      payload.rows.push_back(std::move(row));
      continue;
    }
    // Each stretch converts with its own rows' declination, and each conversion that fails warns.
    for (std::size_t d = 0; d < row.cells.size(); ++d) {
      SegmentsWindowCell& cell = row.cells[d];
      const std::optional<BestSegment>& best = found.best[d];
      if (!best) continue;
      // end_row is the last row of the stretch, while the span ends one past it: rows 10 to 14
      // become {10, 15}.
      const MetricRowSpan rows{best->start_row, best->end_row + 1};
      const std::optional<double> value = convert_metric_bearing_reference(
          log, key, definition, best->mean, {&rows, 1}, unit.unit, bearing_reference, payload.diagnostics);
      // A failed conversion leaves the cell without a segment and out of the selected count.
      if (!value) continue;
      cell.segment = SegmentsWindowSegment{best->start_ts,  best->end_ts,  best->duration_ms,
                                           *value,          format_table_value(value, value_column),
                                           best->start_row, best->end_row, best->sample_count};
      ++payload.selected_segment_count;
    }
    payload.rows.push_back(std::move(row));
  }
  // Rows that compare equal keep their visible-log order, which a plain sort would not promise.
  std::stable_sort(payload.rows.begin(), payload.rows.end(),
                   [&](const SegmentsWindowRow& a, const SegmentsWindowRow& b) {
                     return compare_segments_rows(a, b, request.sort);
                   });

  if (session.log_order.empty()) {
    payload.empty_reason = "no_open_logs";
  } else if (payload.rows.empty()) {
    payload.empty_reason = "no_visible_logs";
  } else if (payload.selected_segment_count == 0) {
    // One log without the metric is enough for "value_unavailable": with three logs, one lacking
    // it and two without a stretch, that reason wins over "no_selected_segments".
    payload.empty_reason = payload.unavailable_metric_log_count > 0 ? "value_unavailable" : "no_selected_segments";
  }
  for (const std::uint64_t duration : check.durations_ms) {
    payload.durations.push_back({duration, format_duration_label(duration)});
  }
  payload.available_metric_keys = listed_value_keys(session);
  return payload;
}

}  // namespace bw::core
