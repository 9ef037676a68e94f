// Feature settings at full size: every one of the 26 families holding its full default value with
// extra members. Committing one family's setting through dispatch (the family's default rebuilt and
// the value normalised), and loading the saved snapshot with every family normalised.
#include <benchmark/benchmark.h>

#include "../brightwake-session-host/tests/host_application/host_application_fixtures.h"
#include "brightwake/host/host_application/feature_settings_defaults.h"
#include "brightwake/host/host_application/feature_settings_state.h"
#include "brightwake/host/host_application/host_application.h"
#include "brightwake/host/host_application/host_command.h"
#include "brightwake/host/host_application/settings_normalization.h"
#include "brightwake/json/record.h"

namespace bw::bench {
namespace {

// Members of each family's value, about the size of a window's settings.
constexpr int kMembersPerFamily = 24;

struct SettingsFixture {
  std::string registry;
  std::string snapshot;
  host::HostApplication host;
};

// The family's default, completed with members it does not know up to the size of a window's
// settings.
json::Value family_value(const host::FeatureSettingsFamily& family, int salt) {
  json::Value value = host::feature_settings_family_default(family);
  if (!value.is_object()) return value;
  for (int i = 0; value.as_object().size() < kMembersPerFamily; ++i) {
    value.as_object().insert("member" + std::to_string(i),
                             i % 3 == 0 ? json::Value(0.5 * (i + salt)) : json::Value("choice-" + std::to_string(i)));
  }
  return value;
}

const SettingsFixture& fixture() {
  static const SettingsFixture f = [] {
    SettingsFixture made;
    made.registry = host::testing::test_registry();
    auto loaded = host::load_host_application_state(made.registry, std::nullopt);
    if (!loaded) return made;
    host::FeatureSettingsState state = host::empty_feature_settings_state();
    int salt = 0;
    for (const host::FeatureSettingsFamily& family : host::feature_settings_families()) {
      host::commit_feature_settings(state, family.key, std::string(family.contract_name), family.contract_version,
                                    family_value(family, ++salt));
    }
    loaded->state.snapshot.feature_settings = json::contract_to_value(state);
    made.snapshot = host::serialize_host_snapshot(loaded->state.snapshot);
    made.host = std::move(loaded).value();
    return made;
  }();
  return f;
}

void BM_FeatureSettingsCommitOne(benchmark::State& state) {
  host::HostApplication h = fixture().host;
  const host::FeatureSettingsFamily graph = *host::feature_settings_family_keys("graph");
  const auto commit = [&](double v) {
    json::Value value = family_value(graph, 0);
    value.as_object().insert("smoothingSeconds", json::Value(v));
    return host::testing::command(json::make_object({{"type", "commit-feature-settings"}, {"featureId", "graph"},
                                                     {"settingsContractName", "BrightwakeGraphWindowFeatureSettings"},
                                                     {"settingsContractVersion", std::uint64_t{1}},
                                                     {"value", std::move(value)}}));
  };
  const std::string commands[] = {commit(1.0), commit(2.0)};
  std::size_t i = 0;
  for (auto _ : state) {
    auto transition = host::dispatch_host_command(h, commands[i++ & 1]);
    if (!transition) state.SkipWithError(transition.error().c_str());
    benchmark::DoNotOptimize(transition);
  }
}
BENCHMARK(BM_FeatureSettingsCommitOne)->Unit(benchmark::kMicrosecond)->Repetitions(5)->DisplayAggregatesOnly(true);

void BM_FeatureSettingsLoadAllFamilies(benchmark::State& state) {
  const SettingsFixture& f = fixture();
  for (auto _ : state) {
    auto loaded = host::load_host_application_state(f.registry, f.snapshot);
    if (!loaded) state.SkipWithError(loaded.error().c_str());
    benchmark::DoNotOptimize(loaded);
  }
  state.counters["snapshot_bytes"] = static_cast<double>(f.snapshot.size());
}
BENCHMARK(BM_FeatureSettingsLoadAllFamilies)->Unit(benchmark::kMicrosecond)->Repetitions(5)->DisplayAggregatesOnly(true);

}  // namespace
}  // namespace bw::bench
