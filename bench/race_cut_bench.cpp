// Race cut of a 3-hour 10 Hz log holding 6 races: planning each race's cut over the resident log, and
// slicing the saved log into 6 new saved logs (read and decoded once, each race encoded once).
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "app/kf2/cache/cache_dir.h"
#include "app/kf2/cache/entries.h"
#include "app/kf2/cache/race_cut_entries.h"
#include "brightwake/core/kf2/columnar_decode.h"
#include "brightwake/core/race_cut/race_cut_plan.h"
#include "brightwake/core/race_cut/race_cut_slice.h"

#include "bench_logs.h"
#include "fleet_logs.h"

namespace {

using namespace bw;
using namespace bw::core;

constexpr int kRaces = 6;
constexpr double kRaceMs = 1'800'000;  // each half hour of the log is one race
constexpr double kT0 = 1.7e12;         // the first sample of bench::make_bench_log
// Each race sails north from 50.00 N through a finish line at 50.01 N, then back south.
const RaceCutLine kFinish{{50.01, -1.01}, {50.01, -0.99}};

ResidentSession race_day() {
  std::vector<double> ts(bench::kRows), lat(bench::kRows), lon(bench::kRows, -1.0);
  for (std::uint32_t i = 0; i < bench::kRows; ++i) {
    ts[i] = kT0 + 100.0 * i;
    const double phase = std::fmod(100.0 * i, kRaceMs) / kRaceMs;
    lat[i] = 50.0 + 0.015 * std::sin(phase * M_PI);
  }
  auto log = std::make_shared<ResidentLog>();
  log->log_id = "day";
  log->handle = 1;
  log->length = bench::kRows;
  log->columns.push_back(bench::column_of("ts", ColumnKind::core, std::move(ts)));
  log->columns.push_back(bench::column_of("lat", ColumnKind::core, std::move(lat)));
  log->columns.push_back(bench::column_of("lon", ColumnKind::core, std::move(lon)));
  rebuild_column_index(*log);
  ResidentSession session;
  commit_resident_log(session, std::move(log), 2);
  return session;
}

RaceCutPlanRequest plan_of_race(int race) {
  RaceCutPlanRequest r;
  r.contract_name = "BrightwakeRaceCutPlanRequest";
  r.contract_version = 1;
  r.slider_start_ts = kT0 + race * kRaceMs + 120'000;
  r.slider_end_ts = kT0 + race * kRaceMs + kRaceMs / 3;
  r.finish_method = "finish_line";
  r.line_mode = "next";
  r.line_direction = "any";
  r.finish_line = kFinish;
  return r;
}

void BM_RaceCutPlan6Races(benchmark::State& state) {
  ResidentSession session = race_day();
  for (auto _ : state) {
    for (int race = 0; race < kRaces; ++race) {
      auto plan = plan_race_cut(session, plan_of_race(race));
      if (!plan || plan->per_log.size() != 1) state.SkipWithError("plan failed");
      benchmark::DoNotOptimize(plan);
    }
  }
}
BENCHMARK(BM_RaceCutPlan6Races)->Unit(benchmark::kMillisecond);

std::vector<RaceCutSliceRequest> six_slices() {
  std::vector<RaceCutSliceRequest> slices;
  for (int race = 0; race < kRaces; ++race) {
    RaceCutSliceRequest r;
    r.contract_name = "BrightwakeRaceCutSliceRequest";
    r.contract_version = 1;
    r.from_ts_ms = kT0 + race * kRaceMs;
    r.to_ts_ms = kT0 + race * kRaceMs + kRaceMs / 2;
    r.metadata.title = "Race " + std::to_string(race + 1);
    slices.push_back(std::move(r));
  }
  return slices;
}

// The core's share: one decode of the saved log, six slices each encoded to a new saved log.
void BM_RaceCutSlice6Races(benchmark::State& state) {
  const Bytes file = bench::write_bench_log(bench::kRows, 30);
  const std::vector<RaceCutSliceRequest> slices = six_slices();
  for (auto _ : state) {
    auto source = decode_kf2_columnar(file, std::nullopt);
    if (!source) state.SkipWithError("decode failed");
    for (const RaceCutSliceRequest& slice : slices) {
      auto cut = slice_decoded_race_cut(*source, slice);
      if (!cut) state.SkipWithError("slice failed");
      benchmark::DoNotOptimize(cut);
    }
  }
}
BENCHMARK(BM_RaceCutSlice6Races)->Unit(benchmark::kMillisecond);

// The same through the cache folder: the entry read once and six new entries written atomically.
void BM_RaceCutSlice6RacesToCache(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / "brightwake_bench_race_cut";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  if (!app::write_kf2_cache_entry_bytes(dir, "day.kf2", bench::write_bench_log(bench::kRows, 30))) {
    state.SkipWithError("source write failed");
  }
  std::vector<app::RaceCutEntry> races;
  for (RaceCutSliceRequest& slice : six_slices()) {
    races.push_back({"race-" + std::to_string(races.size() + 1) + ".kf2", std::move(slice)});
  }
  for (auto _ : state) {
    auto written = app::write_race_cut_entries(dir, "day.kf2", races);
    if (!written) state.SkipWithError("cut failed");
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_RaceCutSlice6RacesToCache)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
