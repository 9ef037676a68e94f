// Resolving a selection: check, keys, cache lookup, column loading, row filtering, interval
// assembly and commit.
#include "brightwake/core/selection/selection_resolution.h"

#include <array>

#include "brightwake/core/legs/shared_day_state.h"
#include "brightwake/core/selection/resolved_selection_log.h"
#include "brightwake/core/selection/selection_filter_key.h"
#include "brightwake/core/selection/selection_filter_settings.h"
#include "brightwake/core/selection/selection_rounding.h"
#include "brightwake/core/session/deferred_hydration.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Turns a selection request into row intervals per log and stores them in the session's selection
// cache. The request is checked, then keyed; a matching key answers straight from the cache.
// Otherwise the needed columns are loaded, the rows are filtered if the filters changed and a
// rebuild is permitted, and the intervals are assembled and committed with a new selection
// revision. The detached variant runs the same path and then puts the earlier selection back. This
// suffix ends each cache key, so time key "t" and filter key "f" give "t|f|intervals_only".
constexpr std::string_view kIntervalsOnlySuffix = "|intervals_only";

// The columns any filter step may read, loaded before the rows are filtered.
constexpr std::array<std::string_view, 25> kSelectionColumnKeys = {
    "ts",          "seq",          "x",           "y",
    "leg",         "trk_leg_num",  "trk_leg_num_unk", "sailgp_leg",
    "sailgp_leg_kind", "race",     "sailgp_race", "trk_race_num_unk",
    "trk_boat_race_status_unk",    "awa_sgp_deg", "twa_sgp_deg", "twd_sgp_deg",
    "sailgpmode",  "cog",          "atw",         "sog",
    "starboard",   "updistabs",    "maneuver",    "wind_cross",
    "tack_change"};

}  // namespace

std::vector<ValueColumnRequest> selection_hydration_list(const ResidentSession& session,
                                                         const SelectionRequest& request,
                                                         const SelectionFilterSettings& settings) {
  std::vector<ValueColumnRequest> out;
  // No duplicates are removed here: a filter on "sog" adds a second request for a column already
  // in the fixed list.
  const auto add = [&out](std::uint64_t handle, std::string_view key) {
    out.push_back(ValueColumnRequest{handle, std::string(key), std::nullopt});
  };
  const auto add_named = [&add](std::uint64_t handle, const std::string& key) {
    if (!trim(key).empty()) add(handle, key);
  };
  for (const SelectionRequestLog& entry : request.logs) {
    const std::optional<std::uint64_t> handle = log_handle_for_id(session, entry.log_id);
    // An entry whose log has no handle in the session is passed over, not reported as an error.
    if (!handle) continue;
    for (std::string_view key : kSelectionColumnKeys) add(*handle, key);
    add_named(*handle, entry.active_leg_key);
    add_named(*handle, entry.active_leg_kind_key);
    add_named(*handle, request.filters.polar.angle_source);
    add_named(*handle, request.filters.maneuver.dataset_key);
    for (const SelectionValueFilter& f : settings.value_filters) add(*handle, f.key);
  }
  return out;
}

// The returned items point at the entries of logs and at logs owned by the session, so neither may
// be destroyed or reallocated while they are in use. Entries without a resident log are dropped,
// so the output can be shorter than the input and must not be matched to it by index.
std::vector<ResolvedSelectionLog> resolve_selection_logs(const ResidentSession& session,
                                                         const std::vector<SelectionRequestLog>& logs) {
  const SharedDayLegState* shared = session.leg_cache.shared_day.get();
  // The projection counts only if it was built with shared-day legs; otherwise every resolved log
  // gets a null pointer.
  const SharedDayLegs* shared_day = shared != nullptr && shared->built_with_shared_day_legs ? &shared->projection : nullptr;
  std::vector<ResolvedSelectionLog> out;
  out.reserve(logs.size());
  for (const SelectionRequestLog& entry : logs) {
    const std::optional<std::uint64_t> handle = log_handle_for_id(session, entry.log_id);
    const ResidentLog* log = handle ? session.log_for_handle(*handle) : nullptr;
    if (log == nullptr) continue;
    out.push_back(ResolvedSelectionLog{&entry, log, *handle, shared_day});
  }
  return out;
}

Result<BrightwakeSelectionResult, CoreError> resolve_selection(ResidentSession& session, const SelectionRequest& request) {
  if (CoreError findings = check_selection_request(session, request); !findings.empty()) return fail(std::move(findings));
  const SelectionFilterSettings settings = parse_selection_filters(request.filters.advanced);
  const std::string log_digest = selection_log_inputs_digest(request, settings);
  std::string filter_key = selection_filter_key(request, settings, true, log_digest);
  // filter_key goes into the cache key and the result, while base_filter_key only decides whether
  // rows are filtered again. A request can thus miss the selection cache and still reuse the
  // filtered rows.
  const std::string base_filter_key = selection_filter_key(request, settings, false, log_digest);
  std::string selected_key = request.time_range.key + "|" + filter_key;
  std::string cache_key = selected_key + std::string(kIntervalsOnlySuffix);
  SelectionCache& cache = session.selection_cache;
  // On a hit nothing is loaded, the revision stays, and changed is false, so the result carries no
  // effect.
  if (cache_key == cache.selection_key) {
    return selection_result_to_value(session, request, std::move(selected_key), std::move(filter_key), false);
  }

  // Columns must be present before filtering and assembly read them. A failed load returns before
  // this function has changed the selection cache.
  if (Status loaded = hydrate_value_columns(session, selection_hydration_list(session, request, settings)); !loaded) {
    return fail(boxed_core_error_owned("kf2_v4_hydration_failed", std::move(loaded).error()));
  }
  // When this is skipped, the assembly below works from the row ranges already in the cache.
  if (request.options.allow_filter_rebuild && !request.options.skip_filter_refresh &&
      cache.base_filter_key != base_filter_key) {
    FilteredRows filtered = select_rows_by_filters(request, settings, resolve_selection_logs(session, request.logs));
    cache.base_filter_key = base_filter_key;
    cache.rounding_cut_positions = std::move(filtered.cut_positions);
    cache.row_ranges_by_log = std::move(filtered.rows);
  }
  const std::vector<ResolvedSelectionLog> logs = resolve_selection_logs(session, request.logs);
  SelectionIntervalsByLog intervals = assemble_selection_intervals(request, settings, logs, cache.row_ranges_by_log);

  // The commit starts only once the intervals exist, so the key is never set ahead of the data it
  // describes.
  cache.selection_key = std::move(cache_key);
  cache.intervals_by_log = std::move(intervals);
  cache.common_polar = settings.common_polar_enabled;
  // Cleared first, so that logs from the previous selection leave no leg keys behind.
  cache.active_leg_keys.clear();
  for (const ResolvedSelectionLog& l : logs) {
    cache.active_leg_keys[l.handle] = {l.request_log->active_leg_key, l.request_log->active_leg_kind_key};
  }
  bump_revision(session.revisions.selection_revision);
  // The cross-log timeline was aligned to the old selection.
  session.cross_log_cache.reset();
  return selection_result_to_value(session, request, std::move(selected_key), std::move(filter_key), true);
}

Result<BrightwakeSelectionResult, CoreError> resolve_selection_detached(ResidentSession& session,
                                                                        const SelectionRequest& request) {
  // Only the selection and its revision come back: loaded columns stay loaded, and a released
  // cross-log timeline stays released (the next recompute rebuilds it).
  SelectionCache saved = session.selection_cache;
  const std::uint64_t revision = session.revisions.selection_revision;
  auto result = resolve_selection(session, request);
  // Runs after failure as well as success. The result was already built from the temporary cache,
  // so it must not be assembled after this point.
  session.selection_cache = std::move(saved);
  session.revisions.selection_revision = revision;
  return result;
}

}  // namespace bw::core
