// Maneuver detection throughput: the side-change and SailGP transition kernels over a 3-hour 10 Hz
// log, a recompute of a fleet of such logs (columns resident, as after hydration) and the maneuvers window.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "brightwake/core/maneuver/packed_columns.h"
#include "brightwake/core/maneuver/sailgp_transitions.h"
#include "brightwake/core/maneuver/side_change_candidates.h"
#include "brightwake/core/numeric/angles.h"
#include "brightwake/core/session/maneuver_detection/detection_pipeline.h"
#include "brightwake/core/windows/maneuvers/maneuvers_window_payload.h"
#include "brightwake/json/record.h"
#include "bench_pool.h"
#include "fleet_logs.h"

namespace {

using namespace bw::core;
namespace json = bw::json;

// 3 x 3600 s x 10 samples = 108,000. The generators below divide the row index by 10.0 to get
// seconds, so a new sample rate must be changed there too.
constexpr std::size_t kRows = 108'000;  // 3 hours at 10 Hz
constexpr double kWindDeg = 220.0;

// Parallel columns: entry i of each vector belongs to row i. synthetic_track appends to all eight
// in each step, which keeps their lengths equal.
struct Track {
  std::vector<double> ts, x, y, rotated_x, updistabs, atw, starboard, sog;
};

// Upwind legs with a tack every 90 s, downwind legs with a gybe every 90 s, legs of 600 s.
Track synthetic_track(std::size_t rows) {
  Track t;
  double x = 0, y = 0;
  for (std::size_t i = 0; i < rows; ++i) {
    const double s = static_cast<double>(i) / 10.0;
    // Legs and boards run on separate clocks. The leg changes at 600 s, which is 60 s into the
    // board that began at 540 s, so the turn between upwind and downwind does not fall on a tack
    // or gybe.
    const bool upwind = static_cast<long>(s / 600) % 2 == 0;
    const double board = static_cast<long>(s / 90) % 2 == 0 ? 1 : -1;
    // Ramps from 0 to 1 over the first 8 s of each board and then stays at 1, so a turn is spread
    // over many rows. Upwind the angle opens from 0 to 42 degrees, downwind it closes from 180 to
    // 145.
    const double k = std::min(1.0, std::fmod(s, 90.0) / 8.0);
    const double twa = board * (upwind ? 42.0 * k : 180.0 - 35.0 * k);
    const double course = kWindDeg + twa;
    const double speed = 3.0;
    // Equals the negated twa, wrapped by the helper. At s = 94 the board is -1 and k is 4/8, so
    // twa is -21, the course 199 and atw 21, which sets starboard to 1. An atw of exactly 0 gives
    // starboard 0.
    const double atw = normalize_crossing_angle(kWindDeg - course);
    const WindFramePoint w = rotate_into_wind(x, y, kWindDeg);
    t.ts.push_back(1.7e12 + s * 1000.0);
    t.x.push_back(x);
    t.y.push_back(y);
    t.rotated_x.push_back(w.x);
    t.updistabs.push_back(w.y);
    t.atw.push_back(atw);
    t.starboard.push_back(atw > 0 ? 1.0 : 0.0);
    t.sog.push_back(6.0);
    // Moves the boat after the row is stored, so row 0 lies at the origin. Each step is 3.0 x 0.1
    // = 0.3 long, with the course taken clockwise from the y axis, hence sine for x and cosine for
    // y.
    x += speed * 0.1 * std::sin(course * kDegToRad);
    y += speed * 0.1 * std::cos(course * kDegToRad);
  }
  return t;
}

// Each append adds a column's values to packed_bytes and returns the descriptor kept in columns,
// so the two must travel together in one request. The row count comes from ts and holds for the
// other columns too.
ManeuverPackedRequest side_change_request(const Track& t) {
  ManeuverPackedRequest r;
  r.row_count = t.ts.size();
  r.wind_deg = kWindDeg;
  r.columns.ts = append_float_column(r.packed_bytes, "ts", t.ts);
  r.columns.x = append_float_column(r.packed_bytes, "x", t.x);
  r.columns.y = append_float_column(r.packed_bytes, "y", t.y);
  r.columns.rotated_x = append_float_column(r.packed_bytes, "rotated_x", t.rotated_x);
  r.columns.atw = append_float_column(r.packed_bytes, "atw", t.atw);
  r.columns.starboard = append_float_column(r.packed_bytes, "starboard", t.starboard);
  return r;
}

void BM_SideChangeCandidates(benchmark::State& state) {
  const ManeuverPackedRequest request = side_change_request(synthetic_track(kRows));
  for (auto _ : state) {
    // The kernel takes its request by move, so every iteration needs a new one. The copy of the
    // packed bytes is made with the clock stopped.
    state.PauseTiming();
    ManeuverPackedRequest copy = request;
    state.ResumeTiming();
    auto r = compute_packed_side_change_candidates(std::move(copy));
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kRows));
}
BENCHMARK(BM_SideChangeCandidates)->Unit(benchmark::kMillisecond);

void BM_SailGpTransitions(benchmark::State& state) {
  std::vector<double> ts, mode, heel, rh;
  for (std::size_t i = 0; i < kRows; ++i) {
    const double s = static_cast<double>(i) / 10.0;
    const double phase = std::fmod(s, 120.0);  // H2, H1, F for 40 s each, every 2 minutes
    // Phase 0 to 40 s gives mode 1, 40 to 80 s mode 2 and the rest mode 3. The three hours hold 90
    // such cycles, 270 phases in all, and heel and ride height change on the same rows as the
    // mode.
    const double m = phase < 40 ? 1 : phase < 80 ? 2 : 3;
    ts.push_back(1.7e12 + s * 1000.0);
    mode.push_back(m);
    heel.push_back(m == 1 ? 2 : m == 2 ? 6 : 3);
    rh.push_back(m == 3 ? 1000 : 100);
  }
  SailGpTransitionPackedRequest request;
  request.row_count = kRows;
  request.columns.ts = append_float_column(request.packed_bytes, "ts", ts);
  request.columns.sailgpmode = append_float_column(request.packed_bytes, "sailgpmode", mode);
  request.columns.heel_windward = append_float_column(request.packed_bytes, "heel_windward", heel);
  request.columns.length_rh_lw_mm = append_float_column(request.packed_bytes, "length_rh_lw_mm", rh);
  for (auto _ : state) {
    state.PauseTiming();
    SailGpTransitionPackedRequest copy = request;
    state.ResumeTiming();
    auto r = compute_packed_sailgp_transitions(std::move(copy));
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kRows));
}
BENCHMARK(BM_SailGpTransitions)->Unit(benchmark::kMillisecond);

// A fleet of resident logs that share their column buffers, as copies of one log would.
ResidentSession fleet(std::size_t logs) {
  const Track t = synthetic_track(kRows);
  ResidentLog base;
  base.length = kRows;
  base.columns = {bw::bench::column_of("ts", ColumnKind::core, t.ts),
                  bw::bench::column_of("x", ColumnKind::core, t.x),
                  bw::bench::column_of("y", ColumnKind::core, t.y),
                  bw::bench::column_of("rotated_x", ColumnKind::derived, t.rotated_x),
                  bw::bench::column_of("updistabs", ColumnKind::derived, t.updistabs),
                  bw::bench::column_of("atw", ColumnKind::derived, t.atw),
                  bw::bench::column_of("starboard", ColumnKind::derived, t.starboard),
                  bw::bench::column_of("sog", ColumnKind::value, t.sog)};
  // Must follow the assignment of the columns, since the index is built from them, and precede the
  // copying, so that the copies start from an indexed log.
  rebuild_column_index(base);
  return bw::bench::session_of_copies(base, logs);
}

void BM_RecomputeManeuversFleet(benchmark::State& state) {
  const ResidentSession base = fleet(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    // The recompute works on the session it is given, so each iteration starts from a new copy of
    // the base and not from the results of the round before.
    ResidentSession session = base;
    ManeuverRecomputeRequest r;
    r.contract_name = "BrightwakeManeuverRecomputeRequest";
    r.contract_version = 1;
    r.reason = "bench";
    r.log_handles = session.log_order;
    r.wind_deg = kWindDeg;
    // This key and wind_key spell the angle out as text. If kWindDeg changes from 220.0, both
    // strings must change with it.
    r.dataset_key = "core:220.000:1";
    r.wind_key = "220.000";
    r.generation = 1;
    r.updated_at_ms = 0;
    // Read from this iteration's copy, so the expected revision is the one the session really has
    // when the recompute starts.
    r.expected_model_revision = session.revisions.model_revision;
    state.ResumeTiming();
    auto receipt = recompute_maneuvers_v1(session, r, bw::bench::executor_of(state, 1));
    if (!receipt) state.SkipWithError(receipt.error().front().message.c_str());
    benchmark::DoNotOptimize(receipt);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * static_cast<std::int64_t>(kRows));
}
// In order and on the application's pool, as the command runs it.
BENCHMARK(BM_RecomputeManeuversFleet)
    ->ArgNames({"logs", "pool"})
    ->Args({60, 0})
    ->Args({60, 1})
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// Tack events as detection stores them, `per_log` on each log, every other one checked.
json::Value tack_dataset(std::size_t per_log, double t0) {
  json::Array tacks;
  for (std::size_t i = 0; i < per_log; ++i) {
    // One event every 45 s. With 200 events the last lies at 8,955 s, still inside the 10,800 s of
    // the log.
    const double ts = t0 + 45000.0 * static_cast<double>(i);
    json::Object values;
    for (const char* key : {"updistm", "lossm", "benchmarkvmg", "maneuvervmg", "prevmg", "postvmg", "heelMax"}) {
      // Metric values repeat every 17 events, running from 1.0 up to 6.92.
      values.insert(key, json::Value(1.0 + static_cast<double>(i % 17) * 0.37));
    }
    json::Object e;
    e.insert("type", json::Value("tack"));
    e.insert("eventTs", json::Value(ts));
    // 45 s at 10 Hz is 450 rows, which keeps index and time in step: event 2 lies at t0 + 90,000
    // ms and row 900. Change this factor together with the spacing above.
    e.insert("sourceIndex", json::Value(static_cast<std::uint64_t>(i * 450)));
    e.insert("fromTack", json::Value(i % 2 == 0 ? "P" : "S"));
    e.insert("toTack", json::Value(i % 2 == 0 ? "S" : "P"));
    e.insert("label", json::Value("Tack"));
    e.insert("entrySpeed", json::Value(6.5));
    // Just five different speeds, 4.0 to 4.4. The window benchmark sorts by minSpeed, so its 2,000
    // events fall into groups of 400 equal keys, and the order within a group rests on something
    // else.
    e.insert("minSpeed", json::Value(4.0 + static_cast<double>(i % 5) * 0.1));
    e.insert("values", json::Value(std::move(values)));
    tacks.emplace_back(std::move(e));
  }
  json::Object by_type;
  by_type.insert("tack", json::Value(std::move(tacks)));
  json::Object dataset;
  dataset.insert("eventsByType", json::Value(std::move(by_type)));
  return json::Value(std::move(dataset));
}

// 2,000 maneuvers over 10 logs, built and written as the host answers them.
void BM_ManeuversWindow(benchmark::State& state) {
  ResidentSession session = fleet(10);
  ManeuversWindowRequest r;
  r.contract_name = "BrightwakeManeuversWindowRequest";
  r.contract_version = 1;
  r.allowed_type_ids = {"tack", "gybe"};
  r.sort_key = "minSpeed";
  for (std::size_t i = 0; i < session.log_order.size(); ++i) {
    ResidentLog* log = session.mutable_log_for_handle(session.log_order[i]);
    log->maneuver_data = std::make_shared<const json::Value>(tack_dataset(200, 1.7e12));
    // Steps by 2, which selects 100 events per log and 1,000 over the ten logs.
    for (std::size_t k = 0; k < 200; k += 2) {
      // The id is the log id, a bar and the event time in whole milliseconds, such as
      // "|1700000090000" for k = 2. The start and spacing must match tack_dataset, or the ids name
      // no event. Without the integer cast, to_string would add decimals.
      r.selected_event_ids.push_back(log->log_id + "|" +
                                     std::to_string(static_cast<std::int64_t>(1.7e12 + 45000.0 * k)));
    }
  }
  for (auto _ : state) {
    auto payload = build_maneuvers_window_payload(session, r);
    if (!payload) state.SkipWithError(payload.error().front().message.c_str());
    // Writing the JSON text is part of the measured time, because the answer is the text and not
    // the payload object.
    std::string text = json::write_contract_compact(*payload);
    benchmark::DoNotOptimize(text);
  }
  // 2000 is 10 logs x 200 events, so it must follow the fleet size and the count given to
  // tack_dataset.
  state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_ManeuversWindow)->Unit(benchmark::kMillisecond);

}  // namespace
