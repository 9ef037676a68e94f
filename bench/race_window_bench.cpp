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

void BM_RaceWindowFleet(benchmark::State& state) {
  ResidentSession session = race_fleet();
  RaceWindowRequest request;
  request.contract_name = "BrightwakeRaceWindowRequest";
  request.contract_version = 2;
  request.metric_keys = {"vmg", "sog"};
  request.wind_degrees = kWindDeg;
  for (auto _ : state) {
    auto payload = build_race_window_payload(session, request, executor_of(state));
    if (!payload || payload->sections.empty()) state.SkipWithError("no race window");
    benchmark::DoNotOptimize(payload);
  }
}
BENCHMARK(BM_RaceWindowFleet)->Apply(with_and_without_pool);

}  // namespace
}  // namespace bw::bench
