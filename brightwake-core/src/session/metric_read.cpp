// The batch metric read and the field tables of its request and result.
#include "brightwake/core/session/metric_read.h"

#include <iterator>
#include <unordered_set>

#include "brightwake/core/session/deferred_hydration.h"
#include "brightwake/core/columns/value_key.h"
#include "brightwake/foundation/text.h"

namespace bw::json {

// Each flag is read into a local bool first, because std::vector<bool> packs its elements and
// cannot lend a bool& for Codec<bool> to fill. A failure part way returns false with the flags
// read so far still in `out`.
bool Codec<BoolListTag>::read_text(Stored& out, TextReader& r) {
  out.clear();
  if (!r.begin_array("a sequence")) return false;
  bool first = true, has = false;
  for (;;) {
    // Two answers come back here: a false return is a failure, while `has` turning false is the
    // normal end of the array.
    if (!r.next_element(first, has)) return false;
    if (!has) break;
    bool flag = false;
    if (!Codec<bool>::read_text(flag, r)) return false;
    out.push_back(flag);
  }
  return r.end_array();
}

// The type is checked before `out` is cleared, so a value that is not an array leaves the old
// contents alone. A bad element found later leaves the flags before it in `out`. The elements are
// moved from, so `v` should not be used afterwards.
bool Codec<BoolListTag>::read_value(Stored& out, Value&& v, std::string& error) {
  if (!v.is_array()) {
    error = invalid_type_text(v, "a sequence");
    return false;
  }
  out.clear();
  for (Value& e : v.as_array()) {
    bool flag = false;
    if (!Codec<bool>::read_value(flag, std::move(e), error)) return false;
    out.push_back(flag);
  }
  return true;
}

void Codec<BoolListTag>::write_text(const Stored& v, TextWriter& w) {
  w.begin_array();
  for (const bool flag : v) {
    w.element();
    w.boolean(flag);
  }
  w.end_array();
}

Value Codec<BoolListTag>::to_value(const Stored& v) {
  Array out;
  out.reserve(v.size());
  for (const bool flag : v) out.emplace_back(flag);
  return Value(std::move(out));
}

}  // namespace bw::json

namespace bw::core {

using json::field;

// Spans are half-open: startRow 3 with endRowExclusive 5 covers rows 3 and 4.
const json::RecordSpec& MetricRowSpan::json_record() {
  // Like the other tables below, this one is a local static: it is built once, on the first call,
  // and the reference handed out stays good for later calls.
  static const json::RecordSpec record_spec("MetricRowSpan", {
                                                          field("startRow", &MetricRowSpan::start_row).usize(),
                                                          field("endRowExclusive", &MetricRowSpan::end_row_exclusive).usize(),
                                                      });
  return record_spec;
}

const json::RecordSpec& MetricReadQuery::json_record() {
  static const json::RecordSpec record_spec("MetricReadQuery", {
                                                            field("queryId", &MetricReadQuery::query_id),
                                                            field("logHandle", &MetricReadQuery::log_handle),
                                                            field("requestedKey", &MetricReadQuery::requested_key),
                                                            field("resolvedKey", &MetricReadQuery::resolved_key),
                                                            field("spans", &MetricReadQuery::spans),
                                                        });
  return record_spec;
}

// The record name in this table is not the contract name a request must carry;
// validate_metric_read compares contractName with kMetricRequestName, so changing one does not
// change the other.
const json::RecordSpec& MetricBatchReadRequest::json_record() {
  static const json::RecordSpec record_spec = json::RecordSpec("MetricBatchReadRequest",
                                     {
                                         field("contractName", &MetricBatchReadRequest::contract_name),
                                         field("contractVersion", &MetricBatchReadRequest::contract_version),
                                         field("queries", &MetricBatchReadRequest::queries),
                                     }).count_skipped_nesting();
  return record_spec;
}

const json::RecordSpec& MetricReadSource::json_record() {
  static const json::RecordSpec record_spec("MetricReadSource", {
                                                             field("key", &MetricReadSource::key),
                                                             field("sourceKind", &MetricReadSource::source_kind),
                                                             field("storageMode", &MetricReadSource::storage_mode),
                                                         });
  return record_spec;
}

// `values` and `validity` run in parallel, one entry per requested row. Validity names its codec
// tag outright so that its std::vector<bool> goes through the BoolListTag codec above.
const json::RecordSpec& MetricReadResult::json_record() {
  static const json::RecordSpec record_spec(
      "MetricReadResult", {
                              field("queryId", &MetricReadResult::query_id),
                              field("logHandle", &MetricReadResult::log_handle),
                              field("requestedKey", &MetricReadResult::requested_key),
                              field("source", &MetricReadResult::source),
                              field("values", &MetricReadResult::values),
                              json::FieldDef<MetricReadResult, std::vector<bool>, json::BoolListTag>(
                                  "validity", &MetricReadResult::validity),
                          });
  return record_spec;
}

const json::RecordSpec& BrightwakeMetricBatchReadResult::json_record() {
  static const json::RecordSpec record_spec("BrightwakeMetricBatchReadResult",
                                     {
                                         field("contractName", &BrightwakeMetricBatchReadResult::contract_name),
                                         field("contractVersion", &BrightwakeMetricBatchReadResult::contract_version),
                                         field("results", &BrightwakeMetricBatchReadResult::results),
                                         field("diagnostics", &BrightwakeMetricBatchReadResult::diagnostics),
                                     });
  return record_spec;
}

namespace {

constexpr std::string_view kMetricRequestName = "BrightwakeMetricBatchReadRequest";

// Gathers every problem it finds instead of stopping at the first; an empty list means the request
// passes. read_metric_query leans on these checks and does not repeat them: the handle is known,
// and each span is non-empty and ends within the log.
CoreError validate_metric_read(const ResidentSession& session, const MetricBatchReadRequest& request) {
  CoreError diagnostics;
  if (request.contract_name != kMetricRequestName) {
    diagnostics.push_back(core_error_with_detail("metric_request_contract_name",
                                                 "Expected " + std::string(kMetricRequestName) + ", got " +
                                                     request.contract_name));
  }
  if (request.contract_version != 1) {
    diagnostics.push_back(core_error_with_detail(
        "metric_request_contract_version",
        "Expected metric request version 1, got " + std::to_string(request.contract_version)));
  }
  // The set holds views, so what goes in is the trimmed query_id of the request and not the local
  // `id`, which is destroyed at the end of each turn and would leave a dangling view.
  std::unordered_set<std::string_view> seen;
  seen.reserve(request.queries.size());
  // Rows of the spans that pass their checks; a read past the bound is refused before any is read.
  std::uint64_t rows = 0;
  for (const MetricReadQuery& query : request.queries) {
    // Ids are compared trimmed, so two that differ only in what trim removes count as duplicates.
    const std::string id(trim(query.query_id));
    if (id.empty()) {
      diagnostics.push_back(core_error_with_detail("metric_query_id", "Metric query id must be non-empty"));
    } else if (!seen.insert(trim(query.query_id)).second) {
      diagnostics.push_back(core_error_with_detail("metric_query_duplicate_id", "Duplicate metric query id " + id, id));
    }
    const ResidentLog* log = session.log_for_handle(query.log_handle);
    if (log == nullptr) {
      diagnostics.push_back(core_error_with_detail(
          "metric_query_log_handle", "Unknown log handle " + std::to_string(query.log_handle), id));
      // The span checks need the log's length, so a query with an unknown handle skips them, along
      // with the key checks, and adds nothing to the row total.
      continue;
    }
    if (normalize_value_key(query.requested_key).empty()) {
      diagnostics.push_back(core_error_with_detail("metric_query_key", "Metric requestedKey must be non-empty", id));
    }
    // An absent resolvedKey is fine; one that is present but normalizes to nothing is refused.
    if (query.resolved_key && normalize_value_key(*query.resolved_key).empty()) {
      diagnostics.push_back(
          core_error_with_detail("metric_query_resolved_key", "Metric resolvedKey must be non-empty or null", id));
    }
    std::uint64_t previous_end = 0;
    for (const MetricRowSpan& span : query.spans) {
      if (span.start_row >= span.end_row_exclusive) {
        diagnostics.push_back(
            core_error_with_detail("metric_query_span_empty", "Metric spans must contain at least one row", id));
      }
      if (span.end_row_exclusive > log->length) {
        diagnostics.push_back(core_error_with_detail("metric_query_span_bounds",
                                                     "Metric span end " + std::to_string(span.end_row_exclusive) +
                                                         " exceeds log length " + std::to_string(log->length),
                                                     id));
      }
      // Touching spans are allowed: 0 to 5 followed by 5 to 8 passes, while 0 to 5 followed by 4
      // to 8 is refused. With previous_end starting at 0, the first span cannot fail here.
      if (span.start_row < previous_end) {
        diagnostics.push_back(
            core_error_with_detail("metric_query_span_order", "Metric spans must be sorted and non-overlapping", id));
      }
      // The total runs over all queries, so a row asked for by two queries counts twice.
      // Saturating addition keeps a huge sum from wrapping round to a small one that would slip
      // under the bound.
      rows = saturating_add_u64(rows, span_rows_within(span, log->length));
      previous_end = span.end_row_exclusive;
    }
  }
  if (rows > kMaxRowsPerRead) {
    diagnostics.push_back(read_bound_diagnostic("metric_read_value_bound", "A metric read answers", "values", rows));
  }
  return diagnostics;
}

// Reads one query's rows into `out`; a key no column answers is told in `diagnostics`.
void read_metric_query(const ResidentSession& session, const MetricReadQuery& query, ValueColumnResolver& columns,
                       MetricReadResult& out, std::vector<SessionDiagnostic>& diagnostics) {
  // Dereferenced without a check, since validation has already refused unknown handles.
  const ResidentLog& log = *session.log_for_handle(query.log_handle);
  out.query_id = query.query_id;
  out.log_handle = query.log_handle;
  // The key goes back in normalized form, whereas query_id is returned exactly as it was sent.
  out.requested_key = normalize_value_key(query.requested_key);
  const std::optional<std::string_view> resolved =
      query.resolved_key ? std::optional<std::string_view>(*query.resolved_key) : std::nullopt;
  const ResidentColumn* column = columns.resolve(log, query.requested_key, resolved);
  std::uint64_t rows = 0;
  // Plain arithmetic is enough here: validation made sure that start is below end, so no
  // subtraction wraps, and that the total is within kMaxRowsPerRead.
  for (const MetricRowSpan& span : query.spans) rows += span.end_row_exclusive - span.start_row;
  out.values.reserve(rows);
  out.validity.reserve(rows);
  for (const MetricRowSpan& span : query.spans) {
    for (std::uint64_t row = span.start_row; row < span.end_row_exclusive; ++row) {
      // A missing column and a row without a value end the same way, as 0.0 with validity false,
      // so only `validity` tells a real zero from a gap. Entries follow the spans in order: spans
      // 2 to 4 and 10 to 11 give three entries, for rows 2, 3 and 10.
      const std::optional<double> value = column ? value_at(*column, row) : std::nullopt;
      out.values.push_back(value.value_or(0.0));
      out.validity.push_back(value.has_value());
    }
  }
  if (column != nullptr) {
    out.source = MetricReadSource{column->key, std::string(column_kind_name(column->kind)),
                                  std::string(column_storage_mode_name(column->storage_mode))};
  } else {
    // An unknown metric is a warning and not a failure: the other queries still answer, and this
    // one keeps its full-length arrays with no source set.
    diagnostics.push_back(SessionDiagnostic{
        "warning", "metric_not_found",
        "Metric " + out.requested_key + " is unavailable for log handle " + std::to_string(query.log_handle),
        query.query_id});
  }
}

// Queries a part reads at the least: a short batch is read in one.
constexpr std::size_t kQueriesReadInParts = 2048;

}  // namespace

// The order matters: validation comes first, so a bad request returns before any column is loaded,
// and loading finishes before the reads, which see the session as const.
Result<BrightwakeMetricBatchReadResult, CoreError> read_metrics(ResidentSession& session,
                                                                const MetricBatchReadRequest& request,
                                                                Executor& executor) {
  CoreError diagnostics = validate_metric_read(session, request);
  if (!diagnostics.empty()) return fail(std::move(diagnostics));
  if (Status loaded = hydrate_queried_columns(session, request.queries); !loaded) {
    return fail(boxed_core_error_owned("kf2_v4_hydration_failed", std::move(loaded).error()));
  }

  // The columns are loaded: the queries only read them, a long batch in stretches side by side whose
  // warnings join in query order.
  BrightwakeMetricBatchReadResult result;
  const std::size_t count = request.queries.size();
  // Sized up front so that each part writes its own slots by index and the vector never grows
  // while others are writing to it.
  result.results.resize(count);
  // The division rounds down: 5000 queries ask for 2 parts, and fewer than 2048 ask for 0, leaving
  // parts_worth to settle the final number.
  const std::size_t parts = parts_worth(executor, count / kQueriesReadInParts, count);
  // One warning list per part, so that parts running side by side do not append to the same
  // vector.
  std::vector<std::vector<SessionDiagnostic>> found(parts);
  run_parts(executor, parts, [&](std::size_t part) {
    // Each part has its own resolver, used for all the queries of its stretch and not shared with
    // other parts.
    ValueColumnResolver columns;
    // One part's end is computed just as the next part's start, so the stretches meet without gap
    // or overlap even when the division is uneven: 5 queries in 2 parts give 0 to 2 and 2 to 5.
    for (std::size_t i = count * part / parts; i < count * (part + 1) / parts; ++i) {
      read_metric_query(session, request.queries[i], columns, result.results[i], found[part]);
    }
  });
  for (auto& stretch : found) std::move(stretch.begin(), stretch.end(), std::back_inserter(result.diagnostics));
  return result;
}

}  // namespace bw::core
