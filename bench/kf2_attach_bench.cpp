// Attaching version 4 saved logs to the resident session: time of an attach with every column
// decoded, and the peak memory of an open, verify and decode against the decoded column bytes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "brightwake/core/kf2_v4/blocks.h"
#include "brightwake/core/kf2_v4/columnar_decode.h"
#include "brightwake/core/kf2_v4/file.h"
#include "brightwake/core/kf2_v4/writer.h"
#include "brightwake/core/session/kf2_v4_attach.h"

#include "bench_logs.h"

namespace {

using namespace bw;
using namespace bw::core;

constexpr int kValueColumns = 30;

Bytes write_bench_log(std::uint32_t rows) { return bench::write_bench_log(rows, kValueColumns); }

void BM_Kf2V4AttachAll(benchmark::State& state) {
  const Bytes file = write_bench_log(static_cast<std::uint32_t>(state.range(0)));
  for (auto _ : state) {
    ResidentSession session;
    auto opened = probe_kf2_v4(file, kKf2V4DecodeAllBudget);
    auto attached = attach_kf2_v4_all(session, std::make_shared<const Kf2V4File>(std::move(opened).value()), "bench");
    if (!attached) state.SkipWithError("attach failed");
    benchmark::DoNotOptimize(session);
  }
}

// Peak memory of open + verify + decode, measured in a child process with its high-water mark reset:
// the peak above the starting footprint, over the decoded column bytes.
void BM_Kf2V4OpenVerifyDecodePeakMemory(benchmark::State& state) {
  const auto rows = static_cast<std::uint32_t>(state.range(0));
  const Bytes file = write_bench_log(rows);
  const double decoded_bytes = rows * (3.0 * 8 + kValueColumns * 4.0);
  double ratio = 0;
  for (auto _ : state) {
    auto peak = bench::measure_in_child([&]() -> std::array<double, 2> {
      const long start = bench::status_kib("VmRSS");
      auto opened = probe_kf2_v4(file, kKf2V4DecodeAllBudget);
      const bool ok = opened && verify_kf2_v4_logical_content(*opened).ok();
      auto decoded = decode_kf2_v4_core_series(*opened, std::nullopt, true);
      return {ok && decoded ? static_cast<double>(bench::status_kib("VmHWM") - start) * 1024.0 : -1.0, 0};
    });
    if (!peak) state.SkipWithError("open, verify or decode failed");
    else ratio = (*peak)[0] / decoded_bytes;
  }
  state.counters["peak_over_decoded"] = ratio;
  state.counters["decoded_MiB"] = decoded_bytes / (1024.0 * 1024.0);
}

BENCHMARK(BM_Kf2V4AttachAll)->Arg(108'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kf2V4OpenVerifyDecodePeakMemory)->Arg(108'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
