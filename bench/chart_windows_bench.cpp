// The graph and polar windows over the bench fleet: 60 logs of 108,000 rows with four metrics.
#include <benchmark/benchmark.h>

#include <string>

#include "brightwake/core/windows/graph/graph_inspection.h"
#include "brightwake/core/windows/graph/graph_window_payload.h"
#include "brightwake/core/windows/polar/polar_window_payload.h"
#include "bench_pool.h"
#include "fleet_logs.h"

namespace {

using namespace bw::core;

// BM_GraphWindowFleet checks for four times the fleet's rows, so adding or dropping a key here
// means changing the factor 4 there too.
const std::vector<std::string> kChartMetrics = {"sog", "cog", "heel", "x"};

// The whole fleet's four panes, thinned to the default budget.
void BM_GraphWindowFleet(benchmark::State& state) {
  // The fleet is built before the loop, so its cost stays out of the measured time.
  ResidentSession session = bw::bench::make_fleet(bw::bench::kLogs);
  GraphWindowRequest request;
  request.contract_name = std::string(kGraphWindowRequestContract);
  request.contract_version = 1;
  request.metric_keys = kChartMetrics;
  std::uint64_t points = 0;
  for (auto _ : state) {
    auto payload = build_graph_window_payload(session, request);
    // With four metrics, 60 logs and 108,000 rows the payload has to report 25,920,000 source
    // points. A smaller count would mean that the time covers less work than the name promises.
    if (!payload || payload->source_point_count != 4ull * bw::bench::kLogs * bw::bench::kRows) {
      state.SkipWithError("the graph did not read every sample");
      break;
    }
    // The payload ends with its iteration, so the count is carried out for the counter, which
    // shows the last run.
    points = payload->output_point_count;
    benchmark::DoNotOptimize(payload->packed.data());
  }
  state.counters["packedPoints"] = static_cast<double>(points);
}
BENCHMARK(BM_GraphWindowFleet)->Unit(benchmark::kMillisecond);

// One moment across the 60 boats, the prepared data kept from the first call as a hover reuses it.
void BM_GraphInspectMoment(benchmark::State& state) {
  ResidentSession session = bw::bench::make_fleet(bw::bench::kLogs);
  GraphInspectionRequest request;
  request.contract_name = std::string(kGraphInspectionRequestContract);
  request.contract_version = 1;
  request.metric_keys = kChartMetrics;
  request.speed_unit = "kn";
  request.bearing_reference = "true";
  request.timestamps_ms = {1.75e12 + 3.6e6};
  // This untimed call fills the prepared data. Without it the first iteration would pay for the
  // preparation and distort a figure given in microseconds.
  if (!build_graph_inspection_result(session, request)) {
    state.SkipWithError("the inspection failed");
    return;
  }
  double t = request.timestamps_ms[0];
  for (auto _ : state) {
    // Each iteration asks for a new moment, so an answer kept for the previous timestamp cannot
    // serve it. The first timed request lies 137 ms after the prepared one, the tenth 1,370 ms.
    t += 137.0;
    request.timestamps_ms[0] = t;
    auto result = build_graph_inspection_result(session, request);
    if (!result || result->timestamps[0].logs.size() != static_cast<std::size_t>(bw::bench::kLogs)) {
      state.SkipWithError("the inspection did not cover every boat");
      break;
    }
    benchmark::DoNotOptimize(result->timestamps.data());
  }
}
BENCHMARK(BM_GraphInspectMoment)->Unit(benchmark::kMicrosecond);

// The fleet's polar with density grids, at the page's render cadence (2 Hz) and at every row, in
// order or on the pool.
void BM_PolarWindowFleet(benchmark::State& state) {
  ResidentSession session = bw::bench::make_fleet(bw::bench::kLogs);
  PolarWindowRequest request;
  request.contract_name = std::string(kPolarWindowRequestContract);
  request.contract_version = 2;
  request.wind_angle_deg = bw::bench::kWindDeg;
  // The indexes passed to range follow the order of ArgNames below: 0 selects the display mode, 1
  // the cadence and 2 the executor.
  request.display_mode = state.range(0) == 0 ? "heatmap" : "boat_heatmap";
  request.render_cadence_hz = static_cast<double>(state.range(1));
  bw::Executor& executor = bw::bench::executor_of(state, 2);
  std::uint64_t samples = 0;
  for (auto _ : state) {
    auto payload = build_polar_window_payload(session, request, executor);
    if (!payload || payload->series.size() != static_cast<std::size_t>(bw::bench::kLogs)) {
      state.SkipWithError("the polar did not draw every boat");
      break;
    }
    samples = payload->heatmap->sample_count;
    benchmark::DoNotOptimize(payload->packed.data());
  }
  state.counters["splatted"] = static_cast<double>(samples);
}
// The full-rate runs, cadence 0, are registered for the fleet heatmap only. Wall time is the
// measure that shows a gain from the pool, while the process CPU time includes the work its
// threads do.
BENCHMARK(BM_PolarWindowFleet)
    ->ArgNames({"boatGrids", "cadenceHz", "pool"})
    ->Args({0, 2, 0})
    ->Args({0, 2, 1})
    ->Args({1, 2, 0})
    ->Args({1, 2, 1})
    ->Args({0, 0, 0})
    ->Args({0, 0, 1})
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
