// The selection result written from the session's selection cache.
#include "brightwake/core/selection/selection_result.h"

#include <algorithm>

#include "brightwake/foundation/text.h"

namespace bw::core {

using json::field;

namespace {

// Describes the selection result as JSON and fills it from the session's selection cache.
// selection_result_to_value gathers the cached intervals per log, counts the selected rows, copies
// the request's own values back and, for a changed selection, adds one effect asking for a
// refresh. It reads whatever the cache holds at that moment, so resolve_selection must commit
// before calling it. This constant is the type of that effect.
constexpr std::string_view kFilteredAverageRefresh = "needsFilteredAverageRefresh";
constexpr std::string_view kDefaultEffectReason = "selection_changed";

}  // namespace

// selection_result_to_value adds no diagnostics, so results it builds carry the list in its
// default state.
const json::RecordSpec& SelectionResultDiagnostic::json_record() {
  using R = SelectionResultDiagnostic;
  static const json::RecordSpec record_spec("SelectionDiagnostic", {
                                                                       field("level", &R::level),
                                                                       field("code", &R::code),
                                                                       field("message", &R::message),
                                                                       field("logId", &R::log_id),
                                                                   });
  return record_spec;
}

// log_ids is sorted and free of duplicates when built below, and reason is filled even if the
// request gave none.
const json::RecordSpec& SelectionEffect::json_record() {
  using R = SelectionEffect;
  static const json::RecordSpec record_spec("SelectionEffect", {
                                                                   field("type", &R::type),
                                                                   field("logIds", &R::log_ids),
                                                                   field("reason", &R::reason),
                                                               });
  return record_spec;
}

const json::RecordSpec& BrightwakeSelectionResult::json_record() {
  using R = BrightwakeSelectionResult;
  // logCount is the number of entries in intervalsByLog, not the number of logs in the request,
  // and selectedCount is the sum of the interval counts.
  static const json::RecordSpec record_spec(
      "BrightwakeSelectionResult", {
                                       field("contractName", &R::contract_name),
                                       field("contractVersion", &R::contract_version),
                                       field("changed", &R::changed),
                                       field("requestReason", &R::request_reason),
                                       field("windAngleDeg", &R::wind_angle_deg),
                                       field("timeRange", &R::time_range),
                                       field("revisions", &R::revisions),
                                       field("selectedKey", &R::selected_key),
                                       field("filterKey", &R::filter_key),
                                       field("selectedCount", &R::selected_count),
                                       field("logCount", &R::log_count),
                                       field("intervalsByLog", &R::intervals_by_log),
                                       field("overallRoundingCutPositions", &R::overall_rounding_cut_positions),
                                       field("diagnostics", &R::diagnostics),
                                       field("effects", &R::effects),
                                   });
  return record_spec;
}

// The two keys are taken by value and moved into the result, so the caller gives them up. The
// session is only read, which lets a cache hit and a fresh selection share this path.
BrightwakeSelectionResult selection_result_to_value(const ResidentSession& session, const SelectionRequest& request,
                                                    std::string selected_key, std::string filter_key, bool changed) {
  BrightwakeSelectionResult out;
  const SelectionCache& cache = session.selection_cache;
  for (const auto& [handle, intervals] : cache.intervals_by_log) {
    const ResidentLog* log = session.log_for_handle(handle);
    // Logs that selected no rows, and handles that no longer lead to a resident log, leave no
    // entry and add nothing to either count.
    if (intervals.empty() || log == nullptr) continue;
    out.intervals_by_log.push_back({log->log_id, intervals});
    // The sum saturates, so an excessive total stays at the maximum instead of wrapping to a small
    // number.
    for (const SelectionInterval& i : intervals) out.selected_count = saturating_add_u64(out.selected_count, i.count);
  }
  // The cache is keyed by handle, so sorting by log id makes the output order independent of how
  // handles were assigned.
  std::sort(out.intervals_by_log.begin(), out.intervals_by_log.end(),
            [](const SelectionLogIntervals& a, const SelectionLogIntervals& b) { return a.log_id < b.log_id; });
  out.log_count = out.intervals_by_log.size();
  out.changed = changed;
  out.request_reason = request.reason;
  out.wind_angle_deg = request.wind_angle_deg;
  out.time_range = request.time_range;
  out.revisions = request.revisions;
  out.selected_key = std::move(selected_key);
  out.filter_key = std::move(filter_key);
  out.overall_rounding_cut_positions = cache.rounding_cut_positions;
  // An unchanged selection carries no effect, which spares the caller a needless refresh.
  if (changed) {
    SelectionEffect effect;
    effect.type = std::string(kFilteredAverageRefresh);
    effect.log_ids = request.open_log_ids;
    // std::unique removes only neighbours, so the sort must come first: b, a, b becomes a, b, b
    // and then a, b.
    std::sort(effect.log_ids.begin(), effect.log_ids.end());
    effect.log_ids.erase(std::unique(effect.log_ids.begin(), effect.log_ids.end()), effect.log_ids.end());
    // The fallback applies to the effect alone; request_reason above keeps the empty text.
    effect.reason = request.reason.empty() ? std::string(kDefaultEffectReason) : request.reason;
    out.effects.push_back(std::move(effect));
  }
  return out;
}

}  // namespace bw::core
