// The values, segments, distribution and boxplot windows and the segments search over a fleet of 60 logs of 108,000 rows (3 hours at
// 10 Hz), columns resident.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/windows/boxplot/boxplot_window.h"
#include "brightwake/core/windows/distribution/distribution_window.h"
#include "brightwake/core/windows/values_segments/segments_search.h"
#include "brightwake/core/windows/values_segments/segments_window.h"
#include "brightwake/core/windows/values_segments/values_window.h"
#include "bench_pool.h"
#include "fleet_logs.h"

namespace {

using namespace bw::core;

void BM_ValuesWindowFleet(benchmark::State& state) {
  const ResidentSession session = bw::bench::make_fleet(bw::bench::kLogs);
  const ValuesWindowRequest request{"BrightwakeValuesWindowRequest", 3, "kn"};
  for (auto _ : state) {
    auto payload = build_values_window_payload(session, request);
    benchmark::DoNotOptimize(payload);
  }
}
BENCHMARK(BM_ValuesWindowFleet)->Unit(benchmark::kMillisecond)->UseRealTime();

// The page's usual request: sog, best of 0, 5, 10, 20, 30 and 60 s over each whole log.
void BM_SegmentsSearchFleet(benchmark::State& state) {
  const ResidentSession session = bw::bench::make_fleet(bw::bench::kLogs);
  const std::vector<std::uint64_t> durations = {0, 5000, 10000, 20000, 30000, 60000};
  for (auto _ : state) {
    for (const ResidentLogPtr& log : session.logs) {
      const ResidentColumn* ts = find_core_column(*log, "ts");
      const ResidentColumn* sog = resolve_value_column(*log, "sog", std::nullopt);
      const MetricRowSpan whole{0, log->length};
      for (const std::uint64_t d : durations) {
        benchmark::DoNotOptimize(find_best_segment(*ts, *sog, log->length, {&whole, 1}, d, "max", false));
      }
    }
  }
}
BENCHMARK(BM_SegmentsSearchFleet)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole segments window for the same request, rows sorted by the best single sample; the logs
// searched in order (arg 0) or on the pool (arg 1).
void BM_SegmentsWindowFleet(benchmark::State& state) {
  ResidentSession session = bw::bench::make_fleet(bw::bench::kLogs);
  SegmentsWindowRequest request;
  request.contract_name = "BrightwakeSegmentsWindowRequest";
  request.contract_version = 1;
  request.metric_key = "sog";
  request.mode = "max";
  request.duration_seconds = {0, 5, 10, 20, 30, 60};
  request.sort = {"duration", 0, "desc"};
  bw::Executor& executor = bw::bench::executor_of(state);
  for (auto _ : state) {
    auto payload = build_segments_window_payload(session, request, executor);
    if (!payload) state.SkipWithError("segments window refused");
    benchmark::DoNotOptimize(payload);
  }
}
BENCHMARK(BM_SegmentsWindowFleet)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

DistributionWindowRequest fleet_distribution_request() {
  DistributionWindowRequest request;
  request.contract_name = "BrightwakeDistributionWindowRequest";
  request.contract_version = 2;
  request.metric_key = "sog";
  return request;
}

// The distribution of sog over the fleet, samples read anew each time (arg 0) or kept from the
// request before (arg 1, a display setting changed); in order (second arg 0) or on the pool (1).
void BM_DistributionWindowFleet(benchmark::State& state) {
  ResidentSession session = bw::bench::make_fleet(bw::bench::kLogs);
  const DistributionWindowRequest request = fleet_distribution_request();
  const bool kept = state.range(0) == 1;
  bw::Executor& executor = bw::bench::executor_of(state, 1);
  if (kept && !build_distribution_window_payload(session, request, executor)) {
    state.SkipWithError("distribution window refused");
  }
  for (auto _ : state) {
    if (!kept) session.distribution_cache.reset();
    auto payload = build_distribution_window_payload(session, request, executor);
    if (!payload) state.SkipWithError("distribution window refused");
    benchmark::DoNotOptimize(payload);
  }
}
BENCHMARK(BM_DistributionWindowFleet)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

// The boxplot of sog (arg 1) or of sog, cog and heel (arg 3) over the fleet; in order (second arg
// 0) or on the pool (1).
void BM_BoxplotWindowFleet(benchmark::State& state) {
  ResidentSession session = bw::bench::make_fleet(bw::bench::kLogs);
  BoxplotWindowRequest request;
  request.contract_name = "BrightwakeBoxplotWindowRequest";
  request.contract_version = 1;
  request.metric_keys = {"sog", "cog", "heel"};
  request.metric_keys.resize(static_cast<std::size_t>(state.range(0)));
  bw::Executor& executor = bw::bench::executor_of(state, 1);
  for (auto _ : state) {
    auto payload = build_boxplot_window_payload(session, request, executor);
    if (!payload) state.SkipWithError("boxplot window refused");
    benchmark::DoNotOptimize(payload);
  }
}
BENCHMARK(BM_BoxplotWindowFleet)->ArgsProduct({{1, 3}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
