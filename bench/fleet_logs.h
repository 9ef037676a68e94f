// A fleet of 60 logs of 108,000 rows (3 h at 10 Hz) sailing upwind and downwind legs of 600 s in a
// wind from 220 degrees, resident in a session, for the benchmarks of the analyses.
#pragma once

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench_logs.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/windows/track/request/track_window_request.h"

namespace bw::bench {

using namespace bw::core;

inline constexpr std::uint32_t kRows = 108'000;
inline constexpr int kLogs = 60;
inline constexpr double kWindDeg = 220;

inline ResidentColumn dense_column(std::string key, ColumnKind kind, TypedColumn values) {
  ResidentColumn c;
  c.key = std::move(key);
  c.kind = kind;
  c.row_count = kRows;
  c.sample_count = kRows;
  c.values = make_typed_buffer(std::move(values));
  return c;
}

// Boards of 90 s, legs of 600 s, each boat starting a little later than the one before.
inline ResidentLogPtr sailing_log(int boat, std::uint64_t handle) {
  std::vector<double> ts(kRows), x(kRows), y(kRows);
  std::vector<float> sog(kRows), cog(kRows), heel(kRows);
  double px = 0, py = 0;
  for (std::uint32_t i = 0; i < kRows; ++i) {
    const double s = i / 10.0 + boat * 7.0;
    const bool upwind = static_cast<long>(s / 600) % 2 == 0;
    const double board = static_cast<long>(s / 90) % 2 == 0 ? 1 : -1;
    const double twa = board * (upwind ? 42.0 : 145.0);
    const double course = std::fmod(kWindDeg + twa + 360.0, 360.0);
    const double speed = (upwind ? 6.5 : 9.0) + 0.2 * std::sin(s / 7);
    px += speed * 0.05144 * std::sin(course * M_PI / 180);
    py += speed * 0.05144 * std::cos(course * M_PI / 180);
    ts[i] = 1.75e12 + 100.0 * i;
    x[i] = px;
    y[i] = py;
    sog[i] = static_cast<float>(speed);
    cog[i] = static_cast<float>(course);
    heel[i] = static_cast<float>(-board * 12);
  }
  auto log = std::make_shared<ResidentLog>();
  log->log_id = "boat-" + std::to_string(boat);
  log->resident_identity = "bench:" + log->log_id;
  log->handle = handle;
  log->length = kRows;
  log->columns.push_back(dense_column("ts", ColumnKind::core, std::move(ts)));
  log->columns.push_back(dense_column("x", ColumnKind::core, std::move(x)));
  log->columns.push_back(dense_column("y", ColumnKind::core, std::move(y)));
  log->columns.push_back(dense_column("sog", ColumnKind::value, std::move(sog)));
  log->columns.push_back(dense_column("cog", ColumnKind::value, std::move(cog)));
  log->columns.push_back(dense_column("heel", ColumnKind::value, std::move(heel)));
  rebuild_column_index(*log);
  return log;
}

inline ResidentSession make_fleet(int logs) {
  ResidentSession session;
  for (int b = 0; b < logs; ++b) {
    const std::uint64_t handle = session.handle_cursor;
    commit_resident_log(session, sailing_log(b, handle), handle + 1);
  }
  return session;
}

// The fleet as race logs with legs: upwind distance (derived), leg and leg kind (value columns) from
// each boat's own 600 s legs, upwind first.
inline void add_race_legs(ResidentSession& session) {
  const double up_x = std::sin(kWindDeg * M_PI / 180), up_y = std::cos(kWindDeg * M_PI / 180);
  for (int b = 0; b < static_cast<int>(session.log_order.size()); ++b) {
    ResidentLog* log = session.mutable_log_for_handle(session.log_order[b]);
    const ResidentColumn* x = find_column(*log, ColumnKind::core, "x");
    const ResidentColumn* y = find_column(*log, ColumnKind::core, "y");
    std::vector<float> upd(kRows), leg(kRows), kind(kRows);
    for (std::uint32_t i = 0; i < kRows; ++i) {
      upd[i] = static_cast<float>(up_x * *value_at(*x, i) + up_y * *value_at(*y, i));
      const long n = static_cast<long>((i / 10.0 + b * 7.0) / 600);
      leg[i] = static_cast<float>(n + 1);
      kind[i] = n % 2 == 0 ? 1.0f : -1.0f;
    }
    log->columns.push_back(dense_column("updistabs", ColumnKind::derived, std::move(upd)));
    log->columns.push_back(dense_column("leg", ColumnKind::value, std::move(leg)));
    log->columns.push_back(dense_column("leg_kind", ColumnKind::value, std::move(kind)));
    log->metadata.race_type = "fleet race";
    rebuild_column_index(*log);
  }
}

// A track window request over the whole fleet: an 1,600 x 1,000 view, speed shown and coloured,
// the wind angle of the fleet.
inline TrackWindowRequest fleet_track_request() {
  TrackWindowRequest request;
  request.contract_name = std::string(kTrackWindowRequestContract);
  request.contract_version = kTrackWindowRequestVersion;
  request.generation = 1;
  request.viewport = {1600, 1000, 2};
  request.value_metric_key = "sog";
  request.color_metric_key = "sog";
  request.wind_angle_deg = kWindDeg;
  return request;
}

// Peak resident growth of a recompute that replaces the columns a first recompute wrote, over the
// bytes `written` counts on the session afterwards (1.0: it holds nothing beyond the new columns
// besides the old ones it frees), as the counters of `state`.
template <class MakeSession, class Recompute, class WrittenBytes>
void report_recompute_growth(benchmark::State& state, MakeSession make, Recompute recompute, WrittenBytes written) {
  const auto measured = measure_in_child([&] {
    ResidentSession session = make();
    if (!recompute(session)) return std::array<double, 2>{-1, -1};
    malloc_trim(0);
    reset_peak_rss();
    const long before = status_kib("VmRSS");
    if (!recompute(session)) return std::array<double, 2>{-1, -1};
    const long peak = status_kib("VmHWM");
    return std::array<double, 2>{static_cast<double>(peak - before) * 1024.0, static_cast<double>(written(session))};
  });
  if (!measured) {
    state.SkipWithError("memory measurement failed");
    return;
  }
  state.counters["peak_growth_MiB"] = (*measured)[0] / 1048576.0;
  state.counters["new_columns_MiB"] = (*measured)[1] / 1048576.0;
  state.counters["growth_over_new"] = (*measured)[0] / (*measured)[1];
}

// A column of any length from plain values.
inline ResidentColumn column_of(std::string key, ColumnKind kind, std::vector<double> values) {
  ResidentColumn c;
  c.key = std::move(key);
  c.kind = kind;
  c.row_count = values.size();
  c.sample_count = values.size();
  c.values = make_typed_buffer(std::move(values));
  return c;
}

// Resident copies of one log that share its column buffers, as "log0", "log1" ...
inline ResidentSession session_of_copies(const ResidentLog& base, std::size_t logs) {
  ResidentSession session;
  for (std::size_t i = 0; i < logs; ++i) {
    auto log = std::make_shared<ResidentLog>(base);
    log->handle = session.handle_cursor;
    log->log_id = "log" + std::to_string(i);
    log->resident_identity = "session-1:resident-" + std::to_string(i + 1);
    commit_resident_log(session, std::move(log), session.handle_cursor + 1);
  }
  return session;
}

}  // namespace bw::bench
