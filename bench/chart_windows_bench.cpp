// The graph and polar windows over the bench fleet: 60 logs of 108,000 rows with four metrics.
#include <benchmark/benchmark.h>

#include <string>

#include "brightwake/core/windows/graph/graph_inspection.h"
#include "brightwake/core/windows/graph/graph_window_payload.h"
#include "fleet_logs.h"

namespace {

using namespace bw::core;

const std::vector<std::string> kChartMetrics = {"sog", "cog", "heel", "x"};

// The whole fleet's four panes, thinned to the default budget.
void BM_GraphWindowFleet(benchmark::State& state) {
  ResidentSession session = bw::bench::make_fleet(bw::bench::kLogs);
  GraphWindowRequest request;
  request.contract_name = std::string(kGraphWindowRequestContract);
  request.contract_version = 1;
  request.metric_keys = kChartMetrics;
  std::uint64_t points = 0;
  for (auto _ : state) {
    auto payload = build_graph_window_payload(session, request);
    if (!payload || payload->source_point_count != 4ull * bw::bench::kLogs * bw::bench::kRows) {
      state.SkipWithError("the graph did not read every sample");
      break;
    }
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
  if (!build_graph_inspection_result(session, request)) {
    state.SkipWithError("the inspection failed");
    return;
  }
  double t = request.timestamps_ms[0];
  for (auto _ : state) {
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

}  // namespace
