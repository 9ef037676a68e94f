// VKX automatic race cut of a 3-hour session: ten boats at 10 Hz sailing 6 races on a start/finish
// line between a RaceSense pin and committee boat pinging once a second. With the argument "drift"
// set, the marks wander as a RaceSense unit's GPS reports them: a metre or two about their anchors.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "brightwake/core/race_cut/vkx_race_cut.h"

#include "fleet_logs.h"

namespace {

using namespace bw;
using namespace bw::core;

constexpr int kBoats = 10;
constexpr std::uint32_t kBoatRows = 108'000;  // 3 h at 10 Hz
constexpr double kSlotMs = 1'800'000;         // one race each half hour
constexpr double kGunInSlotMs = 120'000;
constexpr double kRaceMs = 1'500'000;
constexpr double kT0 = 1.7e12;

ResidentColumn vkx_bench_column(std::string key, std::vector<double> values) {
  return bench::column_of(std::move(key), ColumnKind::core, std::move(values));
}

// From the gun the boat sails north over the line and back south through it at the end of the race.
ResidentLogPtr vkx_bench_boat(int boat) {
  std::vector<double> ts(kBoatRows), lat(kBoatRows), lon(kBoatRows), inrace(kBoatRows);
  for (std::uint32_t i = 0; i < kBoatRows; ++i) {
    ts[i] = kT0 + 100.0 * i;
    const double p = (std::fmod(100.0 * i, kSlotMs) - kGunInSlotMs - 500.0 * boat) / kRaceMs;
    const bool racing = p >= 0 && p <= 1.02;
    lat[i] = racing ? 50.0 + 0.005 * std::sin(M_PI * std::min(p, 1.0)) - (p > 1 ? 0.0005 : 0) : 49.9995;
    lon[i] = -1.0 + 0.00005 * boat;
    inrace[i] = racing ? 1 : 0;
  }
  auto log = std::make_shared<ResidentLog>();
  log->handle = static_cast<std::uint64_t>(boat + 1);
  log->log_id = "boat" + std::to_string(boat);
  log->metadata.team_name = "Team " + std::to_string(boat);
  log->metadata.file_source = "Vakaros VKX";
  log->length = kBoatRows;
  log->columns.push_back(vkx_bench_column("ts", std::move(ts)));
  log->columns.push_back(vkx_bench_column("lat", std::move(lat)));
  log->columns.push_back(vkx_bench_column("lon", std::move(lon)));
  log->columns.push_back(vkx_bench_column("inrace", std::move(inrace)));
  rebuild_column_index(*log);
  return log;
}

// Each second the offset keeps most of the last one and takes a fresh step: about 1.5 m of wander
// on each axis, from a seed of the mark's own so that every run reads the same track.
ResidentLogPtr vkx_bench_mark(std::uint64_t handle, std::string team, double lon0, bool drift) {
  const std::size_t rows = kBoatRows / 10;
  std::vector<double> ts(rows), lat(rows, 50.0), lon(rows, lon0);
  std::mt19937_64 random(handle);
  const auto step_m = [&random] { return 0.6 * (static_cast<double>(random() >> 11) * 0x1p-53 * 2 - 1); };
  double north_m = 0, east_m = 0;
  for (std::size_t i = 0; i < rows; ++i) {
    ts[i] = kT0 + 1000.0 * static_cast<double>(i);
    if (!drift) continue;
    north_m = 0.97 * north_m + step_m();
    east_m = 0.97 * east_m + step_m();
    lat[i] += north_m / 111'250.0;
    lon[i] += east_m / 71'700.0;
  }
  auto log = std::make_shared<ResidentLog>();
  log->handle = handle;
  log->log_id = team;
  log->metadata.team_name = std::move(team);
  log->metadata.file_source = "RaceSense feed";
  log->length = rows;
  log->columns.push_back(vkx_bench_column("ts", std::move(ts)));
  log->columns.push_back(vkx_bench_column("lat", std::move(lat)));
  log->columns.push_back(vkx_bench_column("lon", std::move(lon)));
  rebuild_column_index(*log);
  return log;
}

void BM_VkxRaceCutPlan3h(benchmark::State& state) {
  ResidentSession session;
  for (int boat = 0; boat < kBoats; ++boat) commit_resident_log(session, vkx_bench_boat(boat), boat + 2);
  const bool drift = state.range(0) != 0;
  commit_resident_log(session, vkx_bench_mark(kBoats + 1, "PIN", -1.002, drift), kBoats + 2);
  commit_resident_log(session, vkx_bench_mark(kBoats + 2, "RC", -0.998, drift), kBoats + 3);
  VkxRaceCutPlanRequest request;
  request.contract_name = "BrightwakeVkxRaceCutPlanRequest";
  request.contract_version = 1;
  std::size_t cuts = 0;
  for (auto _ : state) {
    auto plan = plan_vkx_race_cut(session, request);
    if (!plan) {
      state.SkipWithError("plan refused");
      return;
    }
    cuts = plan->explicit_cuts.size();
    benchmark::DoNotOptimize(plan);
  }
  state.counters["cuts"] = static_cast<double>(cuts);
}
BENCHMARK(BM_VkxRaceCutPlan3h)->ArgName("drift")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same session with the gun packets a VKX import keeps, planned by the RaceSense WW/LW finder.
void BM_VkxRaceSensePlan3h(benchmark::State& state) {
  ResidentSession session;
  for (int boat = 0; boat < kBoats; ++boat) {
    ResidentLogPtr log = vkx_bench_boat(boat);
    json::Array guns;
    for (int race = 0; race < 6; ++race) {
      json::Object port, stbd, gun;
      port.insert("lat", json::Value(50.0));
      port.insert("lon", json::Value(-1.002));
      stbd.insert("lat", json::Value(50.0));
      stbd.insert("lon", json::Value(-0.998));
      gun.insert("startTime", json::Value(kT0 + race * kSlotMs + kGunInSlotMs));
      gun.insert("port", json::Value(std::move(port)));
      gun.insert("stbd", json::Value(std::move(stbd)));
      guns.push_back(json::Value(std::move(gun)));
    }
    json::Object events;
    events.insert("raceSense", json::Value(std::move(guns)));
    auto with_guns = std::make_shared<ResidentLog>(*log);
    with_guns->metadata.imported_start_events = json::Value(std::move(events));
    commit_resident_log(session, with_guns, boat + 2);
  }
  const bool drift = state.range(0) != 0;
  commit_resident_log(session, vkx_bench_mark(kBoats + 1, "PIN", -1.002, drift), kBoats + 2);
  commit_resident_log(session, vkx_bench_mark(kBoats + 2, "RC", -0.998, drift), kBoats + 3);
  VkxRaceCutPlanRequest request;
  request.contract_name = "BrightwakeVkxRaceCutPlanRequest";
  request.contract_version = 1;
  request.experimental = ExperimentalRaceCutOptions{};
  std::size_t supported = 0;
  for (auto _ : state) {
    auto plan = plan_vkx_race_cut(session, request);
    if (!plan) {
      state.SkipWithError("plan refused");
      return;
    }
    supported = 0;
    for (const ExperimentalRace& race : plan->experimental_plan->races) {
      for (const ExperimentalRaceBoat& boat : race.boats) supported += boat.status == "supported" ? 1 : 0;
    }
    benchmark::DoNotOptimize(plan);
  }
  state.counters["supported"] = static_cast<double>(supported);
}
BENCHMARK(BM_VkxRaceSensePlan3h)->ArgName("drift")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
