// The host application at the page's larger scale: 12 profiles of 40 windows with 60 open logs.
// Loading its saved snapshot, one typical command through dispatch, and writing the snapshot.
#include <benchmark/benchmark.h>

#include "../brightwake-session-host/tests/host_application/host_application_fixtures.h"
#include "brightwake/host/host_application/host_application.h"
#include "brightwake/host/host_application/host_command.h"

namespace bw::bench {
namespace {

constexpr int kProfiles = 12;
constexpr int kWindows = 40;
constexpr int kOpenLogs = 60;

struct HostFixture {
  std::string registry;
  std::string snapshot;
  host::HostApplication host;
};

const HostFixture& fixture() {
  static const HostFixture f = [] {
    HostFixture made;
    made.registry = host::testing::large_registry(kProfiles, kWindows);
    auto loaded = host::load_host_application_state(made.registry, std::nullopt);
    if (!loaded) return made;
    auto& session = loaded->state.snapshot.application_session;
    for (int i = 0; i < kOpenLogs; ++i) session.open_log_ids.push_back("log-" + std::to_string(i));
    session.active_log_id = session.open_log_ids.front();
    made.snapshot = host::serialize_host_snapshot(loaded->state.snapshot);
    made.host = std::move(loaded).value();
    return made;
  }();
  return f;
}

void BM_HostApplicationLoad12x40(benchmark::State& state) {
  const HostFixture& f = fixture();
  for (auto _ : state) {
    auto loaded = host::load_host_application_state(f.registry, f.snapshot);
    if (!loaded) state.SkipWithError(loaded.error().c_str());
    benchmark::DoNotOptimize(loaded);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (f.registry.size() + f.snapshot.size())));
}
BENCHMARK(BM_HostApplicationLoad12x40)->Unit(benchmark::kMicrosecond)->Repetitions(5)->DisplayAggregatesOnly(true);

// The active log moved between two open logs: a change that is persisted, so the transition
// carries the whole state (the unchanged profiles' texts are kept from the command before).
void BM_HostApplicationDispatchSetActiveLog(benchmark::State& state) {
  host::HostApplication h = fixture().host;
  const std::string commands[] = {
      host::testing::command(json::make_object({{"type", "set-active-log"}, {"logId", "log-1"}})),
      host::testing::command(json::make_object({{"type", "set-active-log"}, {"logId", "log-2"}})),
  };
  std::size_t i = 0;
  for (auto _ : state) {
    auto transition = host::dispatch_host_command(h, commands[i++ & 1]);
    if (!transition) state.SkipWithError(transition.error().c_str());
    benchmark::DoNotOptimize(transition);
  }
}
BENCHMARK(BM_HostApplicationDispatchSetActiveLog)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true);

void BM_HostApplicationSnapshot12x40(benchmark::State& state) {
  const host::HostApplication& h = fixture().host;
  for (auto _ : state) {
    std::string text = host::serialize_host_snapshot(h.state.snapshot);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_HostApplicationSnapshot12x40)->Unit(benchmark::kMicrosecond)->Repetitions(5)->DisplayAggregatesOnly(true);

}  // namespace
}  // namespace bw::bench

namespace bw::bench {
namespace {
// What a kind that runs on a copy of the state (refusals that may follow changes) adds to dispatch.
void BM_HostApplicationStateCopy12x40(benchmark::State& state) {
  const host::HostApplication& h = fixture().host;
  for (auto _ : state) {
    host::HostApplicationState copy = h.state;
    benchmark::DoNotOptimize(copy);
  }
  state.counters["snapshot_bytes"] = static_cast<double>(host::serialize_host_snapshot(h.state.snapshot).size());
}
BENCHMARK(BM_HostApplicationStateCopy12x40)->Unit(benchmark::kMicrosecond)->Repetitions(5)->DisplayAggregatesOnly(true);
}  // namespace
}  // namespace bw::bench
