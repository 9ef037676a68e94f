// The track window's prepared sources at fleet scale: packing and simplifying 60 logs of 108,000
// rows into the track store, and preparing again after a mutation that leaves the tracks alone.
#include <benchmark/benchmark.h>

#include "brightwake/core/windows/track/track_store.h"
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

BENCHMARK(BM_TrackPrepareSourcesFleet60x108k)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_TrackPrepareAgainAfterUnrelatedMutation)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace bw::bench
