// The XY window over the bench fleet (60 logs of 108,000 rows) and the compass window of one log.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "brightwake/core/windows/compass/compass_window.h"
#include "brightwake/core/windows/xy/xy_window.h"
#include "bench_pool.h"
#include "fleet_logs.h"

namespace {

using namespace bw::core;

// Speed against heel of the whole fleet at the page's cadence (2 Hz): one fleet grid, or dots; in
// order or on the pool.
void BM_XyWindowFleet(benchmark::State& state) {
  ResidentSession session = bw::bench::make_fleet(bw::bench::kLogs);
  XyWindowRequest request;
  request.contract_name = std::string(kXyWindowRequestContract);
  request.contract_version = kXyWindowRequestVersion;
  request.x_metric_key = "sog";
  request.y_metric_key = "heel";
  request.display_mode = state.range(0) == 0 ? "heatmap" : "dots";
  bw::Executor& executor = bw::bench::executor_of(state, 1);
  std::uint64_t used = 0;
  for (auto _ : state) {
    auto payload = build_xy_window_payload(session, request, executor);
    if (!payload || payload->series.size() != static_cast<std::size_t>(bw::bench::kLogs)) {
      state.SkipWithError("the XY did not draw every boat");
      break;
    }
    used = payload->render_cadence_used_points;
    benchmark::DoNotOptimize(payload->packed.data());
  }
  state.counters["usedPoints"] = static_cast<double>(used);
}
BENCHMARK(BM_XyWindowFleet)
    ->ArgNames({"dots", "pool"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// One boat's 3 h at 10 Hz with a true heading 2 degrees off its course, against a configured wind.
void BM_CompassWindowOneLog(benchmark::State& state) {
  ResidentSession session;
  auto log = std::make_shared<ResidentLog>(*bw::bench::sailing_log(0, session.handle_cursor));
  std::vector<float> heading(bw::bench::kRows);
  const auto& cog = std::get<std::vector<float>>(*find_column(*log, ColumnKind::value, "cog")->values);
  for (std::size_t i = 0; i < heading.size(); ++i) heading[i] = std::fmod(cog[i] + 2.0f, 360.0f);
  log->columns.push_back(bw::bench::dense_column("hdg_true", ColumnKind::value, std::move(heading)));
  rebuild_column_index(*log);
  commit_resident_log(session, std::move(log), session.handle_cursor + 1);
  CompassWindowRequest request;
  request.contract_name = std::string(kCompassWindowRequestContract);
  request.contract_version = kCompassWindowRequestVersion;
  request.log_id = "boat-0";
  request.wind_angle_deg = bw::bench::kWindDeg;
  std::uint64_t runs = 0;
  for (auto _ : state) {
    auto payload = build_compass_window_payload(session, request);
    if (!payload || payload->runs.empty()) {
      state.SkipWithError("the compass found no steady run");
      break;
    }
    runs = payload->run_count;
    benchmark::DoNotOptimize(payload->points.data());
  }
  state.counters["runs"] = static_cast<double>(runs);
}
BENCHMARK(BM_CompassWindowOneLog)->Unit(benchmark::kMillisecond);

}  // namespace
