// The start window over the bench fleet: 60 race logs of 108,000 rows with legs, positions and a
// start line laid square to the wind ahead of the boats, the gun a minute in, paths included.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "brightwake/core/numeric/geodesy.h"
#include "brightwake/core/session/lines/line_sets.h"
#include "brightwake/core/windows/start/start_window_payload.h"
#include "fleet_logs.h"

namespace {

using namespace bw::core;

constexpr double kStartLat = 43.3;  // where the bench fleet's local plane is laid
constexpr double kStartLon = 5.3;
// Every boat is on its first upwind leg, about 150 m upwind of its start.
constexpr double kGunMs = 1.75e12 + 60'000;

// Latitude and longitude from every log's local x and y.
void add_positions(ResidentSession& session) {
  const double m_lat = metres_per_degree_lat(kStartLat), m_lon = metres_per_degree_lon(kStartLat);
  for (const std::uint64_t handle : session.log_order) {
    ResidentLog* log = session.mutable_log_for_handle(handle);
    const ResidentColumn* x = find_column(*log, ColumnKind::core, "x");
    const ResidentColumn* y = find_column(*log, ColumnKind::core, "y");
    std::vector<double> lat(bw::bench::kRows), lon(bw::bench::kRows);
    for (std::uint32_t i = 0; i < bw::bench::kRows; ++i) {
      lat[i] = kStartLat + *value_at(*y, i) / m_lat;
      lon[i] = kStartLon + *value_at(*x, i) / m_lon;
    }
    log->columns.push_back(bw::bench::dense_column("lat", ColumnKind::core, std::move(lat)));
    log->columns.push_back(bw::bench::dense_column("lon", ColumnKind::core, std::move(lon)));
    rebuild_column_index(*log);
  }
}

LineSelectionEntry line_end(std::string id, std::string_view side, double metres_upwind, double metres_across) {
  const double w = bw::bench::kWindDeg * M_PI / 180;
  const double east = metres_upwind * std::sin(w) + metres_across * std::cos(w);
  const double north = metres_upwind * std::cos(w) - metres_across * std::sin(w);
  LineSelectionEntry e;
  e.observation_id = std::move(id);
  e.value.kind = std::string(kStartLineEnd);
  e.value.side = std::string(side);
  e.value.lat = kStartLat + north / metres_per_degree_lat(kStartLat);
  e.value.lon = kStartLon + east / metres_per_degree_lon(kStartLat);
  return e;
}

void BM_StartWindowFleet(benchmark::State& state) {
  ResidentSession session = bw::bench::make_fleet(bw::bench::kLogs);
  bw::bench::add_race_legs(session);
  add_positions(session);
  if (!load_log_line_sets(session)) {
    state.SkipWithError("the Lines context did not open");
    return;
  }
  // 400 m across the wind, the argument's metres upwind of the boats' common start: at 400 m each
  // boat crosses it about 100 s after the gun; at 5,000 m none ever does, and every log is searched
  // whole for a crossing.
  const auto upwind = static_cast<double>(state.range(0));
  LineSelection line = empty_line_selection();
  line.start_port = line_end("port", kPortSide, upwind, -200);
  line.start_starboard = line_end("stbd", kStarboardSide, upwind, 200);
  LineSelectionEntry gun;
  gun.observation_id = "gun";
  gun.value.kind = std::string(kStartSignal);
  gun.value.ts_ms = kGunMs;
  line.start_time = gun;
  session.lines.session_selection = line;

  StartWindowRequest request;
  request.contract_name = std::string(kStartWindowRequestContract);
  request.contract_version = 1;
  request.wind_angle_deg = bw::bench::kWindDeg;
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    auto payload = build_start_window_payload(session, request);
    if (!payload || payload->rows.size() != static_cast<std::size_t>(bw::bench::kLogs) || payload->status != "ready") {
      state.SkipWithError("the start window did not rank every boat");
      break;
    }
    bytes = payload->packed_byte_length;
    benchmark::DoNotOptimize(payload->packed.data());
  }
  state.counters["packedBytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_StartWindowFleet)->Arg(400)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
