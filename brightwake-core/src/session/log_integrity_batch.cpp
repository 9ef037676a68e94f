// Log integrity batches of the resident session: request check, hydration of speed and course,
// then the kernel on each log's typed columns, read in place.
#include "brightwake/core/session/log_integrity_batch.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <unordered_set>
#include <utility>
#include <variant>

#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/session/deferred_hydration.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

using json::field;

// Answers a batch of integrity queries over logs held in the session. The batch entry point
// gathers every fault in the request before refusing it, then hydrates `sog` and `cog` once for
// each distinct log. Next, each pair of log handle and gap flag is analysed once, and the outcome
// is copied into the result of every query that asked for it. The query step dereferences log
// handles without a test, so it relies on the request check having run first. The record tables
// map the request and result structs to their JSON keys.
std::vector<ValueColumnRequest> collect_integrity_column_keys(std::span<const std::uint64_t> queried_log_handles) {
  std::vector<ValueColumnRequest> out;
  out.reserve(queried_log_handles.size() * 2);
  for (const std::uint64_t handle : queried_log_handles) {
    out.push_back({handle, "sog", std::nullopt});
    out.push_back({handle, "cog", std::nullopt});
  }
  return out;
}

const json::RecordSpec& LogIntegrityQuery::json_record() {
  using R = LogIntegrityQuery;
  // A function-local static: the table is built on the first call, and the returned reference
  // stays valid afterwards.
  static const json::RecordSpec record_spec("LogIntegrityQuery", {
      field("queryId", &R::queryId),
      field("logHandle", &R::logHandle),
      field("ignoreLargeTimeGaps", &R::ignoreLargeTimeGaps).defaulted(),
  });
  return record_spec;
}

const json::RecordSpec& LogIntegrityBatchRequest::json_record() {
  using R = LogIntegrityBatchRequest;
  static const json::RecordSpec record_spec = json::RecordSpec("LogIntegrityBatchRequest", {
      field("contractName", &R::contractName),
      field("contractVersion", &R::contractVersion),
      field("nowMs", &R::nowMs),
      field("queries", &R::queries),
  }).count_skipped_nesting();
  return record_spec;
}

const json::RecordSpec& LogIntegrityQueryResult::json_record() {
  using R = LogIntegrityQueryResult;
  static const json::RecordSpec record_spec("LogIntegrityQueryResult", {
      field("queryId", &R::queryId),
      field("logHandle", &R::logHandle),
      field("logId", &R::logId),
      field("integrity", &R::integrity),
  });
  return record_spec;
}

const json::RecordSpec& LogIntegrityBatchResult::json_record() {
  using R = LogIntegrityBatchResult;
  static const json::RecordSpec record_spec("LogIntegrityBatchResult", {
      field("contractName", &R::contractName),
      field("contractVersion", &R::contractVersion),
      field("modelRevision", &R::modelRevision),
      field("results", &R::results),
      field("diagnostics", &R::diagnostics),
  });
  return record_spec;
}

namespace {

// A view of a typed column for the kernel; integer columns are widened into `widened` first.
IntegrityColumn column_view(const TypedColumn& column, std::vector<double>& widened) {
  // The view points into the column's own vector, so the column must outlive it and must not be
  // resized meanwhile.
  if (const auto* f64 = std::get_if<std::vector<double>>(&column)) return IntegrityColumn(f64->data(), f64->size());
  if (const auto* f32 = std::get_if<std::vector<float>>(&column)) return IntegrityColumn(f32->data(), f32->size());
  const std::size_t n = typed_column_length(column);
  // Here the view points into `widened`, which belongs to the caller and has to live as long as
  // the view. The vector is sized first because std::copy writes over existing elements.
  widened.assign(n, std::numeric_limits<double>::quiet_NaN());
  std::visit([&widened](const auto& values) { std::copy(values.begin(), values.end(), widened.begin()); }, column);
  return IntegrityColumn(widened.data(), widened.size());
}

const ResidentColumn* dense_resident(const ResidentColumn* column) {
  // A missing column, one that is not dense and one without a buffer all become null, so callers
  // need a single test.
  if (!column || column->storage_mode != StorageMode::dense || !column->values) return nullptr;
  return column;
}

}  // namespace

LogIntegrityResult analyze_resident_log_integrity(const ResidentLog& log, const LogIntegrityContext& context) {
  const ResidentColumn* ts = dense_resident(find_column(log, ColumnKind::core, "ts"));
  const ResidentColumn* lat = dense_resident(find_column(log, ColumnKind::core, "lat"));
  const ResidentColumn* lon = dense_resident(find_column(log, ColumnKind::core, "lon"));
  // This is an ordinary result that says the analysis failed, not an error: the other queries of
  // the batch still get their answers.
  if (!ts || !lat || !lon) {
    return log_integrity_failed_result(std::min(log.length, kU32Max), std::string(kResidentLogMissingCoreColumns));
  }
  // One buffer for each possible view. They stay alive until analyze_log_integrity returns, and
  // sharing one would overwrite an earlier view's numbers.
  std::vector<double> widened[5];
  LogIntegrityInput input;
  input.timestamp = column_view(*ts->values, widened[0]);
  input.latitude = column_view(*lat->values, widened[1]);
  input.longitude = column_view(*lon->values, widened[2]);
  input.context = context;
  // Speed and course are optional: without a dense column the input member keeps its default, and
  // the analysis still runs.
  if (const ResidentColumn* sog = dense_resident(resolve_value_column(log, "sog", "sog"))) {
    input.sog = column_view(*sog->values, widened[3]);
  }
  if (const ResidentColumn* cog = dense_resident(resolve_value_column(log, "cog", "cog"))) {
    input.cog = column_view(*cog->values, widened[4]);
  }
  return analyze_log_integrity(input);
}

std::vector<LogIntegrityQueryResult> run_log_integrity_queries(const ResidentSession& session,
                                                               const LogIntegrityBatchRequest& request,
                                                               Executor& executor) {
  const std::size_t count = request.queries.size();
  // The analysis depends on the log and the query's gap flag only: each pair is analysed once, and
  // the copies of it into every query's result are made in parts, most of a long batch's work.
  std::map<std::pair<std::uint64_t, bool>, std::size_t> analysed;
  std::vector<LogIntegrityResult> analyses;
  std::vector<std::size_t> analysis_of(count);
  std::vector<const ResidentLog*> logs(count);
  for (std::size_t i = 0; i < count; ++i) {
    const LogIntegrityQuery& query = request.queries[i];
    // The handle must be known. analyze_log_integrity_batch refuses unknown handles before it
    // calls this.
    const ResidentLog& log = *session.log_for_handle(query.logHandle);
    logs[i] = &log;
    // A new pair gets the next free position in `analyses`, which the push_back below fills.
    // Queries (7, false), (7, true), (7, false) give analysis_of 0, 1, 0 and two analyses.
    const auto [first, fresh] = analysed.try_emplace({query.logHandle, query.ignoreLargeTimeGaps}, analyses.size());
    analysis_of[i] = first->second;
    if (!fresh) continue;
    LogIntegrityContext context;
    context.nowMs = request.nowMs;
    context.sourceRowCount = static_cast<std::uint32_t>(std::min(log.length, kU32Max));
    context.ignoreLargeTimeGaps = query.ignoreLargeTimeGaps;
    analyses.push_back(analyze_resident_log_integrity(log, context));
  }
  // Sized up front so that each item writes only its own element while `analyses` and `logs` are
  // just read; appending from several parts would not work.
  std::vector<LogIntegrityQueryResult> results(count);
  run_items_in_parts(executor, count, [&](std::size_t i) {
    const LogIntegrityQuery& query = request.queries[i];
    results[i] = {query.queryId, query.logHandle, logs[i]->log_id, analyses[analysis_of[i]]};
  });
  return results;
}

Result<LogIntegrityBatchResult, CoreError> analyze_log_integrity_batch(ResidentSession& session,
                                                                       const LogIntegrityBatchRequest& request,
                                                                       Executor& executor) {
  CoreError diagnostics;
  if (request.contractName != kLogIntegrityBatchRequestContract) {
    diagnostics.push_back(core_error_with_detail(
        "log_integrity_contract_name",
        "Expected " + std::string(kLogIntegrityBatchRequestContract) + ", got " + request.contractName));
  }
  if (request.contractVersion != kLogIntegrityBatchContractVersion) {
    diagnostics.push_back(core_error_with_detail("log_integrity_contract_version",
                                                 "Expected log integrity version " +
                                                     std::to_string(kLogIntegrityBatchContractVersion) + ", got " +
                                                     std::to_string(request.contractVersion)));
  }
  if (request.queries.empty()) {
    diagnostics.push_back(
        core_error_with_detail("log_integrity_queries", "Log integrity analysis requires at least one query"));
  }
  // nowMs is only compared with the logs' times: a moment beyond any clock means no time is too late.
  // Duplicates compare the ids as written; only emptiness looks at the trimmed id.
  std::unordered_set<std::string_view> seen;
  // The set holds views into the request's own strings, so no id is copied; the request has to
  // stay unchanged while they are in use.
  seen.reserve(request.queries.size());
  // A log is analysed once per gap flag, from columns the session holds: only the rows of a query
  // that repeats an analysis add to the answer beyond that, so only they are bounded.
  std::set<std::pair<std::uint64_t, bool>> analysed;
  std::uint64_t repeated_rows = 0;
  for (const LogIntegrityQuery& query : request.queries) {
    if (trim(query.queryId).empty()) {
      diagnostics.push_back(core_error_with_detail("log_integrity_query_id", "Log integrity query id is required"));
    } else if (!seen.insert(query.queryId).second) {
      diagnostics.push_back(core_error_with_detail("log_integrity_query_duplicate",
                                                   "Duplicate log integrity query id " + query.queryId, query.queryId));
    }
    if (const ResidentLog* log = session.log_for_handle(query.logHandle)) {
      // The first query of a pair adds nothing. A log of 1000 rows asked three times with the same
      // flag adds 2000, and the sum stops at the maximum instead of wrapping.
      if (!analysed.emplace(query.logHandle, query.ignoreLargeTimeGaps).second) {
        repeated_rows = saturating_add_u64(repeated_rows, log->length);
      }
    } else {
      diagnostics.push_back(core_error_with_detail(
          "log_integrity_log_handle", "Unknown log handle " + std::to_string(query.logHandle), query.queryId));
    }
  }
  if (repeated_rows > kMaxRowsPerRead) {
    diagnostics.push_back(read_bound_diagnostic("log_integrity_row_bound", "A log integrity analysis checks",
                                                "rows of repeated analyses", repeated_rows));
  }
  // Has to return before hydration and analysis, which take the handles as known.
  if (!diagnostics.empty()) return fail(std::move(diagnostics));

  // Each log once: the hydration loads a column once however often it is named.
  std::vector<std::uint64_t> queried;
  std::unordered_set<std::uint64_t> named;
  for (const LogIntegrityQuery& query : request.queries) {
    if (named.insert(query.logHandle).second) queried.push_back(query.logHandle);
  }
  // Loading changes the session, so it is finished before run_log_integrity_queries takes pointers
  // to the logs and views of their columns.
  if (Status loaded = hydrate_value_columns(session, collect_integrity_column_keys(queried)); !loaded) {
    return fail(boxed_core_error_owned("kf2_v4_hydration_failed", std::move(loaded).error()));
  }

  // The contract name and version are not set here and keep the struct's own defaults.
  LogIntegrityBatchResult result;
  result.modelRevision = session.revisions.model_revision;
  result.results = run_log_integrity_queries(session, request, executor);
  return result;
}

std::vector<double> decode_le_f64_values(ByteSpan bytes, std::uint64_t n) {
  // Takes the smaller of n and the whole 8-byte values present: 20 bytes with n = 5 give 2 values,
  // and the last 4 bytes are ignored.
  const std::uint64_t count = std::min<std::uint64_t>(n, bytes.size() / 8);
  std::vector<double> out(count);
  // memcpy puts no alignment demand on `bytes`, but it keeps the byte order, so the host must be
  // little-endian. The test avoids passing null pointers, which memcpy does not allow even for a
  // size of 0.
  if (count != 0) std::memcpy(out.data(), bytes.data(), 8 * count);
  return out;
}

}  // namespace bw::core
