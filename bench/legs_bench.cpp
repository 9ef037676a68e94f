// Legs and offset marks at fleet scale: the leg calculation of 60 race logs of 108,000 rows with
// their wind columns resident (as after hydration), and the offset mark detection over that fleet.
#include <benchmark/benchmark.h>

#include "brightwake/core/legs/leg_calculation.h"
#include "brightwake/core/session/offset_detection_operation.h"
#include "brightwake/core/session/wind_recompute.h"
#include "fleet_logs.h"

namespace bw::bench {
namespace {

// The fleet as one race with its wind columns computed.
ResidentSession race_fleet() {
  // The session starts with the fleet's logs, and the loop then gives every log the same race
  // type, number and start time, which makes them one race.
  ResidentSession session = make_fleet(kLogs);
  for (std::uint64_t handle : session.log_order) {
    ResidentLog* log = session.mutable_log_for_handle(handle);
    log->metadata.race_type = "ww/lw";
    log->metadata.race_number = 1;
    log->metadata.race_start_time = 1.75e12;
  }
  // The wind columns are computed with the same kWindDeg that both benchmarks later put in their
  // requests. A different angle in one place would make columns and requests disagree.
  WindRecomputeRequest wind;
  wind.contract_name = std::string(kWindRecomputeContractName);
  wind.contract_version = kWindRecomputeContractVersion;
  wind.log_handles = session.log_order;
  wind.wind_deg = kWindDeg;
  // When the recompute fails the caller gets a default session instead of a fleet with missing
  // wind columns.
  if (!recompute_wind(session, wind)) return {};
  return session;
}

void BM_CalculateLegsFleet60x108k(benchmark::State& state) {
  // Building the fleet and its wind columns is done once, outside the timing, and each iteration
  // works on this same session.
  ResidentSession session = race_fleet();
  LegCalculationRequest request;
  request.contract_name = std::string(kLegCalculationRequestContractName);
  request.contract_version = kLegCalculationRequestContractVersion;
  request.reason = "bench";
  request.wind_deg = kWindDeg;
  for (auto _ : state) {
    auto result = calculate_legs(session, request);
    if (!result) state.SkipWithError(result.error().front().message.c_str());
    benchmark::DoNotOptimize(result);
  }
  // Items are log rows: 60 logs of 108,000 rows make 6,480,000 for each iteration.
  state.SetItemsProcessed(state.iterations() * kRows * kLogs);
}

void BM_DetectOffsetMarksFleet60x108k(benchmark::State& state) {
  ResidentSession session = race_fleet();
  OffsetDetectionRequest request;
  request.contract_name = std::string(kOffsetDetectionRequestContractName);
  request.contract_version = kOffsetDetectionRequestContractVersion;
  request.wind_deg = kWindDeg;
  request.window_ms = 120000;
  // One query per log, named by log_id and not by handle, so the handle is looked up first.
  for (std::uint64_t handle : session.log_order) request.queries.push_back({session.log_for_handle(handle)->log_id, "1", {}});
  // Lives outside the loop so that the count of the last iteration reaches the counter below. A
  // failed run sets it to 0.
  std::size_t episodes = 0;
  for (auto _ : state) {
    auto result = run_offset_detection(session, request);
    if (!result) state.SkipWithError(result.error().front().message.c_str());
    episodes = result ? result->episodes.size() : 0;
    benchmark::DoNotOptimize(result);
  }
  // Shows beside the time how much was found, so a faster run that detects fewer episodes can be
  // told from a real gain.
  state.counters["episodes"] = static_cast<double>(episodes);
  state.SetItemsProcessed(state.iterations() * kRows * kLogs);
}

// With the count fixed at 3 the fleet is built for one run, not again for each trial of an
// iteration count.
BENCHMARK(BM_CalculateLegsFleet60x108k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DetectOffsetMarksFleet60x108k)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace bw::bench
