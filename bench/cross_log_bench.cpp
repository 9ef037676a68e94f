// The cross-log comparison at fleet scale: 60 race logs of 108,000 rows with legs. The resident
// recompute (time, and its peak memory against the columns it writes) and the detached run on the
// same fleet packed as the page would; the timed runs in order and on the application's pool. Also
// a request of 30,000 one-sample logs, whose work follows the samples, not the boats times the grid.
#include <benchmark/benchmark.h>

#include "brightwake/core/cross_log/cross_log_kernel.h"
#include "brightwake/core/session/cross_log_detached.h"
#include "brightwake/core/session/cross_log_pack.h"
#include "brightwake/core/session/cross_log_recompute.h"
#include "brightwake/json/reader.h"
#include "bench_pool.h"
#include "fleet_logs.h"

namespace bw::bench {
namespace {

using namespace bw::core;

ResidentSession race_fleet() {
  ResidentSession session = make_fleet(kLogs);
  add_race_legs(session);
  return session;
}

// The recompute as a user repeats it: the session has run it twice, so each run replaces the columns
// the one before wrote and writes over those of the one before that.
void BM_RecomputeCrossLogFleet60x108k(benchmark::State& state) {
  ResidentSession session = race_fleet();
  for (const std::string_view reason : {"first", "second"}) {
    if (!recompute_cross_log(session, reason, false, executor_of(state))) {
      state.SkipWithError("recompute failed");
      return;
    }
  }
  for (auto _ : state) {
    auto result = recompute_cross_log(session, "bench", false, executor_of(state));
    if (!result || !result->temporal_overlap) {
      state.SkipWithError("recompute failed");
      break;
    }
    // The recompute's own stage times, to locate where a run goes.
    auto timing = json::parse(result->diagnostics.at(0).message);
    if (!timing || !timing->is_object() || timing->find("stages") == nullptr) continue;
    for (const json::Value& stage : timing->find("stages")->as_array()) {
      const json::Value* name = stage.find("stage");
      double ms = 0;
      if (name == nullptr || !name->is_string() || !stage.find("durationMs")->to_double(ms)) continue;
      for (const std::string_view counted : {"crosslog_hydration_input_pack", "crosslog_kernel",
                                             "crosslog_output_decode_plan", "crosslog_atomic_commit"}) {
        if (name->as_string() == counted) state.counters[std::string(counted.substr(9)) + "_ms"] = ms;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kRows * kLogs);
}

// Peak resident growth of a recompute that replaces the fleet's cross-log columns, over the bytes
// of the columns it writes.
void BM_RecomputeCrossLogFleetMemory(benchmark::State& state) {
  for (auto _ : state) {
    report_recompute_growth(
        state, race_fleet, [](ResidentSession& session) { return recompute_cross_log(session, "bench", false).ok(); },
        [](const ResidentSession& session) {
          std::uint64_t written = 0;
          for (const ResidentLogPtr& log : session.logs) {
            for (const ResidentColumn& c : log->columns) {
              if (c.kind == ColumnKind::derived && c.key != "updistabs") written += c.row_count * sizeof(float);
              // A change series: a float value, an i32 row and an f64 time per change.
              if (c.kind == ColumnKind::subset) written += c.sample_count * (sizeof(float) + 4 + 8);
            }
          }
          return written;
        });
  }
}

// The page's request for the whole fleet, matching the session.
CrossLogDetachedRequest detached_request(const ResidentSession& session) {
  CrossLogDetachedRequest r;
  r.contract_name = std::string(kCrossLogDetachedRequestContract);
  r.contract_version = 1;
  r.expected_revisions = session.revisions;
  for (const std::uint64_t handle : session.log_order) {
    const ResidentLog& log = *session.log_for_handle(handle);
    r.expected_log_identities[log.log_id] = log.resident_identity;
    r.expected_log_revisions[log.log_id] = log.revisions;
    r.request.open_log_ids.push_back(log.log_id);
    r.request.entries.push_back(*pack_current_leg_entry(log, r.request.packed_bytes));
  }
  return r;
}

void BM_DetachedCrossLogFleet60x108k(benchmark::State& state) {
  ResidentSession session = race_fleet();
  const CrossLogDetachedRequest request = detached_request(session);
  for (auto _ : state) {
    state.PauseTiming();
    CrossLogDetachedRequest copy = request;
    state.ResumeTiming();
    auto result = run_crosslog_detached(session, std::move(copy), executor_of(state));
    if (!result || !result->profile.has_temporal_overlap) {
      state.SkipWithError("detached run failed");
      break;
    }
    // The kernel's own phase times, to locate where a run goes.
    const crosslog::CrossLogKernelProfile& p = result->profile;
    state.counters["core_ms"] = p.core_ms;
    state.counters["current_leg_ms"] = p.current_leg_ms + p.fleet_leg_lengths_ms + p.output_init_ms;
    state.counters["series_grid_ms"] = p.sample_cache_ms + p.driver_select_ms;
    state.counters["loop_ms"] = p.driver_loop_ms;
    state.counters["ttl_ms"] = p.ttl_sort_ms + p.ttl_fill_ms;
    state.counters["pack_ms"] = p.output_pack_ms;
    state.PauseTiming();
    result = decltype(result)(BrightwakeCrossLogDetachedResult{});
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows * kLogs);
}

// 30,000 logs of one sample each, 10 ms apart: the grid is as long as the fleet is large, and each
// boat has a state only at its own sample. As race logs on a leg, each finishes at its sample and is
// held there to the end of the grid.
crosslog::CrossLogRunInput one_sample_entries(bool race) {
  constexpr int kEntries = 30'000;
  crosslog::CrossLogRunInput fleet;
  for (int k = 0; k < kEntries; ++k) {
    crosslog::CrossLogEntry e;
    e.log_id = "e" + std::to_string(k);
    e.row_count = 1;
    e.ts = crosslog::DoubleColumn{1.75e12 + 10.0 * k};
    e.x = crosslog::DoubleColumn{1.0 * k};
    e.y = crosslog::DoubleColumn{0.0};
    e.updistabs = crosslog::WideningColumn{1.0 * (k % 97)};
    if (race) {
      e.is_race_log = true;
      e.leg_series = crosslog::StepSeries{{0}, {1.0}};
      e.leg_kind_series = crosslog::StepSeries{{0}, {1.0}};
    }
    fleet.open_log_ids.push_back(e.log_id);
    fleet.entries.emplace(e.log_id, std::move(e));
  }
  return fleet;
}

void run_one_sample_entries(benchmark::State& state, const crosslog::CrossLogRunInput& fleet) {
  for (auto _ : state) {
    state.PauseTiming();
    crosslog::CrossLogRunInput input = fleet;
    state.ResumeTiming();
    const crosslog::CrossLogColumnsResult result =
        crosslog::compute_crosslog_columns(std::move(input), nullptr, "", executor_of(state));
    state.counters["gap_skips"] = result.profile.temporal_gap_skips;
    state.counters["held"] = result.profile.terminal_held_samples;
  }
}

void BM_CrossLogOneSampleEntries30k(benchmark::State& state) { run_one_sample_entries(state, one_sample_entries(false)); }

void BM_CrossLogOneSampleRaceEntries30k(benchmark::State& state) {
  run_one_sample_entries(state, one_sample_entries(true));
}

}  // namespace

BENCHMARK(BM_CrossLogOneSampleEntries30k)->Apply(with_and_without_pool);
BENCHMARK(BM_CrossLogOneSampleRaceEntries30k)->Apply(with_and_without_pool);
BENCHMARK(BM_RecomputeCrossLogFleet60x108k)->Apply(with_and_without_pool);
BENCHMARK(BM_RecomputeCrossLogFleetMemory)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_DetachedCrossLogFleet60x108k)->Apply(with_and_without_pool);

}  // namespace bw::bench
