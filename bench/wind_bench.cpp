// The wind subsystem at fleet scale: 60 logs of 108,000 rows (3 h at 10 Hz) sailing upwind and
// downwind legs in a wind from 220 degrees. The derived wind kernel on one log, the wind recompute of
// the whole fleet (time, and its peak memory against the columns it writes), the SWD estimate of the
// fleet and the SWD series of one log.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench_logs.h"
#include "brightwake/core/session/swd_sources.h"
#include "brightwake/core/session/wind_recompute.h"
#include "brightwake/core/swd/swd_series.h"
#include "fleet_logs.h"

namespace bw::bench {
namespace {

using namespace bw::core;

WindRecomputeRequest fleet_request(const ResidentSession& session) {
  WindRecomputeRequest r;
  r.contract_name = std::string(kWindRecomputeContractName);
  r.contract_version = kWindRecomputeContractVersion;
  // Every log of the session is named, so a recompute covers the whole fleet.
  r.log_handles = session.log_order;
  r.wind_deg = kWindDeg;
  return r;
}

std::vector<SelectionLogIntervals> whole_logs(const ResidentSession& session) {
  std::vector<SelectionLogIntervals> out;
  // One interval per log, from row 0 to its length: a log of 108,000 rows gives {0, 108000,
  // 108000}.
  for (const ResidentLogPtr& log : session.logs) out.push_back({log->log_id, {{0, log->length, log->length}}});
  return out;
}

void BM_WindKernel108k(benchmark::State& state) {
  const ResidentSession session = make_fleet(1);
  const ResidentLog& log = *session.logs.front();
  for (auto _ : state) {
    // The input is moved into the kernel, so each iteration has to fill a new one; the column
    // lookups are therefore part of the time.
    WindKernelInput input;
    input.rows = log.length;
    input.wind_deg = kWindDeg;
    input.up_ref_y = 0.0;
    // A column is found by kind and key together: time and position are core columns, while speed,
    // course and heel are value columns.
    input.ts = resident_source_column(find_column(log, ColumnKind::core, "ts"));
    input.x = resident_source_column(find_column(log, ColumnKind::core, "x"));
    input.y = resident_source_column(find_column(log, ColumnKind::core, "y"));
    input.sog = resident_source_column(find_column(log, ColumnKind::value, "sog"));
    input.cog = resident_source_column(find_column(log, ColumnKind::value, "cog"));
    input.heel = resident_source_column(find_column(log, ColumnKind::value, "heel"));
    auto result = compute_wind_columns(std::move(input));
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_RecomputeWindFleet60x108k(benchmark::State& state) {
  // One session serves all iterations, so from the second on the recompute meets the derived
  // columns that the one before it wrote.
  ResidentSession session = make_fleet(kLogs);
  for (auto _ : state) {
    auto result = recompute_wind(session, fleet_request(session));
    if (!result) state.SkipWithError("recompute failed");
    benchmark::DoNotOptimize(result);
  }
  // Items are rows, 60 * 108,000 = 6,480,000 for each recompute.
  state.SetItemsProcessed(state.iterations() * kRows * kLogs);
}

// Peak resident growth of a recompute that replaces the fleet's derived columns.
void BM_RecomputeWindFleetMemory(benchmark::State& state) {
  for (auto _ : state) {
    // The three callables build the session, recompute it and report success, and add up the bytes
    // of the derived columns that the growth is set against.
    report_recompute_growth(
        state, [] { return make_fleet(kLogs); },
        [](ResidentSession& session) { return recompute_wind(session, fleet_request(session)).ok(); },
        [](const ResidentSession& session) {
          std::uint64_t written = 0;
          for (const ResidentLogPtr& log : session.logs) {
            for (const ResidentColumn& c : log->columns) {
              // Counts every derived column the session holds, at four bytes a row: one column of
              // 108,000 rows is 432,000 bytes, or 25,920,000 over 60 logs.
              if (c.kind == ColumnKind::derived) written += c.row_count * sizeof(float);
            }
          }
          return written;
        });
  }
}

void BM_SwdEstimateFleet60x108k(benchmark::State& state) {
  ResidentSession session = make_fleet(kLogs);
  // The selection depends only on log ids and lengths, so it is made once, outside the timed loop.
  const auto selection = whole_logs(session);
  for (auto _ : state) {
    // The session keeps its cache between calls. Without this reset, later iterations could be
    // answered from it and the time would no longer be that of an estimate.
    session.swd_cache = SwdCache{};
    std::vector<CalculationTimingEntry> timings;
    auto result = estimate_swd_cached(session, selection, kWindDeg, timings);
    // A call can succeed and still carry no angle, so both are checked.
    if (!result || !result->swd_deg) state.SkipWithError("no estimate");
    benchmark::DoNotOptimize(result);
  }
}

void BM_SwdSeries3hAt10s(benchmark::State& state) {
  ResidentSession session = make_fleet(1);
  // The samples are gathered once, untimed; the loop measures only the building of the series from
  // them.
  auto sources = build_swd_sources(session, whole_logs(session));
  for (auto _ : state) {
    SwdSeries series = build_swd_series(sources->samples, kWindDeg, SwdSeriesSettings{300, 10, 20});
    // A run that keeps no window would give a time for an empty series, so it is reported as an
    // error.
    if (series.stats.kept == 0) state.SkipWithError("no window kept");
    benchmark::DoNotOptimize(series);
  }
}

BENCHMARK(BM_WindKernel108k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecomputeWindFleet60x108k)->Unit(benchmark::kMillisecond);
// The result here is the memory growth and not the time, so one iteration is enough.
BENCHMARK(BM_RecomputeWindFleetMemory)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SwdEstimateFleet60x108k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwdSeries3hAt10s)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bw::bench
