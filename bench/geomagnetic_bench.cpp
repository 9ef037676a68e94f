// Declination at many places and dates, and the first load of each built-in document.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "brightwake/core/bearing_reference/geomagnetic_model.h"
#include "brightwake/core/maneuver_presentation/maneuvers_presentation.h"
#include "brightwake/core/sailing_class/sailing_class_registry.h"
#include "brightwake/core/track/presentation/track_presentation.h"

namespace {

struct Place {
  // Filled by position as {year, lat, lon}, so the field order must stay as it is.
  double year, lat, lon;
};

void BM_WmmDeclination(benchmark::State& state) {
  // The fixed seed gives the same million places in each run, so the timings of two runs can be
  // compared.
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> year(2025.0, 2029.999), lat(-89.9, 89.9), lon(-180.0, 180.0);
  std::vector<Place> places(1'000'000);
  // A braced list is evaluated left to right, so the generator is read as year, latitude,
  // longitude for each place.
  for (Place& p : places) p = {year(rng), lat(rng), lon(rng)};
  (void)bw::core::wmm_model();
  for (auto _ : state) {
    double sum = 0;
    // A place without a value adds 0 and the loop goes on. Summing gives the results a use, so the
    // calls cannot be optimised away.
    for (const Place& p : places) sum += bw::core::wmm_declination_at(p.year, p.lat, p.lon).value_or(0);
    benchmark::DoNotOptimize(sum);
  }
  // Counted per place: 3 iterations report 3,000,000 items, so the rate reads as declinations per
  // second.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(places.size()));
}
BENCHMARK(BM_WmmDeclination)->Unit(benchmark::kMillisecond);

// The same points evaluated together.
void BM_WmmDeclinations(benchmark::State& state) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> year(2025.0, 2029.999), lat(-89.9, 89.9), lon(-180.0, 180.0);
  std::vector<bw::core::WmmPoint> points(1'000'000);
  for (auto& p : points) {
    // Drawn in the same order as in BM_WmmDeclination and from the same seed; another order would
    // give different points and end the comparison between the two.
    const double y = year(rng), la = lat(rng), lo = lon(rng);
    p = {y, la, lo};
  }
  // Sized once before the timed loop, one slot for each point, so its allocation is not measured.
  std::vector<double> out(points.size());
  (void)bw::core::wmm_model();
  for (auto _ : state) {
    bw::core::wmm_declinations(points, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(points.size()));
}
BENCHMARK(BM_WmmDeclinations)->Unit(benchmark::kMillisecond);

// A document's first load, measured once: later uses read the kept result.
void BM_WmmModelFirstLoad(benchmark::State& state) {
  for (auto _ : state) {
    // Runs the loader on the text instead of calling wmm_model(), so each iteration pays for a
    // full load.
    auto model = bw::core::load_wmm_model(bw::core::wmm_model_text());
    benchmark::DoNotOptimize(model);
  }
}
BENCHMARK(BM_WmmModelFirstLoad)->Unit(benchmark::kMicrosecond);

void BM_SailingClassRegistryFirstLoad(benchmark::State& state) {
  for (auto _ : state) {
    auto registry = bw::core::load_sailing_class_registry(bw::core::sailing_class_registry_text());
    benchmark::DoNotOptimize(registry);
  }
}
BENCHMARK(BM_SailingClassRegistryFirstLoad)->Unit(benchmark::kMicrosecond);

void BM_ManeuversPresentationFirstLoad(benchmark::State& state) {
  for (auto _ : state) {
    auto doc = bw::core::load_maneuvers_presentation_contract(bw::core::maneuvers_presentation_text());
    benchmark::DoNotOptimize(doc);
  }
}
BENCHMARK(BM_ManeuversPresentationFirstLoad)->Unit(benchmark::kMicrosecond);

void BM_TrackPresentationFirstLoad(benchmark::State& state) {
  for (auto _ : state) {
    auto doc = bw::core::load_track_presentation_contract(bw::core::track_presentation_text());
    benchmark::DoNotOptimize(doc);
  }
}
BENCHMARK(BM_TrackPresentationFirstLoad)->Unit(benchmark::kMicrosecond);

}  // namespace
