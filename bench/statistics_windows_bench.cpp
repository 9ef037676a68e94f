// The values window and the segments search over a fleet of 60 logs of 108,000 rows (3 hours at
// 10 Hz), columns resident.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/windows/values_segments/segments_search.h"
#include "brightwake/core/windows/values_segments/values_window.h"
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

}  // namespace
