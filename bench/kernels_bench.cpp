// Kernel throughput: the suggested wind direction of a long log and the span statistics over a fleet.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "brightwake/core/metrics/span_statistics.h"
#include "brightwake/core/swd/swd_estimation.h"

namespace {

using namespace bw::core;

// A 10 Hz log tacking and gybing around a wind of 210 degrees, with sensor noise.
std::vector<SwdSample> long_log(std::size_t rows) {
  // A fixed seed gives the same sequence of noise on each run, so timings compare like data.
  std::mt19937_64 rng(7);
  std::normal_distribution<double> noise(0.0, 2.0);
  // Course and speed of a leg. Against a wind of 210 the courses lie at 45, -45, -150 and 150
  // degrees: two upwind and two downwind.
  const double legs[4][2] = {{255, 6.2}, {165, 6.0}, {60, 8.1}, {0, 7.9}};
  std::vector<SwdSample> out;
  out.reserve(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    const auto& leg = legs[(i / 1800) % 4];  // three minutes a leg
    out.push_back({1.7e12 + static_cast<double>(i) * 100.0, leg[1] + noise(rng) * 0.1, leg[0] + noise(rng), 0});
  }
  return out;
}

void BM_SuggestedWindDirection(benchmark::State& state) {
  const auto samples = long_log(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto rec = recommend_swd(samples, {}, false, 0);
    benchmark::DoNotOptimize(rec);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SuggestedWindDirection)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// The logs share one time column, so ts and each entry of values must hold exactly rows entries.
struct Fleet {
  std::vector<TypedColumn> values;
  TypedColumn ts;
  std::size_t rows;
};

const Fleet& fleet() {
  // Built once, before the timing loop: 60 columns of 500,000 floats take about 120 MB.
  static const Fleet f = [] {
    constexpr std::size_t kLogs = 60, kRows = 500'000;
    Fleet out;
    out.rows = kRows;
    std::mt19937_64 rng(11);
    std::normal_distribution<float> speed(7.0f, 1.5f);
    std::vector<double> ts(kRows);
    for (std::size_t i = 0; i < kRows; ++i) ts[i] = 1.7e12 + static_cast<double>(i) * 100.0;
    out.ts = std::move(ts);
    for (std::size_t l = 0; l < kLogs; ++l) {
      std::vector<float> v(kRows);
      for (auto& x : v) x = speed(rng);
      out.values.emplace_back(std::move(v));
    }
    return out;
  }();
  return f;
}

void BM_AggregationKernels(benchmark::State& state) {
  const Fleet& f = fleet();
  const MetricAggregateMode mode = static_cast<MetricAggregateMode>(state.range(0));
  // With 500,000 rows the spans are 0 to 250,000 and 125,000 to 500,000, together covering the
  // whole column.
  const MetricRowSpan spans[] = {{0, f.rows / 2}, {f.rows / 4, f.rows}};  // overlapping: merged once
  SpanStatisticRequest req;
  req.spans = spans;
  req.row_count = f.rows;
  req.mode = mode;
  req.circular = state.range(1) != 0;
  for (auto _ : state) {
    for (const auto& column : f.values) {
      auto out = aggregate_column_spans(column, &f.ts, req);
      benchmark::DoNotOptimize(out);
    }
  }
  // 60 columns times 500,000 rows is 30 million items a pass; rows in the overlap count once.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(f.values.size() * f.rows));
  state.SetLabel(std::string(metric_aggregate_mode_name(mode)) + (req.circular ? " circular" : ""));
}
// The first argument picks the mode, and the second, when not zero, asks for circular statistics,
// run here for modes 0 and 1.
BENCHMARK(BM_AggregationKernels)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({3, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
