// Metric aggregates: the field tables, the request checks and the per-query aggregation.
#include "brightwake/core/session/metric_aggregate.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <unordered_set>

#include "brightwake/core/session/committed_selection.h"
#include "brightwake/core/session/deferred_hydration.h"
#include "brightwake/core/columns/value_key.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

using json::field;

// The specification is a function-local static, built on the first call and shared afterwards; the
// other json_record methods here work the same way.
const json::RecordSpec& MetricAggregateSelectionLog::json_record() {
  using R = MetricAggregateSelectionLog;
  static const json::RecordSpec record_spec("MetricAggregateSelectionLog",
                                            {
                                                field("logId", &R::log_id),
                                                field("logHandle", &R::log_handle),
                                                field("residentIdentity", &R::resident_identity),
                                                field("derivedRevision", &R::derived_revision),
                                                field("length", &R::length).usize(),
                                            });
  return record_spec;
}

const json::RecordSpec& MetricAggregateSelection::json_record() {
  using R = MetricAggregateSelection;
  static const json::RecordSpec record_spec("MetricAggregateSelection", {
                                                                            field("selectedKey", &R::selected_key),
                                                                            field("revisions", &R::revisions),
                                                                            field("logs", &R::logs),
                                                                        });
  return record_spec;
}

// The order of the fields matters beyond JSON: metric_aggregate_query_field_from_key hands out
// positions in this list.
const json::RecordSpec& MetricAggregateQuery::json_record() {
  using R = MetricAggregateQuery;
  static const json::RecordSpec record_spec("MetricAggregateQuery", {
                                                                        field("queryId", &R::query_id),
                                                                        field("logHandle", &R::log_handle),
                                                                        field("requestedKey", &R::requested_key),
                                                                        field("resolvedKey", &R::resolved_key),
                                                                        field("spans", &R::spans),
                                                                        field("mode", &R::mode),
                                                                        field("modeBucketSize", &R::mode_bucket_size),
                                                                        field("useAbsolute", &R::use_absolute),
                                                                    });
  return record_spec;
}

// Gives a key's position in the query's record specification, so the answer shifts if fields are
// reordered there.
std::size_t metric_aggregate_query_field_from_key(std::string_view key) {
  return MetricAggregateQuery::json_record().position_of(key);
}

// The index in the name table is cast straight to the enum, so the names must stand in the order
// of the enumerators, counted from 0. The match is exact, with no trimming or change of case;
// other text gives an error that names it.
Result<MetricAggregateMode> aggregate_mode_from_str(std::string_view text) {
  static constexpr auto kNames = json_names(MetricAggregateMode{});
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == text) return static_cast<MetricAggregateMode>(i);
  }
  return fail(json::unknown_variant_text(kNames, text));
}

// The selection is the one field marked as defaulted, so a request without it reads as a plain
// query over its own spans.
const json::RecordSpec& MetricAggregateBatchRequest::json_record() {
  using R = MetricAggregateBatchRequest;
  static const json::RecordSpec record_spec = json::RecordSpec("MetricAggregateBatchRequest",
                                            {
                                                field("contractName", &R::contract_name),
                                                field("contractVersion", &R::contract_version),
                                                field("queries", &R::queries),
                                                field("selection", &R::selection).defaulted(),
                                            }).count_skipped_nesting();
  return record_spec;
}

Result<MetricAggregateBatchRequest> deserialize_metric_aggregate_batch_request(std::string_view text) {
  return json::read_contract_from_text<MetricAggregateBatchRequest>(text);
}

const json::RecordSpec& MetricAggregateResult::json_record() {
  using R = MetricAggregateResult;
  static const json::RecordSpec record_spec("MetricAggregateResult", {
                                                                         field("queryId", &R::query_id),
                                                                         field("logHandle", &R::log_handle),
                                                                         field("requestedKey", &R::requested_key),
                                                                         field("source", &R::source),
                                                                         field("value", &R::value),
                                                                     });
  return record_spec;
}

const json::RecordSpec& BrightwakeMetricAggregateBatchResult::json_record() {
  using R = BrightwakeMetricAggregateBatchResult;
  static const json::RecordSpec record_spec("BrightwakeMetricAggregateBatchResult",
                                            {
                                                field("contractName", &R::contract_name),
                                                field("contractVersion", &R::contract_version),
                                                field("results", &R::results),
                                                field("diagnostics", &R::diagnostics),
                                            });
  return record_spec;
}

namespace {

// The value that a request's contractName must hold. It differs from the name in the request's
// record specification, which lacks the leading word, so the two aren't interchangeable.
constexpr std::string_view kMetricAggregateRequestName = "BrightwakeMetricAggregateBatchRequest";
constexpr std::uint32_t kMetricAggregateRequestVersion = 1;
// The committed Selection an aggregate may work on is an interval Selection of the selected key.
constexpr std::string_view kIntervalSelectionSuffix = "|intervals_only";

// Must be called with request.selection set, as it is dereferenced at once. It also fills
// `declared` with the handles the Selection lists, against which the queries are then checked.
void check_selection(const ResidentSession& session, const MetricAggregateBatchRequest& request,
                     std::set<std::uint64_t>& declared, CoreError& diagnostics) {
  const MetricAggregateSelection& selection = *request.selection;
  const std::string_view selected_key = trim(selection.selected_key);
  const std::optional<std::string> identity = committed_selection_identity(session);
  // The trimmed key serves just the test for blank text; the comparison uses the key as sent. Key
  // "abc" needs the committed identity "abc|intervals_only", and " abc" doesn't match it.
  const bool fresh = selection.revisions == session.revisions && !selected_key.empty() && identity &&
                     *identity == std::string(selection.selected_key) + std::string(kIntervalSelectionSuffix);
  if (!fresh) {
    // Checking goes on after this, so the caller gets the stale logs and out-of-scope queries in
    // the same answer.
    diagnostics.push_back(core_error_with_detail("metric_aggregate_selection_stale",
                                                 "Metric aggregate requires the current committed Selection and all revisions"));
  }
  for (const MetricAggregateSelectionLog& entry : selection.logs) {
    // The handle is recorded before the log is examined. A stale log is thus still declared, and
    // its queries don't draw a second complaint about scope.
    const bool repeated = !declared.insert(entry.log_handle).second;
    const ResidentLog* log = session.log_for_handle(entry.log_handle);
    // The null test stands first because the later terms read the log. A handle listed twice makes
    // its second entry stale even if all its details agree.
    const bool stale = log == nullptr || repeated || entry.log_id != log->log_id ||
                       entry.resident_identity != log->resident_identity ||
                       entry.derived_revision != log->revisions.derived_revision || entry.length != log->length;
    if (stale) {
      diagnostics.push_back(core_error_with_detail("metric_aggregate_selection_log_stale",
                                                   "Metric aggregate Selection log identity, revision or length is stale"));
    }
  }
  for (const MetricAggregateQuery& query : request.queries) {
    // On a Selection the rows come from the committed intervals, so spans sent along with a query
    // are refused instead of ignored.
    if (!query.spans.empty() || !declared.contains(query.log_handle)) {
      diagnostics.push_back(core_error_with_detail(
          "metric_aggregate_selection_scope",
          "Selection aggregate queries require a declared log identity and empty spans", query.query_id));
    }
  }
}

// Adds every problem found in one query to the list. Ids are compared without surrounding blanks,
// so "a" and " a " are duplicates.
void check_query(const ResidentSession& session, const MetricAggregateQuery& query,
                 std::unordered_set<std::string_view>& seen, CoreError& diagnostics) {
  const std::string id(trim(query.query_id));
  if (id.empty()) {
    diagnostics.push_back(core_error_with_detail("metric_aggregate_query_id", "Metric aggregate query id must be non-empty"));
  } else if (!seen.insert(trim(query.query_id)).second) {
    diagnostics.push_back(
        core_error_with_detail("metric_aggregate_query_duplicate_id", "Duplicate metric aggregate query id " + id, id));
  }
  const ResidentLog* log = session.log_for_handle(query.log_handle);
  if (log == nullptr) {
    diagnostics.push_back(core_error_with_detail("metric_aggregate_query_log_handle",
                                                 "Unknown log handle " + std::to_string(query.log_handle), id));
    // The span checks below need the log's length, so an unknown handle ends the checks for this
    // query here.
    return;
  }
  if (normalize_value_key(query.requested_key).empty()) {
    diagnostics.push_back(
        core_error_with_detail("metric_aggregate_query_key", "Metric aggregate requestedKey must be non-empty", id));
  }
  // Leaving the resolved key out is allowed; sending one that normalizes to nothing is not.
  if (query.resolved_key && normalize_value_key(*query.resolved_key).empty()) {
    diagnostics.push_back(core_error_with_detail("metric_aggregate_query_resolved_key",
                                                 "Metric aggregate resolvedKey must be non-empty or null", id));
  }
  // A bucket size is accepted with the `mode` aggregate alone and must be finite and above 0, so
  // NaN, infinity and 0 are refused.
  if (query.mode_bucket_size &&
      (query.mode != MetricAggregateMode::mode || !std::isfinite(*query.mode_bucket_size) ||
       *query.mode_bucket_size <= 0)) {
    diagnostics.push_back(core_error_with_detail("metric_aggregate_query_mode_bucket",
                                                 "modeBucketSize must be a positive finite number used only with mode",
                                                 id));
  }
  // Starts at 0, so the first span passes the order check wherever it begins.
  std::uint64_t previous_end = 0;
  for (const MetricRowSpan& span : query.spans) {
    if (span.start_row >= span.end_row_exclusive) {
      diagnostics.push_back(core_error_with_detail("metric_aggregate_query_span_empty",
                                                   "Metric aggregate spans must contain at least one row", id));
    }
    if (span.end_row_exclusive > log->length) {
      diagnostics.push_back(core_error_with_detail("metric_aggregate_query_span_bounds",
                                                   "Metric aggregate span end " +
                                                       std::to_string(span.end_row_exclusive) +
                                                       " exceeds log length " + std::to_string(log->length),
                                                   id));
    }
    // Touching spans are accepted: 10-20 followed by 20-30 passes, while 10-20 followed by 15-30
    // doesn't, since 15 is below the previous end of 20.
    if (span.start_row < previous_end) {
      diagnostics.push_back(core_error_with_detail("metric_aggregate_query_span_order",
                                                   "Metric aggregate spans must be sorted and non-overlapping", id));
    }
    // Set even after a bad span, so the next one is compared with its direct predecessor.
    previous_end = span.end_row_exclusive;
  }
}

// Rows the queries read in all: their spans, or on a Selection their log's committed intervals.
std::uint64_t aggregated_rows(const ResidentSession& session, const MetricAggregateBatchRequest& request) {
  // Caches the selected row count for each log, so several queries on one log walk its committed
  // intervals once. The count is still added for each query.
  std::map<std::uint64_t, std::uint64_t> selected;  // by log handle
  std::uint64_t rows = 0;
  for (const MetricAggregateQuery& query : request.queries) {
    const ResidentLog* log = session.log_for_handle(query.log_handle);
    // This also runs on requests that failed validation, where a handle may be unknown; such a
    // query adds no rows.
    if (log == nullptr) continue;
    if (request.selection) {
      // `fresh` is true for the first query on this log, and that one fills in the entry.
      auto [at, fresh] = selected.try_emplace(query.log_handle, 0);
      if (fresh) {
        for (const MetricRowSpan& span : committed_selection_spans(session, query.log_handle)) {
          // Cuts the interval at the log's length; the test on the next line then keeps the
          // unsigned subtraction from wrapping when the start lies beyond it.
          const std::uint64_t end = std::min(span.end_row_exclusive, log->length);
          if (span.start_row < end) at->second = saturating_add_u64(at->second, end - span.start_row);
        }
      }
      // Saturating, so that a huge total stays at the maximum instead of wrapping to a small
      // number that would pass the row limit.
      rows = saturating_add_u64(rows, at->second);
      continue;
    }
    for (const MetricRowSpan& span : query.spans) rows = saturating_add_u64(rows, span_rows_within(span, log->length));
  }
  return rows;
}

// Collects every diagnostic instead of stopping at the first; an empty list means the request may
// be aggregated. aggregate_checked depends on this, because it dereferences log lookups without a
// test.
CoreError validate_metric_aggregate(const ResidentSession& session, const MetricAggregateBatchRequest& request) {
  CoreError diagnostics;
  if (request.contract_name != kMetricAggregateRequestName) {
    diagnostics.push_back(core_error_with_detail("metric_aggregate_request_contract_name",
                                                 "Expected " + std::string(kMetricAggregateRequestName) + ", got " +
                                                     request.contract_name));
  }
  if (request.contract_version != kMetricAggregateRequestVersion) {
    diagnostics.push_back(core_error_with_detail("metric_aggregate_request_contract_version",
                                                 "Expected metric aggregate request version " +
                                                     std::to_string(kMetricAggregateRequestVersion) + ", got " +
                                                     std::to_string(request.contract_version)));
  }
  // Filled by check_selection and read there again for the scope of the queries, so it stays empty
  // for a request without a Selection.
  std::set<std::uint64_t> declared;
  if (request.selection) check_selection(session, request, declared, diagnostics);
  // Holds views into the request's ids, which outlive it; it is shared across the loop so that
  // duplicates are found between queries.
  std::unordered_set<std::string_view> seen;
  seen.reserve(request.queries.size());
  for (const MetricAggregateQuery& query : request.queries) check_query(session, query, seen, diagnostics);
  return diagnostics;
}

// Warnings travel inside a successful result, tied to their query by its id. They don't fail the
// request as the validation errors do.
SessionDiagnostic aggregate_warning(std::string_view code, std::string message, const std::string& query_id) {
  return SessionDiagnostic{"warning", std::string(code), std::move(message), query_id};
}

// A query resolved to its columns; `done` when a warning already answers it.
struct PreparedQuery {
  // Filled step by step: prepare_query sets the identity and the source, finish_query the value.
  MetricAggregateResult out;
  // Null just when the metric wasn't found, and `done` is then set. Code that has checked `done`
  // may dereference it.
  const ResidentColumn* column = nullptr;
  // Set for averages alone; it stays null for other modes, which is no error there.
  const ResidentColumn* ts = nullptr;
  bool circular = false;
  bool done = false;
};

// `columns` resolves the queries' columns, `times` their logs' time columns.
PreparedQuery prepare_query(const ResidentSession& session, const MetricAggregateQuery& query,
                            ValueColumnResolver& columns, ValueColumnResolver& times,
                            std::vector<SessionDiagnostic>& warnings) {
  // Dereferenced without a test: validation has already refused requests with an unknown handle.
  const ResidentLog& log = *session.log_for_handle(query.log_handle);
  PreparedQuery p;
  MetricAggregateResult& out = p.out;
  out.query_id = query.query_id;
  out.log_handle = query.log_handle;
  // The result reports the normalized key, which may differ from the text the query sent.
  out.requested_key = normalize_value_key(query.requested_key);
  const ValueDefinition* definition = find_value_definition(session, out.requested_key);
  // Decides whether values are averaged as directions. A key without a definition of its own takes
  // the registry's default.
  p.circular = definition ? definition->is360_degrees : session.value_registry->default_definition.is360_degrees;

  // A view into the query's own string, so nothing is copied; the query outlives the call.
  const std::optional<std::string_view> resolved =
      query.resolved_key ? std::optional<std::string_view>(*query.resolved_key) : std::nullopt;
  p.column = columns.resolve(log, out.requested_key, resolved);
  if (p.column == nullptr) {
    warnings.push_back(aggregate_warning("metric_aggregate_source_not_found",
                                         "Metric " + out.requested_key + " is unavailable for log handle " +
                                             std::to_string(query.log_handle),
                                         query.query_id));
    // The result is still returned, without source or value, so the caller gets one entry for each
    // query.
    p.done = true;
    return p;
  }
  out.source = MetricReadSource{p.column->key, std::string(column_kind_name(p.column->kind)),
                                std::string(column_storage_mode_name(p.column->storage_mode))};
  // Averages need the time column next to the values; the other modes don't look it up and can't
  // fail for want of it.
  p.ts = query.mode == MetricAggregateMode::avg ? times.resolve(log, "ts", std::nullopt) : nullptr;
  if (query.mode == MetricAggregateMode::avg && p.ts == nullptr) {
    warnings.push_back(aggregate_warning("metric_aggregate_timestamp_not_found",
                                         "Timestamp source is unavailable for log handle " +
                                             std::to_string(query.log_handle),
                                         query.query_id));
    // The source was already filled in, so the result names the column it found although it has no
    // value.
    p.done = true;
  }
  return p;
}

// Answers one query by itself, for those that no shared sweep has answered. Its inputs are read
// without being changed, so several can run side by side.
AggregateOutcome compute_query(const ResidentSession& session, const MetricAggregateQuery& query,
                               const PreparedQuery& p, bool on_selection) {
  // Must live until the return: the request below holds just a view of these spans.
  const std::vector<MetricRowSpan> selection_spans =
      on_selection ? committed_selection_spans(session, query.log_handle) : std::vector<MetricRowSpan>{};
  SpanStatisticRequest request;
  request.spans = on_selection ? std::span<const MetricRowSpan>(selection_spans) : std::span<const MetricRowSpan>(query.spans);
  // Read from the log again, as the prepared query doesn't carry the length.
  request.row_count = session.log_for_handle(query.log_handle)->length;
  request.mode = query.mode;
  request.mode_bucket_size = query.mode_bucket_size;
  request.absolute = query.use_absolute;
  request.circular = p.circular;
  // Spans are checked sorted and apart; a span touching the next still ends with its own last row.
  request.join_touching = false;
  return aggregate_resident_spans(*p.column, p.ts, request);
}

// Turns an outcome into the final result. It runs after the parallel work, so warnings can be
// appended to one shared list without locking.
void finish_query(const MetricAggregateQuery& query, const AggregateOutcome& outcome, MetricAggregateResult& out,
                  std::vector<SessionDiagnostic>& warnings) {
  // Equal weights at 0 and 180 degrees are such a case: they cancel and leave no mean direction.
  if (outcome.circular_undefined) {
    warnings.push_back(aggregate_warning("metric_aggregate_circular_undefined",
                                         "Circular aggregate for " + out.requested_key +
                                             " is undefined because the selected directions cancel out",
                                         query.query_id));
  }
  // A missing or non-finite outcome leaves the result's value unset, so NaN doesn't reach the
  // caller.
  if (outcome.value && std::isfinite(*outcome.value)) out.value = outcome.value;
}

// An average over its own spans of a dense column with dense timestamps: one of a fused sweep.
bool fusable(const MetricAggregateQuery& query, const PreparedQuery& p, bool on_selection) {
  // The order of the tests matters: `done` is checked before the column is dereferenced, and the
  // time column is tested for null before its storage is examined.
  return !on_selection && !p.done && query.mode == MetricAggregateMode::avg && is_plain_dense(*p.column) &&
         p.ts != nullptr && is_plain_dense(*p.ts);
}

// The outcomes of the fusable queries, those of one log, time column and spans from one sweep; the
// logs are independent parts.
std::vector<std::optional<AggregateOutcome>> fused_outcomes(const ResidentSession& session,
                                                            const MetricAggregateBatchRequest& request,
                                                            std::span<const PreparedQuery> prepared,
                                                            Executor& executor) {
  const bool on_selection = request.selection.has_value();
  // One slot for each query, at the same index. A slot left empty tells aggregate_checked to
  // compute that query by itself.
  std::vector<std::optional<AggregateOutcome>> outcomes(request.queries.size());
  std::map<std::uint64_t, std::vector<std::size_t>> by_log;
  for (std::size_t i = 0; i < request.queries.size(); ++i) {
    // The stored numbers are positions in request.queries, added in ascending order.
    if (fusable(request.queries[i], prepared[i], on_selection)) by_log[request.queries[i].log_handle].push_back(i);
  }
  // Points at the lists inside the map, which isn't changed after this, so parts can be addressed
  // by number.
  std::vector<const std::vector<std::size_t>*> logs;
  for (const auto& [handle, members] : by_log) logs.push_back(&members);
  // Each part writes only the outcomes of its own log's queries.
  run_parts(executor, logs.size(), [&](std::size_t part) {
    const std::vector<std::size_t>& members = *logs[part];
    // Any member will do for the handle, since the whole list belongs to one log.
    const std::uint64_t row_count = session.log_for_handle(request.queries[members.front()].log_handle)->length;
    std::vector<bool> grouped(members.size(), false);
    // Takes the first query not yet in a group and gathers those after it with the same time
    // column and spans. Queries with different spans on the same log end up in separate sweeps.
    for (std::size_t m = 0; m < members.size(); ++m) {
      if (grouped[m]) continue;
      const std::size_t first = members[m];
      // Queries asking the same average of the same column (a tack split whose side is the whole
      // selection) share one series of the sweep.
      std::vector<std::size_t> group, series_of_query;
      std::vector<AverageSeries> series;
      for (std::size_t n = m; n < members.size(); ++n) {
        const std::size_t q = members[n];
        // Spans are compared by content, the time column by pointer.
        if (grouped[n] || prepared[q].ts != prepared[first].ts ||
            request.queries[q].spans != request.queries[first].spans) {
          continue;
        }
        grouped[n] = true;
        group.push_back(q);
        // What makes two averages the same: the values array, compared by address, and the two
        // flags. The same column asked once signed and once absolute makes two series.
        const AverageSeries asked{prepared[q].column->values.get(), request.queries[q].use_absolute,
                                  prepared[q].circular};
        const auto same = std::find_if(series.begin(), series.end(), [&](const AverageSeries& s) {
          return s.values == asked.values && s.absolute == asked.absolute && s.circular == asked.circular;
        });
        // Taken before the push below. For a new series the search ends at end(), so the index
        // equals the current size, which is the slot it is about to get. Three queries on columns
        // A, B, A give the indexes 0, 1, 0 over two series.
        series_of_query.push_back(static_cast<std::size_t>(same - series.begin()));
        if (same == series.end()) series.push_back(asked);
      }
      const std::vector<AggregateOutcome> answered =
          average_column_series(series, *prepared[first].ts->values, request.queries[first].spans, row_count, false);
      // Without one answer for each series the indexes wouldn't fit, so the group's slots stay
      // empty and its queries are computed one by one later.
      if (answered.size() != series.size()) continue;
      // Hands each query the answer of its series; queries that share a series receive copies of
      // the same outcome.
      for (std::size_t g = 0; g < group.size(); ++g) outcomes[group[g]] = answered[series_of_query[g]];
    }
  });
  return outcomes;
}

// Aggregates a request whose checks all passed.
Result<BrightwakeMetricAggregateBatchResult, CoreError> aggregate_checked(ResidentSession& session,
                                                                          const MetricAggregateBatchRequest& request,
                                                                          Executor& executor) {
  // Comes before any column is resolved, so the pointers kept in the prepared queries are taken
  // after loading. A failure here fails the whole request, not just the query concerned.
  if (Status loaded = hydrate_queried_columns(session, request.queries); !loaded) {
    return fail(boxed_core_error_owned("kf2_v4_hydration_failed", std::move(loaded).error()));
  }

  BrightwakeMetricAggregateBatchResult result;
  result.results.reserve(request.queries.size());
  // Warnings keep the order of the queries: those found resolving columns are kept per query.
  std::vector<PreparedQuery> prepared;
  std::vector<std::vector<SessionDiagnostic>> resolve_warnings(request.queries.size());
  prepared.reserve(request.queries.size());
  // Shared by all queries and used in the sequential loop below, before any parallel part starts.
  ValueColumnResolver columns, times;
  for (std::size_t i = 0; i < request.queries.size(); ++i) {
    prepared.push_back(prepare_query(session, request.queries[i], columns, times, resolve_warnings[i]));
  }
  // Runs ahead of the single computations, because its empty slots decide which queries remain.
  std::vector<std::optional<AggregateOutcome>> outcomes = fused_outcomes(session, request, prepared, executor);
  // The other queries each a part of their own.
  const bool on_selection = request.selection.has_value();
  std::vector<std::size_t> alone;
  for (std::size_t i = 0; i < request.queries.size(); ++i) {
    // Leaves out queries already answered by a warning and those a sweep has covered, so no query
    // is computed twice.
    if (!prepared[i].done && !outcomes[i]) alone.push_back(i);
  }
  run_parts(executor, alone.size(), [&](std::size_t part) {
    const std::size_t i = alone[part];
    // Each part writes the slot of its own query and no other, so the parts need no lock.
    outcomes[i] = compute_query(session, request.queries[i], prepared[i], on_selection);
  });
  // Back in one thread and in request order: a query's resolving warnings come first, then those
  // from its outcome, then its result.
  for (std::size_t i = 0; i < request.queries.size(); ++i) {
    for (SessionDiagnostic& w : resolve_warnings[i]) result.diagnostics.push_back(std::move(w));
    PreparedQuery& p = prepared[i];
    // The slot is filled for every query that isn't done, either by the sweep or by the single
    // run, so it can be dereferenced.
    if (!p.done) finish_query(request.queries[i], *outcomes[i], p.out, result.diagnostics);
    result.results.push_back(std::move(p.out));
  }
  return result;
}

}  // namespace

// Validates and aggregates with no limit on the number of rows; aggregate_requested_metrics adds
// that limit.
Result<BrightwakeMetricAggregateBatchResult, CoreError> aggregate_metrics(ResidentSession& session,
                                                                          const MetricAggregateBatchRequest& request,
                                                                          Executor& executor) {
  CoreError diagnostics = validate_metric_aggregate(session, request);
  if (!diagnostics.empty()) return fail(std::move(diagnostics));
  return aggregate_checked(session, request, executor);
}

// Same checks and computation, but refuses a request that reads more than kMaxRowsPerRead rows in
// total. Rows count once per query, so two queries over the same 1000 rows add 2000.
Result<BrightwakeMetricAggregateBatchResult, CoreError> aggregate_requested_metrics(
    ResidentSession& session, const MetricAggregateBatchRequest& request, Executor& executor) {
  CoreError diagnostics = validate_metric_aggregate(session, request);
  // Evaluated before the validation errors are returned, so an oversized request reports its row
  // count together with its other problems.
  if (const std::uint64_t rows = aggregated_rows(session, request); rows > kMaxRowsPerRead) {
    diagnostics.push_back(read_bound_diagnostic("metric_aggregate_row_bound", "A metric aggregate reads", "rows", rows));
  }
  if (!diagnostics.empty()) return fail(std::move(diagnostics));
  return aggregate_checked(session, request, executor);
}

}  // namespace bw::core
