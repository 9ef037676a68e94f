// The table window over a fleet of 60 race logs of 108,000 rows with legs (3 hours at 10 Hz): its
// payload, in order and on a pool, and its export document rendered from a built payload.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_pool.h"
#include "brightwake/core/windows/table/table_export_document.h"
#include "fleet_logs.h"

namespace {

using namespace bw::core;

// Aggregates, the synthetic race metrics and ranks, split by tack or not.
TableWindowRequest fleet_table_request(bool split) {
  TableWindowRequest r;
  r.contractName = "BrightwakeTableWindowRequest";
  r.contractVersion = 2;
  r.metricKeys = {"sog", "heel", "cog", "!Time", "!Dist", "!Mans", "!Progress", "vmg", "!NetRank", "!EndRank"};
  r.windDegrees = bw::bench::kWindDeg;
  r.portStarboardSplit = split;
  r.sortMetricKey = "sog";
  return r;
}

ResidentSession race_fleet() {
  ResidentSession session = bw::bench::make_fleet(bw::bench::kLogs);
  bw::bench::add_race_legs(session);
  return session;
}

void BM_TableWindowPayloadFleet(benchmark::State& state) {
  ResidentSession session = race_fleet();
  const TableWindowRequest request = fleet_table_request(state.range(0) != 0);
  bw::Executor& executor = bw::bench::executor_of(state, 1);
  for (auto _ : state) {
    auto payload = build_table_window_payload(session, request, executor);
    if (!payload) state.SkipWithError(payload.error().front().message.c_str());
    benchmark::DoNotOptimize(payload);
  }
}
// In order and on the application's blocking pool, as the command runs it.
BENCHMARK(BM_TableWindowPayloadFleet)
    ->ArgNames({"split", "pool"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

void BM_TableExportRenderFleet(benchmark::State& state) {
  ResidentSession session = race_fleet();
  TableExportDocumentRequest request;
  request.contract_name = "BrightwakeTableExportDocumentRequest";
  request.contract_version = 1;
  request.table_request = fleet_table_request(true);
  request.show_fleet_rank = true;
  request.color_best_worst = true;
  auto payload = build_table_window_payload(session, request.table_request);
  if (!payload) {
    state.SkipWithError(payload.error().front().message.c_str());
    return;
  }
  for (auto _ : state) {
    BrightwakeTableExportDocument doc = render_table_export(*payload, request);
    benchmark::DoNotOptimize(doc.csv.data());
  }
}
BENCHMARK(BM_TableExportRenderFleet)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
