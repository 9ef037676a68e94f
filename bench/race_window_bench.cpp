// The race window over a fleet of 60 race logs of 108,000 rows with legs and a saved race cut.
#include <benchmark/benchmark.h>

#include "bench_pool.h"
#include "brightwake/core/windows/race/race_window_payload.h"
#include "fleet_logs.h"

namespace bw::bench {
namespace {

ResidentSession race_fleet() {
  ResidentSession session = make_fleet(kLogs);
  add_race_legs(session);
  for (const std::uint64_t handle : session.log_order) {
    ResidentLog* log = session.mutable_log_for_handle(handle);
    const double start = *value_at(*find_column(*log, ColumnKind::core, "ts"), 0);
    log->metadata.team_name = log->log_id;
    log->metadata.race_start_time = start;
    log->metadata.race_lines.emplace();
    log->metadata.race_lines->race_start_time = start;
  }
  return session;
}

// The fleet's race window of vmg and sog in the fleet's wind.
RaceWindowRequest race_request() {
  RaceWindowRequest request;
  request.contract_name = "BrightwakeRaceWindowRequest";
  request.contract_version = 2;
  request.metric_keys = {"vmg", "sog"};
  request.wind_degrees = kWindDeg;
  return request;
}

void BM_RaceWindowFleet(benchmark::State& state) {
  ResidentSession session = race_fleet();
  const RaceWindowRequest request = race_request();
  for (auto _ : state) {
    auto payload = build_race_window_payload(session, request, executor_of(state));
    if (!payload || payload->sections.empty()) state.SkipWithError("no race window");
    benchmark::DoNotOptimize(payload);
  }
}
BENCHMARK(BM_RaceWindowFleet)->Apply(with_and_without_pool);

// Many metric keys: the fleet's two and keys no log holds, each a row of every section with a cell
// per boat; 1,600 keys come near the bound on the cells.
void BM_RaceWindowFleetMetricKeys(benchmark::State& state) {
  ResidentSession session = race_fleet();
  RaceWindowRequest request = race_request();
  for (std::size_t i = request.metric_keys.size(); i < static_cast<std::size_t>(state.range(0)); ++i) {
    request.metric_keys.push_back("k" + std::to_string(i));
  }
  std::size_t cells = 0;
  for (auto _ : state) {
    auto payload = build_race_window_payload(session, request, executor_of(state, 1));
    if (!payload || payload->sections.empty()) state.SkipWithError("no race window");
    cells = 0;
    for (const RaceWindowSection& section : payload->sections) {
      for (const RaceWindowRow& row : section.rows) cells += row.cells.size();
    }
    benchmark::DoNotOptimize(payload);
  }
  state.counters["cells"] = static_cast<double>(cells);
}
BENCHMARK(BM_RaceWindowFleetMetricKeys)
    ->ArgNames({"keys", "pool"})
    ->Args({24, 1})
    ->Args({1'000, 1})
    ->Args({1'600, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bw::bench
