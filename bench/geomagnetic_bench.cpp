// Declination at many places and dates, and the first preparation of the built-in documents.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "brightwake/core/bearing_reference/geomagnetic_model.h"

namespace {

struct Place {
  double year, lat, lon;
};

void BM_WmmDeclination(benchmark::State& state) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> year(2025.0, 2029.999), lat(-89.9, 89.9), lon(-180.0, 180.0);
  std::vector<Place> places(1'000'000);
  for (Place& p : places) p = {year(rng), lat(rng), lon(rng)};
  (void)bw::core::wmm_model();
  for (auto _ : state) {
    double sum = 0;
    for (const Place& p : places) sum += bw::core::wmm_declination_at(p.year, p.lat, p.lon).value_or(0);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(places.size()));
}
BENCHMARK(BM_WmmDeclination)->Unit(benchmark::kMillisecond);

// A document's first load, measured once: later uses read the kept result.
void BM_WmmModelFirstLoad(benchmark::State& state) {
  for (auto _ : state) {
    auto model = bw::core::load_wmm_model(bw::core::wmm_model_text());
    benchmark::DoNotOptimize(model);
  }
}
BENCHMARK(BM_WmmModelFirstLoad)->Unit(benchmark::kMicrosecond);

}  // namespace
