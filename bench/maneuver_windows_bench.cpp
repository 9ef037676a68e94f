// The maneuver graph and track payloads over a fleet of 2,000 tacks: ten 3-hour 10 Hz logs with a
// tack every 54 s and four metric columns, columns resident (as after hydration).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "brightwake/core/windows/maneuver_visuals/maneuver_graph_payload.h"
#include "brightwake/core/windows/maneuver_visuals/maneuver_track_payload.h"
#include "brightwake/core/session/resident_session.h"
#include "bench_logs.h"
#include "fleet_logs.h"

namespace {

using namespace bw::core;

constexpr std::size_t kRows = 108'000;  // 3 hours at 10 Hz
constexpr std::size_t kLogs = 10;
constexpr std::size_t kTacksPerLog = 200;
constexpr double kTackEverySeconds = 53.0;
constexpr double kStartMs = 1.7e12;

// Zig-zag upwind: the board changes every 53 s, 3 m/s at 45 degrees off a north wind.
ResidentLog tacking_log() {
  std::vector<double> ts(kRows), x(kRows), y(kRows), sog(kRows), vmg(kRows), heel(kRows), pitch(kRows);
  double px = 0, py = 0;
  for (std::size_t i = 0; i < kRows; ++i) {
    const double s = static_cast<double>(i) / 10.0;
    const double board = static_cast<long>(s / kTackEverySeconds) % 2 == 0 ? 1 : -1;
    ts[i] = kStartMs + s * 1000.0;
    x[i] = px;
    y[i] = py;
    sog[i] = 6 + std::sin(s / 7);
    vmg[i] = 4 + std::cos(s / 5);
    heel[i] = board * 12;
    pitch[i] = std::sin(s);
    px += 0.3 * board * std::sqrt(0.5);
    py += 0.3 * std::sqrt(0.5);
  }
  ResidentLog log;
  log.length = kRows;
  log.columns = {bw::bench::column_of("ts", ColumnKind::core, std::move(ts)),      bw::bench::column_of("x", ColumnKind::core, std::move(x)),
                 bw::bench::column_of("y", ColumnKind::core, std::move(y)),        bw::bench::column_of("sog", ColumnKind::value, std::move(sog)),
                 bw::bench::column_of("vmg", ColumnKind::value, std::move(vmg)),   bw::bench::column_of("heel", ColumnKind::value, std::move(heel)),
                 bw::bench::column_of("pitch", ColumnKind::value, std::move(pitch))};
  rebuild_column_index(log);
  bw::json::Array tacks;
  for (std::size_t k = 1; k <= kTacksPerLog; ++k) {
    const double t = kStartMs + static_cast<double>(k) * kTackEverySeconds * 1000.0;
    const bool to_port = k % 2 == 1;
    tacks.push_back(bw::json::make_object({{"type", bw::json::Value("tack")},
                                           {"eventTs", bw::json::Value(t)},
                                           {"sourceIndex", bw::json::Value(static_cast<std::uint64_t>(k * 530))},
                                           {"fromTack", bw::json::Value(to_port ? "S" : "P")},
                                           {"toTack", bw::json::Value(to_port ? "P" : "S")}}));
  }
  log.maneuver_data = std::make_shared<const bw::json::Value>(bw::json::make_object(
      {{"eventsByType", bw::json::make_object({{"tack", bw::json::Value(std::move(tacks))}})},
       {"typeSpecs", bw::json::make_object({})}}));
  return log;
}

ResidentSession fleet() {
  return bw::bench::session_of_copies(tacking_log(), kLogs);
}

// The tack panes of both windows with four metrics.
ManeuverGraphWindowRequest graph_request() {
  ManeuverGraphWindowRequest graph;
  graph.contract_name = std::string(kManeuverGraphWindowRequestName);
  graph.contract_version = 1;
  graph.active_type = "tack";
  graph.metric_entries = {"sog", "vmg", "heel", "pitch"};
  return graph;
}

ManeuverTrackWindowRequest track_request() {
  ManeuverTrackWindowRequest track;
  track.contract_name = std::string(kManeuverTrackWindowRequestName);
  track.contract_version = 1;
  track.active_type = "tack";
  return track;
}

// Both windows in turn, as the page asks for them: the graph collects the events, the track reuses them.
void BM_ManeuverWindowsFleet(benchmark::State& state) {
  ResidentSession session = fleet();
  const ManeuverGraphWindowRequest graph = graph_request();
  const ManeuverTrackWindowRequest track = track_request();
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    bump_revision(session.revisions.maneuver_revision);  // a fresh event set every round
    auto g = validate_maneuver_graph_request(session, graph);
    auto t = validate_maneuver_track_request(session, track);
    if (!g || !t || g->maneuver_count != kLogs * kTacksPerLog || t->maneuver_count != kLogs * kTacksPerLog) {
      state.SkipWithError("the windows did not draw every maneuver");
      break;
    }
    bytes = g->packed.size() + t->packed.size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["packedBytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ManeuverWindowsFleet)->Unit(benchmark::kMillisecond);

// Each window alone, its event set taken from the cache slot.
template <bool Graph>
void BM_ManeuverWindowAlone(benchmark::State& state) {
  ResidentSession session = fleet();
  const ManeuverGraphWindowRequest graph = graph_request();
  const ManeuverTrackWindowRequest track = track_request();
  for (auto _ : state) {
    if constexpr (Graph) benchmark::DoNotOptimize(validate_maneuver_graph_request(session, graph));
    else benchmark::DoNotOptimize(validate_maneuver_track_request(session, track));
  }
}
BENCHMARK(BM_ManeuverWindowAlone<true>)->Name("BM_ManeuverGraphWindow")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManeuverWindowAlone<false>)->Name("BM_ManeuverTrackWindow")->Unit(benchmark::kMillisecond);

// Peak resident growth while both windows are built, over the bytes of the two payloads they answer
// (the resident columns are already in place; 1.0 would be the payloads and nothing else).
void BM_ManeuverWindowsMemory(benchmark::State& state) {
  for (auto _ : state) {
    const auto measured = bw::bench::measure_in_child([] {
      ResidentSession session = fleet();
      const ManeuverGraphWindowRequest graph = graph_request();
      const ManeuverTrackWindowRequest track = track_request();
      malloc_trim(0);
      bw::bench::reset_peak_rss();
      const long before = bw::bench::status_kib("VmRSS");
      auto g = validate_maneuver_graph_request(session, graph);
      auto t = validate_maneuver_track_request(session, track);
      const long peak = bw::bench::status_kib("VmHWM");
      if (!g || !t) return std::array<double, 2>{-1, -1};
      return std::array<double, 2>{static_cast<double>(peak - before) * 1024.0,
                                   static_cast<double>(g->packed.size() + t->packed.size())};
    });
    if (!measured || (*measured)[1] <= 0) {
      state.SkipWithError("memory measurement failed");
      return;
    }
    state.counters["peak_growth_MiB"] = (*measured)[0] / 1048576.0;
    state.counters["payload_MiB"] = (*measured)[1] / 1048576.0;
    state.counters["growth_over_payload"] = (*measured)[0] / (*measured)[1];
  }
}
BENCHMARK(BM_ManeuverWindowsMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
