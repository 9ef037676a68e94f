// The selection at fleet scale: 60 logs of 108,000 rows with wind, legs and maneuvers, a selection
// of a time range, the upwind legs and the maneuver windows resolved cold and from the session's
// cache, and the analysis control intent that runs its selection step.
#include <benchmark/benchmark.h>

#include "brightwake/core/selection/analysis_control_intent.h"
#include "brightwake/core/selection/selection_resolution.h"
#include "brightwake/json/reader.h"
#include "fleet_logs.h"

namespace bw::bench {
namespace {

// Times the resolution of one selection over a prepared fleet, by a direct call and through the
// analysis control intent. Each benchmark builds the analysed session once outside its timed loop,
// and the request is derived from that session's logs and revision, so the setup intent has to be
// applied first. The cold runs empty the session's selection cache before every iteration, while
// the cached run fills it once and then insists on unchanged answers.
constexpr double kStartMs = 1.75e12;
constexpr double kHourMs = 3'600'000;

// Fills only the contract, reason and wind, and leaves every optional step unset, so a caller
// switches on just the steps it wants run.
AnalysisControlIntent intent_of(std::string reason) {
  AnalysisControlIntent i;
  i.contract_name = std::string(kAnalysisControlIntentContractName);
  i.contract_version = kAnalysisControlIntentContractVersion;
  i.reason = std::move(reason);
  i.wind_deg = kWindDeg;
  return i;
}

// The fleet with sequence numbers, its wind, legs and maneuvers committed by one intent.
ResidentSession analysed_fleet() {
  ResidentSession session = make_fleet(kLogs);
  for (std::uint64_t handle : session.log_order) {
    ResidentLog* log = session.mutable_log_for_handle(handle);
    std::vector<std::int32_t> seq(kRows);
    for (std::uint32_t i = 0; i < kRows; ++i) seq[i] = static_cast<std::int32_t>(i);
    log->columns.push_back(dense_column("seq", ColumnKind::core, std::move(seq)));
    // The column was appended straight to the vector, so the index is rebuilt to take it in before
    // the intent below works on the log.
    rebuild_column_index(*log);
    log->metadata.race_type = "ww/lw";
    log->metadata.race_number = 1;
    log->metadata.race_start_time = kStartMs;
  }
  AnalysisControlIntent setup = intent_of("bench:setup");
  setup.commit_wind = true;
  // Default options are enough here: engaging the optional is what asks for the leg step.
  setup.leg_calculation = AnalysisLegCalculationOptions{};
  // A refused setup comes back as a default-constructed session, not as an error.
  if (!apply_analysis_control_intent(session, setup)) return {};
  return session;
}

SelectionFilters upwind_maneuver_filters() {
  SelectionFilters f = default_selection_filters("");
  f.advanced = json::parse(R"({"legs":"upwind","maneuvers":"only"})").value();
  return f;
}

SelectionRequest selection_request(const ResidentSession& session) {
  SelectionRequest r;
  r.contract_name = std::string(kSelectionRequestContractName);
  r.contract_version = kSelectionRequestContractVersion;
  r.reason = "bench";
  r.wind_angle_deg = kWindDeg;
  // From 30 minutes to 150 minutes after the start, that is kStartMs + 1,800,000 to kStartMs +
  // 9,000,000 ms, so both ends of a three-hour log fall outside the range.
  r.time_range = {kStartMs + 0.5 * kHourMs, kStartMs + 2.5 * kHourMs, "bench"};
  r.filters = upwind_maneuver_filters();
  // Read from the session as it stands, so a request made before a change to the model would carry
  // an older revision.
  r.revisions.points_revision = session.revisions.model_revision;
  r.logs = build_selection_request_logs(session);
  // The ids come from the request's own logs, which keeps the two lists in agreement and opens the
  // whole fleet.
  for (const SelectionRequestLog& log : r.logs) r.open_log_ids.push_back(log.log_id);
  r.options.allow_filter_rebuild = true;
  r.options.intervals_only = true;
  return r;
}

void report(benchmark::State& state, const BrightwakeSelectionResult& result, std::size_t windows) {
  state.counters["selected_rows"] = static_cast<double>(result.selected_count);
  state.counters["maneuver_windows"] = static_cast<double>(windows);
  // Items are the rows of the whole fleet, 60 x 108,000 = 6,480,000 per iteration, not the rows
  // selected, so the rate does not move with the filters.
  state.SetItemsProcessed(state.iterations() * kRows * kLogs);
}

std::size_t window_count(const SelectionRequest& r) {
  std::size_t n = 0;
  for (const SelectionRequestLog& log : r.logs) n += log.maneuver_windows.size();
  return n;
}

void BM_SelectionColdFleet60x108k(benchmark::State& state) {
  ResidentSession session = analysed_fleet();
  const SelectionRequest request = selection_request(session);
  BrightwakeSelectionResult last;
  for (auto _ : state) {
    state.PauseTiming();
    // Reset while the clock is stopped, so that freeing the previous iteration's cache is not
    // measured either.
    session.selection_cache = SelectionCache{};
    state.ResumeTiming();
    auto result = resolve_selection(session, request);
    if (!result) {
      state.SkipWithError(result.error().front().message.c_str());
      return;
    }
    last = std::move(*result);
  }
  report(state, last, window_count(request));
}

void BM_SelectionCachedFleet60x108k(benchmark::State& state) {
  ResidentSession session = analysed_fleet();
  const SelectionRequest request = selection_request(session);
  // This untimed call fills the cache; the loop then repeats the same request on the same session.
  if (!resolve_selection(session, request)) state.SkipWithError("the first resolution failed");
  BrightwakeSelectionResult last;
  for (auto _ : state) {
    auto result = resolve_selection(session, request);
    // A result marked changed was resolved again, so it ends the run instead of passing as a
    // cached timing.
    if (!result || result->changed) {
      state.SkipWithError("not answered from the cache");
      return;
    }
    last = std::move(*result);
  }
  report(state, last, window_count(request));
}

void BM_AnalysisControlSelectionFleet60x108k(benchmark::State& state) {
  ResidentSession session = analysed_fleet();
  AnalysisControlIntent intent = intent_of("bench:selection");
  // The same two hours and filters as selection_request, but with no wind commit or leg
  // calculation, so the setup's work is not asked for again.
  intent.from_ts_ms = kStartMs + 0.5 * kHourMs;
  intent.to_ts_ms = kStartMs + 2.5 * kHourMs;
  intent.filters = upwind_maneuver_filters();
  BrightwakeSelectionResult last;
  for (auto _ : state) {
    state.PauseTiming();
    session.selection_cache = SelectionCache{};
    state.ResumeTiming();
    auto result = apply_analysis_control_intent(session, intent);
    if (!result) {
      state.SkipWithError(result.error().front().message.c_str());
      return;
    }
    last = std::move(result->selection);
  }
  // The request is built here only to count its maneuver windows, after the timing is over.
  report(state, last, window_count(selection_request(session)));
}

BENCHMARK(BM_SelectionColdFleet60x108k)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_SelectionCachedFleet60x108k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AnalysisControlSelectionFleet60x108k)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace
}  // namespace bw::bench
