// The cross-log recompute: hydrate the resident logs, run the kernel on their columns in place with
// the session's timeline cache, move its columns into the mutations and commit them in one atomic
// batch, timing each step.
#include "brightwake/core/session/cross_log_recompute.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iterator>
#include <unordered_map>
#include <unordered_set>

#include "brightwake/core/calculation_timing/calculation_timing.h"
#include "brightwake/core/cross_log/cross_log_kernel.h"
#include "brightwake/core/session/cross_log_group.h"
#include "brightwake/core/session/cross_log_pack.h"
#include "brightwake/core/session/deferred_hydration.h"
#include "brightwake/core/session/mutation_request.h"
#include "brightwake/core/session/wind_recompute.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/reader.h"
#include "brightwake/json/record.h"
#include "brightwake/json/writer.h"

namespace bw::core {

namespace {

using Clock = std::chrono::steady_clock;

// The keys the recompute makes resident, per log in this order.
constexpr std::array<std::string_view, 6> kHydrationKeys = {"updistabs", "leg", "leg_kind", "x", "y", "ts"};
// The kernel's outputs in the order the recompute decodes and times them.
constexpr std::array<std::string_view, 7> kTimingKeys = {"vmc", "toturn", "currentlegsailed", "dtl",
                                                          "ttl", "rank",   "leader"};

// [metadataRevision, selectionRevision, [[logId, residentIdentity], ...]] in session order.
std::string recompute_cache_key(const ResidentSession& session) {
  json::Array logs;
  for (const std::uint64_t handle : session.log_order) {
    const ResidentLog* log = session.log_for_handle(handle);
    if (log == nullptr) continue;
    logs.emplace_back(json::Array{json::Value(log->log_id), json::Value(log->resident_identity)});
  }
  json::Array key;
  key.emplace_back(session.revisions.metadata_revision);
  key.emplace_back(session.revisions.selection_revision);
  key.emplace_back(std::move(logs));
  return json::to_compact(json::Value(std::move(key)));
}

// Finite: not every exponent bit set. Eight values at a time (the compiler's cheap vectoriser leaves
// such a loop scalar), counted in blocks whose count fits each lane.
std::uint64_t finite_count(std::span<const float> values) {
  using Lanes = std::uint32_t __attribute__((vector_size(4 * sizeof(std::uint32_t))));
  using Counts = std::int32_t __attribute__((vector_size(4 * sizeof(std::int32_t))));
  constexpr std::uint32_t kExponent = 0x7f800000u;
  constexpr std::size_t kBlock = std::size_t{1} << 24;
  const Lanes exponent = {kExponent, kExponent, kExponent, kExponent};
  const float* v = values.data();
  const std::size_t n = values.size();
  std::uint64_t count = 0;
  std::size_t i = 0;
  while (i + 8 <= n) {
    Counts a = {}, b = {};  // minus the finite lanes: a true comparison is -1
    for (const std::size_t end = std::min(n, i + kBlock); i + 8 <= end; i += 8) {
      Lanes x, y;
      std::memcpy(&x, v + i, sizeof x);
      std::memcpy(&y, v + i + 4, sizeof y);
      a += (x & exponent) != exponent;
      b += (y & exponent) != exponent;
    }
    const Counts sum = a + b;
    count += static_cast<std::uint64_t>(-(static_cast<std::int64_t>(sum[0]) + sum[1] + sum[2] + sum[3]));
  }
  for (; i < n; ++i) count += (std::bit_cast<std::uint32_t>(v[i]) & kExponent) != kExponent;
  return count;
}

bool any_finite(std::span<const float> values) {
  return std::any_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

// One timing entry per profile member ending in "Ms" (not coreMs, nothing "Accounted"), key order.
void record_kernel_phases(const json::Value& profile, bool detailed, std::uint64_t total_samples,
                          std::vector<CalculationTimingEntry>& timings) {
  if (!profile.is_object()) return;
  for (const json::Member& m : profile.as_object()) {
    if (!m.key.ends_with("Ms") || m.key.find("Accounted") != std::string::npos || m.key == "coreMs") continue;
    double ms = 0;
    if (!m.value.to_double(ms)) continue;
    const bool inclusive = detailed && m.key == "driverLoopMs";
    timings.push_back(new_calculation_timing_entry("crosslog_" + m.key, {}, std::nullopt, total_samples,
                                                   ms, inclusive ? "inclusive" : "exclusive"));
  }
}

struct Plan {
  std::vector<CoreSessionMutationRequest> mutations;
  std::vector<CrossLogRecomputeOutput> outputs;
  bool temporal_overlap = false;
  // The kernel's columns no mutation keeps (the rows a change series was read from, the ranking
  // columns of a log that is not ranked): output memory for the next run.
  crosslog::CrossLogOutputRoom room;
};

// One log's part of the plan.
struct LogPlan {
  std::vector<CoreSessionMutationRequest> mutations;
  std::optional<CrossLogRecomputeOutput> output;
  std::optional<CoreError> failure;
};

// The mutations and summary of one log from its columns in kCrossLogOutputNames order, moved into the
// mutations; `ranked`: its ranking columns are written, not deleted. `ts`: the log's time rows as the
// kernel read them.
LogPlan plan_log(const ResidentSession& session, const std::string& id, CrossLogOutputs& columns, bool ranked,
                 std::string_view mode, std::span<const double> ts) {
  constexpr std::size_t kVmc = 0, kToturn = 1, kSailed = 2, kDtl = 3, kTtl = 4, kLeader = 5, kRank = 6;
  LogPlan plan;
  const std::optional<std::uint64_t> handle = log_handle_for_id(session, id);
  const ResidentLog* log = handle ? session.log_for_handle(*handle) : nullptr;
  if (log == nullptr) {
    plan.failure = boxed_core_error_owned("cross_log_source_missing", "Log " + id + " has no resident log");
    return plan;
  }
  CrossLogRecomputeOutput summary{*handle, id, {}, {}};
  std::vector<CoreSessionMutationRequest>& mutations = plan.mutations;
  const auto count = [&](std::size_t index, std::uint64_t finite) {
    const std::string key(kCrossLogOutputNames[index]);
    summary.output_keys.push_back(key);
    summary.finite_counts.push_back({key, finite});
    return key;
  };
  const auto set = [&](std::size_t index) {
    std::string key = count(index, finite_count(columns[index]));
    mutations.push_back(set_derived_column_request(*handle, std::move(key), std::move(columns[index])));
  };
  set(kToturn);
  set(kSailed);
  set(kVmc);
  if (ranked) {
    set(kDtl);
    if (mode == "race") set(kTtl);
    else append_delete_if_present(mutations, *log, *handle, ColumnKind::derived, "ttl");
    // The series counts the rows with a value as it reads them.
    for (const std::size_t index : {kLeader, kRank}) {
      const std::string key = count(index, 0);
      summary.finite_counts.back().count = append_change_series_mutation(mutations, *log, *handle, key, columns[index], ts);
    }
  } else {
    append_delete_if_present(mutations, *log, *handle, ColumnKind::derived, "dtl");
    append_delete_if_present(mutations, *log, *handle, ColumnKind::derived, "ttl");
    append_delete_if_present(mutations, *log, *handle, ColumnKind::subset, "leader");
    append_delete_if_present(mutations, *log, *handle, ColumnKind::subset, "rank");
  }
  plan.output = std::move(summary);
  return plan;
}

// The kernel's columns are moved into the mutations, never copied; the logs are planned in parts.
// `ts_rows`: each log's time rows as the kernel read them, by log id.
Result<Plan, CoreError> plan_outputs(const ResidentSession& session, crosslog::CrossLogColumnsResult& kernel,
                                     const CrossLogGroup& scope,
                                     const std::unordered_map<std::string_view, std::span<const double>>& ts_rows,
                                     Executor& executor) {
  Plan plan;
  constexpr std::size_t kRank = 6;
  // Each log's columns in kCrossLogOutputNames order.
  std::vector<CrossLogOutputs> decoded(kernel.outputs.size());
  for (std::size_t k = 0; k < kernel.outputs.size(); ++k) {
    for (std::size_t i = 0; i < kCrossLogOutputNames.size(); ++i) {
      for (std::size_t j = 0; j < crosslog::kOutputKeys.size(); ++j) {
        if (crosslog::kOutputKeys[j] == kCrossLogOutputNames[i]) decoded[k][i] = std::move(kernel.outputs[k].columns[j]);
      }
    }
  }
  const std::unordered_set<std::string_view> compared(scope.log_ids.begin(), scope.log_ids.end());
  const auto active = [&](std::string_view id) { return compared.contains(id); };
  for (std::size_t k = 0; k < decoded.size() && !plan.temporal_overlap; ++k) {
    plan.temporal_overlap = active(kernel.outputs[k].log_id) && any_finite(decoded[k][kRank]);
  }
  const bool ranked = !scope.log_ids.empty() && plan.temporal_overlap;
  std::vector<LogPlan> logs(decoded.size());
  run_items_in_parts(executor, decoded.size(), [&](std::size_t k) {
    const std::string& id = kernel.outputs[k].log_id;
    const auto ts = ts_rows.find(id);
    if (ts == ts_rows.end()) {
      logs[k].failure = boxed_core_error_owned("cross_log_source_missing", "Log " + id + " has no resident log");
      return;
    }
    logs[k] = plan_log(session, id, decoded[k], ranked && active(id), scope.mode, ts->second);
  });
  for (LogPlan& log : logs) {
    if (log.failure) return fail(std::move(*log.failure));
    std::move(log.mutations.begin(), log.mutations.end(), std::back_inserter(plan.mutations));
    plan.outputs.push_back(std::move(*log.output));
  }
  for (CrossLogOutputs& columns : decoded) {
    for (std::vector<float>& column : columns) {
      if (column.capacity() > 0) plan.room.push_back(std::move(column));
    }
  }
  return plan;
}

// The output memory earlier runs left, unless another copy of the session still holds it.
crosslog::CrossLogOutputRoom take_output_room(ResidentSession& session) {
  std::shared_ptr<crosslog::CrossLogOutputRoom> kept = std::move(session.cross_log_room);
  if (kept == nullptr || kept.use_count() != 1) return {};
  return std::move(*kept);
}

// The buffers of the kernel's columns the session holds now, which the commit replaces or deletes.
std::vector<TypedBuffer> committed_output_buffers(const ResidentSession& session) {
  std::vector<TypedBuffer> buffers;
  for (const ResidentLogPtr& log : session.logs) {
    for (const std::string_view key : kCrossLogOutputNames) {
      if (const ResidentColumn* column = find_column(*log, ColumnKind::derived, key); column && column->values) {
        buffers.push_back(column->values);
      }
    }
  }
  return buffers;
}

// The timing diagnostic with the kernel's profile added as "kernelProfile".
SessionDiagnostic timing_diagnostic(double total_ms, std::vector<CalculationTimingEntry> timings,
                                    const json::Value& profile) {
  SessionDiagnostic diagnostic = record_wind_operation_timing("recomputeCrossLog", total_ms, std::move(timings));
  auto parsed = json::parse(diagnostic.message);
  if (!parsed || !parsed->is_object()) return diagnostic;
  // Added to the parsed object and written back, so it sits among the other keys in their order.
  parsed->as_object().insert("kernelProfile", profile);
  diagnostic.message = json::to_compact(*parsed);
  return diagnostic;
}

}  // namespace

Result<BrightwakeCrossLogRecomputeResult, CoreError> recompute_cross_log(ResidentSession& session,
                                                                         std::string_view reason,
                                                                         bool detailed_profiling,
                                                                         Executor& executor) {
  const Clock::time_point started = Clock::now();
  const std::string trimmed(trim(reason));
  if (trimmed.empty()) {
    return fail(boxed_core_error("cross_log_reason", "Cross-log recompute reason must be non-empty"));
  }
  if (session.log_order.empty()) {
    return fail(boxed_core_error("cross_log_logs", "Cross-log recompute requires at least one resident log"));
  }
  std::vector<CalculationTimingEntry> timings;
  {
    std::vector<ValueColumnRequest> loads;
    for (const std::uint64_t handle : session.log_order) {
      for (const std::string_view key : kHydrationKeys) loads.push_back({handle, std::string(key), std::nullopt});
    }
    if (auto loaded = hydrate_value_columns(session, loads); !loaded) {
      return fail(boxed_core_error_owned("kf2_v4_hydration_failed", std::move(loaded).error()));
    }
  }
  const CrossLogGroup scope = crosslog_comparison_scope(session);
  // The kernel reads the resident columns where they lie; only rows not stored as plain f64 values
  // are copied, and held here until the run ends. The logs' entries are read in parts.
  crosslog::CrossLogRunInput input;
  std::vector<const ResidentLog*> logs;
  for (const std::uint64_t handle : session.log_order) {
    if (const ResidentLog* log = session.log_for_handle(handle)) logs.push_back(log);
  }
  std::vector<std::vector<ColumnRows>> held(logs.size());
  std::vector<std::uint64_t> read_bytes(logs.size(), 0);
  std::vector<std::optional<Result<crosslog::CrossLogEntry, SessionDiagnostic>>> entries(logs.size());
  // The time rows are checked once, here, and planned from again after the run.
  std::unordered_map<std::string_view, std::span<const double>> ts_rows;
  run_items_in_parts(executor, logs.size(), [&](std::size_t k) {
    held[k].reserve(4);
    entries[k] = resident_cross_log_entry(*logs[k], held[k], read_bytes[k]);
  });
  for (std::size_t k = 0; k < logs.size(); ++k) {
    input.open_log_ids.push_back(logs[k]->log_id);
    if (!*entries[k]) return fail(CoreError{std::move(*entries[k]).error()});
    ts_rows.emplace(logs[k]->log_id, held[k].front().span());
    input.input_bytes += read_bytes[k];
    input.entries.insert_or_assign(logs[k]->log_id, std::move(*entries[k]).value());
  }
  input.cross_log_open_log_ids = scope.log_ids;
  input.detailed_profiling = detailed_profiling;
  timings.push_back(new_calculation_timing_entry("crosslog_hydration_input_pack", {}, std::nullopt, 0,
                                                 since_ms(started), "exclusive"));

  Clock::time_point stage = Clock::now();
  const std::string key = recompute_cache_key(session);
  crosslog::CrossLogColumnsResult kernel = crosslog::compute_crosslog_columns(
      std::move(input), &session.cross_log_cache, key, executor, take_output_room(session));
  std::vector<std::string> output_keys(kTimingKeys.begin(), kTimingKeys.end());
  timings.push_back(new_calculation_timing_entry("crosslog_kernel", std::move(output_keys), std::nullopt, 0,
                                                 since_ms(stage), "inclusive"));
  const json::Value profile = json::record_to_value(crosslog::CrossLogKernelProfile::json_record(), &kernel.profile);
  record_kernel_phases(profile, detailed_profiling, kernel.profile.total_samples, timings);

  stage = Clock::now();
  auto plan = plan_outputs(session, kernel, scope, ts_rows, executor);
  held.clear();
  if (!plan) return plan.failure();
  timings.push_back(
      new_calculation_timing_entry("crosslog_output_decode_plan", {}, std::nullopt, 0, since_ms(stage), "exclusive"));

  stage = Clock::now();
  AtomicMutationBatchRequest batch;
  batch.contract_name = std::string(kAtomicBatchRequestContractName);
  batch.contract_version = kAtomicBatchRequestContractVersion;
  batch.transaction_id = "cross-log:" + cross_log_transaction_label(trimmed);
  batch.expected_model_revision = session.revisions.model_revision;
  batch.mutations = std::move(plan->mutations);
  std::vector<TypedBuffer> replaced = committed_output_buffers(session);
  auto committed = apply_atomic_mutation_batch(session, std::move(batch));
  if (!committed) return committed.failure();
  if (!committed->committed) {
    std::string message =
        committed->diagnostics.empty() ? std::string(kCrossLogRolledBack) : committed->diagnostics.front().message;
    return fail(boxed_core_error_owned("cross_log_atomic_rollback", std::move(message)));
  }
  // The replaced columns that nothing reads any more become the next run's output memory.
  for (TypedBuffer& buffer : replaced) {
    if (auto floats = take_unshared_floats(std::move(buffer))) plan->room.push_back(std::move(*floats));
  }
  session.cross_log_room = std::make_shared<crosslog::CrossLogOutputRoom>(std::move(plan->room));
  timings.push_back(
      new_calculation_timing_entry("crosslog_atomic_commit", {}, std::nullopt, 0, since_ms(stage), "exclusive"));

  BrightwakeCrossLogRecomputeResult result;
  result.mode = scope.mode;
  result.active_log_ids = scope.log_ids;
  result.temporal_overlap = plan->temporal_overlap;
  result.outputs = std::move(plan->outputs);
  result.mutation = std::move(committed).value();
  result.diagnostics.push_back(timing_diagnostic(since_ms(started), std::move(timings), profile));
  return result;
}

using json::field;

const json::RecordSpec& CrossLogFiniteCount::json_record() {
  using R = CrossLogFiniteCount;
  static const json::RecordSpec record_spec("CrossLogFiniteCount", {field("key", &R::key), field("count", &R::count)});
  return record_spec;
}

const json::RecordSpec& CrossLogRecomputeOutput::json_record() {
  using R = CrossLogRecomputeOutput;
  static const json::RecordSpec record_spec("CrossLogRecomputeOutput", {
                                                                     field("logHandle", &R::log_handle),
                                                                     field("logId", &R::log_id),
                                                                     field("outputKeys", &R::output_keys),
                                                                     field("finiteCounts", &R::finite_counts),
                                                                 });
  return record_spec;
}

const json::RecordSpec& BrightwakeCrossLogRecomputeResult::json_record() {
  using R = BrightwakeCrossLogRecomputeResult;
  static const json::RecordSpec record_spec("BrightwakeCrossLogRecomputeResult",
                                     {
                                         field("contractName", &R::contract_name),
                                         field("contractVersion", &R::contract_version),
                                         field("mode", &R::mode),
                                         field("activeLogIds", &R::active_log_ids),
                                         field("temporalOverlap", &R::temporal_overlap),
                                         field("outputs", &R::outputs),
                                         field("mutation", &R::mutation),
                                         field("diagnostics", &R::diagnostics),
                                     });
  return record_spec;
}

}  // namespace bw::core
