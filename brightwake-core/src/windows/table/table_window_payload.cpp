// The table window payload: request checks, table keys, columns and the aggregate queries of every
// log, then the rows.
#include "brightwake/core/windows/table/table_window_payload.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "brightwake/core/legs/open_log_value_keys.h"
#include "brightwake/core/metrics/speed_units.h"
#include "brightwake/core/session/cross_log_group.h"
#include "brightwake/core/windows/metric_conversion.h"
#include "brightwake/core/windows/table/table_rows.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::core {

namespace {

// Columns every table loads beside its metrics: tack, time, position, sequence and legs.
constexpr std::array<std::string_view, 7> kCompanionKeys = {"starboard", "ts", "x", "y", "seq", "leg", "leg_kind"};
// The synthetic keys in the order the picker lists them.
constexpr std::array<std::string_view, 7> kListedSyntheticKeys = {kTableTimeKey,    kTableStartRankKey, kTableNetRankKey,
                                                                   kTableEndRankKey, kTableDistanceKey,  kTableProgressKey,
                                                                   kTableManeuversKey};

// The flag set here lets matrix_cells in the export show a port/starboard pair for the column.
TableWindowColumn value_column(const ResidentSession& session, const std::string& key, std::string_view speed_unit) {
  TableWindowColumn c = metric_table_column(session, key, speed_unit);
  c.supports_port_starboard_split = true;
  return c;
}

// Joins the open logs' keys, the synthetic keys and the request's own keys. Sorting must come
// before std::unique, which drops only neighbouring duplicates; the result is therefore in byte
// order.
std::vector<std::string> available_keys(const ResidentSession& session, std::span<const std::string> final_keys) {
  std::vector<std::string> keys = open_log_value_keys(session);
  keys.insert(keys.end(), kListedSyntheticKeys.begin(), kListedSyntheticKeys.end());
  keys.insert(keys.end(), final_keys.begin(), final_keys.end());
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

// The table keys of `absoluteMetricKeys`, normalised once for every query.
std::unordered_set<std::string> absolute_keys(const TableWindowRequest& request) {
  std::unordered_set<std::string> keys;
  for (const std::string& text : request.absoluteMetricKeys) keys.insert(normalize_table_metric_key(text));
  return keys;
}

// Any one of the three is enough: the request-wide flag, the metric's own definition, or the key
// being listed. `key` must be in normalised form, since the set holds only normalised keys.
bool uses_absolute(const TableWindowRequest& request, const std::unordered_set<std::string>& absolute,
                   const ValueDefinition& definition, const std::string& key) {
  return request.useAbsolute || definition.absolute || absolute.contains(key);
}

}  // namespace

// The spec is a function-local static, built on the first call and shared by later ones. The
// quoted names are the ones used in the JSON and are independent of the member names.
const json::RecordSpec& BrightwakeTableWindowPayload::json_record() {
  using json::field;
  using R = BrightwakeTableWindowPayload;
  static const json::RecordSpec record_spec("BrightwakeTableWindowPayload",
                                            {
                                                field("contractName", &R::contract_name),
                                                field("contractVersion", &R::contract_version),
                                                field("modelRevision", &R::model_revision),
                                                field("fleetRoleRevision", &R::fleet_role_revision),
                                                field("selectionRevision", &R::selection_revision),
                                                field("aggregateMode", &R::aggregate_mode),
                                                field("availableMetricKeys", &R::available_metric_keys),
                                                field("comparisonModes", &R::comparison_modes),
                                                field("columns", &R::columns),
                                                field("rows", &R::rows),
                                                field("progressDiagnostics", &R::progress_diagnostics),
                                                field("diagnostics", &R::diagnostics),
                                            });
  return record_spec;
}

// Normalises the requested keys and keeps the first of each in request order, dropping empty
// results and duplicates. Both the request check and the build call it, so they work from the same
// list.
std::vector<std::string> table_metric_keys(const TableWindowRequest& request) {
  std::vector<std::string> keys;
  std::unordered_set<std::string> seen;
  for (const std::string& text : request.metricKeys) {
    // Testing with > lets the list grow to one key above the bound. That extra key is how
    // check_table_window_request notices an oversized request; with >= the count could never
    // exceed the bound and the check would never fail.
    if (keys.size() > kTableWindowMaxMetricKeys) break;
    std::string key = normalize_table_metric_key(text);
    // `seen` stores its own copy of the key, so the original may be moved into the list
    // afterwards.
    if (!key.empty() && seen.insert(key).second) keys.push_back(std::move(key));
  }
  return keys;
}

// Collects every failure of the request, so the caller gets them all at once; an empty result
// means it may be built.
CoreError check_table_window_request(const ResidentSession& session, const TableWindowRequest& request) {
  WindowRequestChecks checks("table_window");
  if (request.contractName != kTableWindowRequestContract) {
    checks.fail("table_window_contract_name",
                "Expected " + std::string(kTableWindowRequestContract) + ", got " + request.contractName);
  }
  if (request.contractVersion != kTableWindowRequestVersion) {
    checks.fail("table_window_contract_version", "Expected Table window version " +
                                                     std::to_string(kTableWindowRequestVersion) + ", got " +
                                                     std::to_string(request.contractVersion));
  }
  checks.check_fleet_role_scope(request.fleetRoleScope);
  if (!parse_speed_unit(request.speedUnit)) checks.fail("table_window_speed_unit", std::string(kSpeedUnitMessage));
  // Surrounding blanks are dropped before the comparison, but the case of the word matters.
  const std::string_view bearing = trim(request.bearingReference);
  if (bearing != "true" && bearing != "magnetic") {
    checks.fail("table_window_bearing_reference", "Table bearing reference must be true or magnetic");
  }
  const std::vector<std::string> keys = table_metric_keys(request);
  // Judged after normalisation, so a request whose texts all normalise to nothing also counts as
  // having no keys.
  if (keys.empty()) checks.fail("table_window_metric_keys", "Table window requires at least one metric key");
  if (keys.size() > kTableWindowMaxMetricKeys) {
    checks.fail("table_window_metric_count", "Table window supports at most " +
                                                 std::to_string(kTableWindowMaxMetricKeys) + " metric keys");
  }
  // The bucket may be absent. If given, it must be finite, above zero and paired with mode
  // aggregation, so 0.5 with another aggregate mode is refused. NaN needs the isfinite test
  // because NaN <= 0 is false.
  if (request.modeBucketSize && (!std::isfinite(*request.modeBucketSize) || *request.modeBucketSize <= 0 ||
                                 request.aggregateMode != MetricAggregateMode::mode)) {
    checks.fail("table_window_mode_bucket", "Table mode bucket must be positive and used only with mode");
  }
  if (request.windDegrees && !std::isfinite(*request.windDegrees)) {
    checks.fail("table_window_wind_degrees", "Table wind degrees must be finite when provided");
  }
  // The collector is emptied by the move, so every later failure has to go straight into
  // `failures`.
  CoreError failures = std::move(checks).take();
  for (SessionDiagnostic& d : check_selection_logs(session, request.selectionLogs, "table_window", "Table")) {
    failures.push_back(std::move(d));
  }
  for (const TableWindowLegTarget& target : request.legTargets) {
    // A target adds one failure however many of these conditions it breaks.
    if (!log_handle_for_id(session, trim(target.logId)) || !std::isfinite(target.x) || !std::isfinite(target.y)) {
      failures.push_back(core_error_with_detail("table_window_leg_target",
                                                "Table leg targets require a known log and finite coordinates"));
    }
  }
  if (request.sortMetricKey) {
    // Against every requested key: past the bound, `keys` holds only the first ones.
    const std::string sort_key = normalize_table_metric_key(*request.sortMetricKey);
    const auto names_sort_key = [&](const std::string& text) { return normalize_table_metric_key(text) == sort_key; };
    // Both sides are normalised, so a differently written form of a requested key is accepted. The
    // empty test comes first because an empty sort key would otherwise match a requested text that
    // also normalises to nothing.
    if (sort_key.empty() || std::none_of(request.metricKeys.begin(), request.metricKeys.end(), names_sort_key)) {
      failures.push_back(core_error_with_detail("table_window_sort_key",
                                                "Table sort metric must be one of the requested metric keys"));
    }
  }
  return failures;
}

// Runs in a fixed order: check the request, load columns, collect and split spans, run one
// aggregate batch for all logs, then build rows from its results. A failed check, load or
// aggregation returns its errors and no payload.
Result<BrightwakeTableWindowPayload, CoreError> build_table_window_payload(ResidentSession& session,
                                                                           const TableWindowRequest& request,
                                                                           Executor& executor) {
  if (CoreError failures = check_table_window_request(session, request); !failures.empty()) {
    return fail(std::move(failures));
  }
  std::vector<std::string> keys = table_metric_keys(request);
  // Rank keys are kept only for a race comparison. The request was checked with them still in the
  // list, so a request for ranks alone passes and can leave `keys` empty from here on.
  if (crosslog_comparison_scope(session).mode != "race") std::erase_if(keys, is_table_rank_key);

  // A separate list, so that the companion keys are loaded without becoming columns of the table.
  std::vector<std::string> hydrated = keys;
  hydrated.insert(hydrated.end(), kCompanionKeys.begin(), kCompanionKeys.end());
  // Must run before the spans are split below, because split_spans_by_side reads the tack column
  // from the log and treats a log without one as all port.
  if (auto loaded = hydrate_window_columns(session, hydrated); !loaded) return fail(std::move(loaded).error());

  const WindowSpeedUnit unit = window_speed_unit(request.speedUnit);
  BrightwakeTableWindowPayload payload;
  payload.aggregate_mode = request.aggregateMode;
  for (const std::string& key : keys) {
    // value_or evaluates its argument either way, so value_column also runs for a synthetic key
    // and its result is then dropped.
    payload.columns.push_back(synthetic_table_column(key).value_or(value_column(session, key, unit.unit)));
  }
  payload.available_metric_keys = available_keys(session, keys);

  std::vector<std::string> aggregated;
  for (const std::string& key : keys) {
    // These keys get no aggregate query. They stay in `keys`, which build_table_rows receives
    // whole.
    if (key != "vmg" && !is_synthetic_table_key(key)) aggregated.push_back(key);
  }

  std::vector<TableLogSpans> logs;
  for (const WindowLog& log : window_logs(session, request.fleetRoleScope)) {
    // The sides start empty and are filled below only when the request asks for the split.
    logs.push_back({log, log_row_spans(session, request.selectionLogs, log.handle, *log.log), {}});
  }
  if (request.portStarboardSplit) {
    // Each part writes only to its own element of `logs`, and the vector keeps its size while they
    // run, so no lock is needed. The list must be complete before this point.
    run_parts(executor, logs.size(),
              [&](std::size_t i) { logs[i].sides = split_spans_by_side(*logs[i].log.log, logs[i].spans); });
  }

  const std::unordered_set<std::string> absolute = absolute_keys(request);
  MetricAggregateBatchRequest batch{"BrightwakeMetricAggregateBatchRequest", 1, {}, std::nullopt};
  TableQueryIndex query_index;
  for (const TableLogSpans& entry : logs) {
    const std::string& log_id = entry.log.log->log_id;
    for (const std::string& key : aggregated) {
      const ValueDefinition definition = window_value_definition(session, key);
      MetricAggregateQuery query;
      query.log_handle = entry.log.handle;
      query.requested_key = key;
      // The variant is resolved for each log, so the same key may read different columns in two
      // logs. The requested key is kept, and resolved_key is set only when the two differ.
      std::string variant = resolve_windward_metric_variant(*entry.log.log, key, definition.point_mode);
      if (variant != key) query.resolved_key = std::move(variant);
      query.mode = request.aggregateMode;
      query.mode_bucket_size = request.modeBucketSize;
      query.use_absolute = uses_absolute(request, absolute, definition, key);
      // Must be recorded before the push, while the batch size is still the position of the coming
      // query. It points at the whole-selection query; with the split, port follows at +1 and
      // starboard at +2. One log with two keys thus has index entries 0 and 3.
      query_index[{entry.log.handle, key}] = batch.queries.size();
      query.query_id = log_id + ":" + key;
      query.spans = entry.spans;
      // Pushed as a copy because the same object is changed and reused for the two sides; only the
      // last push may move it.
      batch.queries.push_back(query);
      if (request.portStarboardSplit) {
        query.query_id = log_id + ":" + key + ":port";
        query.spans = entry.sides.port;
        batch.queries.push_back(query);
        query.query_id = log_id + ":" + key + ":starboard";
        query.spans = entry.sides.starboard;
        batch.queries.push_back(std::move(query));
      }
    }
  }
  // At most three queries per key and open log, each within its log's rows: the keys' bound and the
  // open logs bound the batch, which no outside read bound may refuse.
  BrightwakeMetricAggregateBatchResult aggregate;
  // With no logs or only keys outside the aggregates there is nothing to ask, and `aggregate`
  // stays empty.
  if (!batch.queries.empty()) {
    auto answered = aggregate_metrics(session, batch, executor);
    if (!answered) return fail(std::move(answered).error());
    aggregate = std::move(answered).value();
  }
  // Loading columns may have replaced a log's record; the rows read the current ones.
  for (TableLogSpans& entry : logs) entry.log.log = session.log_for_handle(entry.log.handle);

  TableRows rows = build_table_rows(
      session, TableRowsInput{request, keys, payload.columns, logs, query_index, aggregate.results}, executor);
  // Read after loading and aggregation, so the payload reports the revisions as they stand once
  // its values are made.
  const WindowRevisions revisions = window_revisions(session, request.fleetRoleScope);
  payload.model_revision = revisions.model_revision;
  payload.fleet_role_revision = revisions.fleet_role_revision;
  payload.selection_revision = revisions.selection_revision;
  payload.comparison_modes = std::move(rows.comparison_modes);
  payload.rows = std::move(rows.rows);
  payload.progress_diagnostics = std::move(rows.progress_diagnostics);
  payload.diagnostics = std::move(aggregate.diagnostics);
  // Row warnings are added behind the diagnostics of the aggregate batch.
  for (SessionDiagnostic& w : rows.warnings) payload.diagnostics.push_back(std::move(w));
  return payload;
}

}  // namespace bw::core
