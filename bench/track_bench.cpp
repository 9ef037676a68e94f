// The track window at fleet scale: packing and simplifying 60 logs of 108,000 rows into the track
// store (and again after a mutation that leaves the tracks alone), their geometry in the wind
// frame, the payload fresh, after a view change and for 15 to 60 boats, and the scene source.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cmath>

#include "brightwake/core/windows/track/colours/track_percentile_scale.h"
#include "brightwake/core/windows/track/geometry/track_store.h"
#include "brightwake/core/windows/track/payload/track_window_payload.h"
#include "brightwake/host/session/track_window_operations.h"
#include "brightwake/json/record.h"
#include "bench_pool.h"
#include "fleet_logs.h"

namespace bw::bench {
namespace {

void BM_TrackPrepareSourcesFleet60x108k(benchmark::State& state) {
  ResidentSession session = make_fleet(kLogs);
  std::uint64_t heap = 0;
  for (auto _ : state) {
    ResidentTrackMemory memory;
    auto refreshed = refresh_track_prepared_source(memory, session);
    if (!refreshed) state.SkipWithError(refreshed.error().front().message.c_str());
    heap = memory.store.registered ? memory.store.registered->heap_bytes() : 0;
    benchmark::DoNotOptimize(memory);
  }
  state.counters["bytes_per_level0_point"] = static_cast<double>(heap) / (static_cast<double>(kRows) * kLogs);
  state.SetItemsProcessed(state.iterations() * kRows * kLogs);
}

// A value column of one boat written between two payloads: the key changes, every log is reused.
void BM_TrackPrepareAgainAfterUnrelatedMutation(benchmark::State& state) {
  ResidentSession session = make_fleet(kLogs);
  ResidentTrackMemory memory;
  if (!refresh_track_prepared_source(memory, session)) state.SkipWithError("first registration failed");
  const Bytes* first = memory.store.registered->logs.front().bytes.get();
  for (auto _ : state) {
    state.PauseTiming();
    ResidentLog* log = session.mutable_log_for_handle(session.log_order.front());
    ResidentColumn& heel = log->columns[log->column_index.at({ColumnKind::value, "heel"})];
    store_hydrated_buffers(heel, make_typed_buffer(std::vector<float>(kRows, 3.0f)), nullptr, nullptr);
    bump_revision(log->revisions.derived_revision);
    bump_revision(session.revisions.value_revision);
    state.ResumeTiming();
    auto refreshed = refresh_track_prepared_source(memory, session);
    if (!refreshed || refreshed.value() != TrackSourceRefresh::registered) state.SkipWithError("not registered again");
  }
  if (memory.store.registered->logs.front().bytes.get() != first) state.SkipWithError("a log was packed again");
}

// The host's work for one payload after the source is registered: the session context (built again
// when a part it reads changed), the payload, its text and the envelope its columns are written
// into. The reply is let go of at once, as when it is sent, so the next one writes over it.
std::size_t payload_once(host::ResidentSlot& slot, const TrackWindowRequest& request, Executor& executor) {
  auto envelope = host::prepare_track_window_payload_packed(slot, json::write_contract_compact(request), executor);
  return envelope ? (*envelope)->size() : 0;
}

struct PreparedFleet {
  explicit PreparedFleet(int logs = kLogs) : slot(host::ResidentSessionRecord{make_fleet(logs), {}, {}}) {}
  host::ResidentSlot slot;
  bool ok = refresh_track_prepared_source(slot->track, slot->session).ok();
};

// Every log's tracks and colours built and every column written: the tracks a payload keeps for
// the next one are dropped before each. A first payload, untimed, prepares the geometry and the
// envelope's pages, which would otherwise fall into the first timed one (of 20 or so), as they fall
// to the first payload after a registration or a turn of the wind (timed apart).
void BM_TrackWindowPayloadFleet60x108k(benchmark::State& state) {
  PreparedFleet fleet;
  if (!fleet.ok) state.SkipWithError("registration failed");
  const TrackWindowRequest request = fleet_track_request();
  payload_once(fleet.slot, request, executor_of(state));
  std::size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fleet.slot->track.store.built_logs.reset();
    fleet.slot->track.payload_written = {};
    state.ResumeTiming();
    bytes = payload_once(fleet.slot, request, executor_of(state));
    if (bytes == 0) state.SkipWithError("no payload");
  }
  state.counters["payload_MiB"] = static_cast<double>(bytes) / 1048576.0;
}

// The same payload in order for fleets of 15 to 60 boats: its time grows with the fleet's rows. A
// first payload, untimed, prepares the geometry and the envelope's pages, so that every timed one,
// even a repetition's only one, is a payload of the same kind.
void BM_TrackWindowPayloadFleetSize(benchmark::State& state) {
  PreparedFleet fleet(static_cast<int>(state.range(0)));
  if (!fleet.ok) state.SkipWithError("registration failed");
  const TrackWindowRequest request = fleet_track_request();
  payload_once(fleet.slot, request, sequential_executor());
  for (auto _ : state) {
    state.PauseTiming();
    fleet.slot->track.store.built_logs.reset();
    fleet.slot->track.payload_written = {};
    state.ResumeTiming();
    if (payload_once(fleet.slot, request, sequential_executor()) == 0) state.SkipWithError("no payload");
  }
  state.SetItemsProcessed(state.iterations() * kRows * state.range(0));
}

// The prepared geometry of the fleet afresh, as after a registration or a turn of the wind angle:
// every level of every log turned into the wind frame and packed into the geometry's byte list.
void BM_TrackGeometryPrepareFleet60x108k(benchmark::State& state) {
  PreparedFleet fleet;
  if (!fleet.ok) state.SkipWithError("registration failed");
  TrackGeometryRequest request;
  request.wind_angle_deg = kWindDeg;
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fleet.slot->track.store.geometry.reset();
    fleet.slot->track.store.built_logs.reset();
    state.ResumeTiming();
    const auto geometry = prepare_track_geometry(fleet.slot->track.store, request, executor_of(state));
    if (const auto* prepared = std::get_if<TrackGeometryAnswer>(&geometry)) {
      bytes = prepared->geometry->record.packed_byte_length;
    } else {
      state.SkipWithError("no geometry");
    }
  }
  state.counters["packed_MiB"] = static_cast<double>(bytes) / 1048576.0;
}

// The page pans and recolours: each payload asks for another view or colour metric.
void BM_TrackWindowPayloadAfterViewChange(benchmark::State& state) {
  PreparedFleet fleet;
  if (!fleet.ok) state.SkipWithError("registration failed");
  TrackWindowRequest request = fleet_track_request();
  payload_once(fleet.slot, request, executor_of(state));
  request.view_state.mode = "manual";
  std::uint64_t turn = 0;
  for (auto _ : state) {
    ++turn;
    request.generation = turn;
    request.view_state.center_x_m = 100.0 * static_cast<double>(turn % 7);
    request.view_state.zoom = 1.0 + static_cast<double>(turn % 5);
    request.color_metric_key = turn % 2 == 0 ? "sog" : "heel";
    if (payload_once(fleet.slot, request, executor_of(state)) == 0) state.SkipWithError("no payload");
  }
}

// Peak resident growth of one payload (context, record, text and envelope) over the envelope's size,
// in order: a forked child has none of the pool's threads. Arg geometry:1 prepares the tracks'
// geometry first, as the time benchmarks run; geometry:0 counts its cache as well, as the first
// payload after a registration builds it.
void BM_TrackWindowPayloadPeakGrowth(benchmark::State& state) {
  const bool geometry_prepared = state.range(0) != 0;
  for (auto _ : state) {
    const auto measured = measure_in_child([&] {
      PreparedFleet fleet;
      const TrackWindowRequest request = fleet_track_request();
      if (geometry_prepared) {
        TrackGeometryRequest geometry;
        geometry.generation = request.generation;
        geometry.wind_angle_deg = request.wind_angle_deg;
        prepare_track_geometry(fleet.slot->track.store, geometry);
      }
      malloc_trim(0);
      reset_peak_rss();
      const long before = status_kib("VmRSS");
      const std::size_t bytes = payload_once(fleet.slot, request, sequential_executor());
      const long peak = status_kib("VmHWM");
      return std::array<double, 2>{static_cast<double>(peak - before) * 1024.0, static_cast<double>(bytes)};
    });
    if (!measured) {
      state.SkipWithError("memory measurement failed");
      return;
    }
    state.counters["peak_growth_MiB"] = (*measured)[0] / 1048576.0;
    state.counters["payload_MiB"] = (*measured)[1] / 1048576.0;
    state.counters["growth_over_payload"] = (*measured)[0] / (*measured)[1];
  }
}

// The session context alone: every log's series, ranges, legs and coverage built again.
void BM_TrackSessionContextFleet60x108k(benchmark::State& state) {
  ResidentSession session = make_fleet(kLogs);
  const TrackWindowRequest request = fleet_track_request();
  std::size_t logs = 0;
  for (auto _ : state) {
    auto context = build_track_session_context(session, request, executor_of(state));
    if (!context) {
      state.SkipWithError("context failed");
      break;
    }
    logs = context->logs.size();
    benchmark::DoNotOptimize(context);
  }
  state.counters["logs"] = static_cast<double>(logs);
}

// Course as the value and colour metric of every log, logged true with a declination column: logged
// in runs of 10,800 rows, or (model) left to the model at each row's time and place.
void add_logged_course(ResidentSession& session, bool model) {
  for (const std::uint64_t handle : session.log_order) {
    ResidentLog* log = session.mutable_log_for_handle(handle);
    std::vector<float> declination(kRows), lat(kRows), lon(kRows);
    for (std::uint32_t i = 0; i < kRows; ++i) {
      declination[i] = model ? NAN : static_cast<float>(2 + i / 10800);
      lat[i] = static_cast<float>(50 + i * 1e-6);
      lon[i] = static_cast<float>(-1 - i * 1e-6);
    }
    log->columns.push_back(dense_column("decl", ColumnKind::value, std::move(declination)));
    log->columns.push_back(dense_column("lat", ColumnKind::core, std::move(lat)));
    log->columns.push_back(dense_column("lon", ColumnKind::core, std::move(lon)));
    log->metadata.bearing_source_metadata =
        BearingSourceMetadata{"BrightwakeBearingSourceMetadata", 1, {BearingSourceValue{"cog", "true", "decl"}}};
    rebuild_column_index(*log);
  }
  auto registry = std::make_shared<ValueRegistry>();
  ValueDefinition cog;
  cog.key = "cog";
  cog.units = "deg";
  cog.is360_degrees = true;
  registry->key_index["cog"] = 0;
  registry->rows.push_back(std::move(cog));
  session.value_registry = std::move(registry);
}

TrackWindowRequest magnetic_course_request() {
  TrackWindowRequest request = fleet_track_request();
  request.value_metric_key = "cog";
  request.color_metric_key = "cog";
  request.bearing_reference = "magnetic";
  return request;
}

// Forgets every log's declinations from the model, as before a log's first window.
void forget_model_declinations(ResidentSession& session) {
  for (const std::uint64_t handle : session.log_order) {
    session.mutable_log_for_handle(handle)->model_declinations = std::make_shared<ModelDeclinationCache>();
  }
}

// The context with course as the value and colour metric, logged true and shown magnetic: every row
// turned by its own declination, logged (model:0) or the model's at the row's time and place, asked
// afresh (model:1, a log's first window) or kept from an earlier context (model:2, the log's times
// and positions unchanged since); in order and on the pool.
void BM_TrackSessionContextBearingFleet60x108k(benchmark::State& state) {
  const std::int64_t model = state.range(0);
  ResidentSession session = make_fleet(kLogs);
  add_logged_course(session, model != 0);
  const TrackWindowRequest request = magnetic_course_request();
  if (model == 2 && !build_track_session_context(session, request, executor_of(state, 1))) {
    state.SkipWithError("first context failed");
  }
  for (auto _ : state) {
    if (model == 1) {
      state.PauseTiming();
      forget_model_declinations(session);
      state.ResumeTiming();
    }
    auto context = build_track_session_context(session, request, executor_of(state, 1));
    if (!context || context->logs.empty() || std::isnan(context->logs.front().value_metric.front())) {
      state.SkipWithError("context failed");
      break;
    }
    benchmark::DoNotOptimize(context);
  }
  state.SetItemsProcessed(state.iterations() * kRows * kLogs);
}

// The whole window of that request through the host once the model's declinations are known: the
// context built again (as after a change of selection), every log's tracks and colours built and
// every column written, after an untimed first payload.
void BM_TrackWindowPayloadBearingFleet60x108k(benchmark::State& state) {
  ResidentSession session = make_fleet(kLogs);
  add_logged_course(session, true);
  host::ResidentSlot slot(host::ResidentSessionRecord{std::move(session), {}, {}});
  if (!refresh_track_prepared_source(slot->track, slot->session)) state.SkipWithError("registration failed");
  const TrackWindowRequest request = magnetic_course_request();
  payload_once(slot, request, executor_of(state));
  for (auto _ : state) {
    state.PauseTiming();
    slot->track.context.reset();
    slot->track.store.built_logs.reset();
    slot->track.payload_written = {};
    state.ResumeTiming();
    if (payload_once(slot, request, executor_of(state)) == 0) state.SkipWithError("no payload");
  }
}

// The context kept between payloads when only the colour metric changes: the colour series again.
void BM_TrackSessionContextRecolour(benchmark::State& state) {
  ResidentSession session = make_fleet(kLogs);
  ResidentTrackMemory memory;
  TrackWindowRequest request = fleet_track_request();
  if (!track_session_context(memory, session, request, executor_of(state))) state.SkipWithError("context failed");
  std::uint64_t turn = 0;
  for (auto _ : state) {
    ++turn;
    request.color_metric_key = turn % 2 == 0 ? "sog" : "heel";
    auto context = track_session_context(memory, session, request, executor_of(state));
    if (!context) {
      state.SkipWithError("context failed");
      break;
    }
    benchmark::DoNotOptimize(context);
  }
}

// The host's scene source after the fleet's source is registered and its context built (as by a
// payload of the same request): the record, its text and the envelope its bytes are written into.
void BM_TrackSceneSourceFleet60x108k(benchmark::State& state) {
  Executor& executor = executor_of(state);
  host::ResidentSlot slot(host::ResidentSessionRecord{make_fleet(kLogs), {}, {}});
  const std::string request = json::write_contract_compact(fleet_track_request());
  if (!host::prepare_track_window_scene_source_packed(slot, request, executor)) {
    state.SkipWithError("first call failed");
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto envelope = host::prepare_track_window_scene_source_packed(slot, request, executor);
    if (!envelope) {
      state.SkipWithError("scene source failed");
      break;
    }
    bytes = (*envelope)->size();
  }
  state.counters["scene_MiB"] = static_cast<double>(bytes) / 1048576.0;
}

// The fleet scope's colour values ordered where the ranker and the palette read them: every log's
// speed over its whole length, as the fleet's sog gives them.
void BM_TrackFleetColourOrder(benchmark::State& state) {
  std::vector<std::vector<float>> speeds(kLogs, std::vector<float>(kRows));
  for (int boat = 0; boat < kLogs; ++boat) {
    for (std::uint32_t i = 0; i < kRows; ++i) {
      const double s = i / 10.0 + boat * 7.0;
      speeds[boat][i] = static_cast<float>((static_cast<long>(s / 600) % 2 == 0 ? 6.5 : 9.0) + 0.2 * std::sin(s / 7));
    }
  }
  const std::vector<std::uint32_t> whole = {0, kRows};
  std::vector<ColourValueRanges> lists;
  for (const std::vector<float>& speed : speeds) lists.push_back({speed, whole});
  for (auto _ : state) {
    const ColourValueOrder order(lists, {}, TrackWindowFeatureSettings{}.percentile_shades, executor_of(state));
    const TrackColourRanker ranker(order);
    benchmark::DoNotOptimize(ranker);
  }
  state.SetItemsProcessed(state.iterations() * kRows * kLogs);
}

BENCHMARK(BM_TrackPrepareSourcesFleet60x108k)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_TrackPrepareAgainAfterUnrelatedMutation)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_TrackFleetColourOrder)->Apply(with_and_without_pool);
BENCHMARK(BM_TrackWindowPayloadFleet60x108k)->Apply(with_and_without_pool);
BENCHMARK(BM_TrackWindowPayloadAfterViewChange)->Apply(with_and_without_pool);
BENCHMARK(BM_TrackGeometryPrepareFleet60x108k)->Apply(with_and_without_pool);
BENCHMARK(BM_TrackWindowPayloadFleetSize)->ArgName("boats")->Arg(15)->Arg(30)->Arg(60)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrackWindowPayloadPeakGrowth)->ArgName("geometry")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_TrackSessionContextFleet60x108k)->Apply(with_and_without_pool);
BENCHMARK(BM_TrackSessionContextBearingFleet60x108k)
    ->ArgNames({"model", "pool"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrackWindowPayloadBearingFleet60x108k)->Apply(with_and_without_pool);
BENCHMARK(BM_TrackSessionContextRecolour)->Apply(with_and_without_pool);
BENCHMARK(BM_TrackSceneSourceFleet60x108k)->Apply(with_and_without_pool);

}  // namespace
}  // namespace bw::bench
