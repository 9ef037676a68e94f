// KF2 v4 container speed: encode, open with full verification and decode all columns, against the bare
// LZ4 decompression and BLAKE3 hashing of the same bytes; and a fleet of 60 files opened and decoded.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "brightwake/core/kf2_v4/blocks.h"
#include "brightwake/core/kf2_v4/columnar_decode.h"
#include "brightwake/core/kf2_v4/file.h"
#include "brightwake/core/kf2_v4/writer.h"
#include "brightwake/foundation/blake3.h"
#include "brightwake/foundation/lz4.h"

#include "bench_logs.h"
#include "bench_pool.h"

namespace {

using namespace bw;
using namespace bw::core;

// Takes the same second argument, 30, that BM_Kf2Encode gives make_bench_log, so change the two
// together to keep reading and writing comparable.
Bytes write_log(std::uint32_t rows) { return bench::write_bench_log(rows, 30); }

void BM_Kf2Encode(benchmark::State& state) {
  const Kf2ColumnarRecord log = bench::make_bench_log(static_cast<std::uint32_t>(state.range(0)), 30);
  const auto policy = default_kf2_v4_write_policy(Kf2V4Codec::lz4);
  // Argument 1 is the "pool" value of the registration below, so it picks the executor, while
  // argument 0 sets the rows. The log and the policy are also built before the loop and stay out
  // of the timing.
  Executor& executor = bench::executor_of(state, 1);
  for (auto _ : state) {
    auto written = write_kf2_v4(log, policy, canonical_kf2_v4_provenance(), {}, executor);
    benchmark::DoNotOptimize(written);
  }
}

void BM_Kf2OpenVerifyDecode(benchmark::State& state) {
  const Bytes file = write_log(static_cast<std::uint32_t>(state.range(0)));
  for (auto _ : state) {
    auto opened = probe_kf2_v4(file, kKf2V4DecodeAllBudget);
    if (!opened || !verify_kf2_v4_logical_content(*opened)) state.SkipWithError("open failed");
    auto decoded = decode_kf2_v4_core_series(*opened, std::nullopt, true);
    benchmark::DoNotOptimize(decoded);
  }
  // The rate counts stored container bytes, not decoded ones. BM_Kf2BareLz4AndBlake3 divides by
  // the same size, so the two rates compare directly.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}

// The floor: LZ4 decompression of the compressed blocks and BLAKE3 of the whole file and of the raw bytes.
void BM_Kf2BareLz4AndBlake3(benchmark::State& state) {
  const Bytes file = write_log(static_cast<std::uint32_t>(state.range(0)));
  auto opened = probe_kf2_v4(file, 0);
  // Both lists hold views into `file`, which must stay alive and unchanged through the loop. The
  // number beside each compressed span is the raw size that lz4_decompress needs.
  std::vector<std::pair<ByteSpan, std::size_t>> compressed;
  std::vector<ByteSpan> raw;
  for (const auto& b : opened->blocks) {
    const ByteSpan stored(file.data() + b.offset, b.storedBytes);
    // A block stored without LZ4 is cut to its rawBytes, so stored bytes beyond that length are
    // not hashed.
    if (b.codec == Kf2V4Codec::lz4) compressed.emplace_back(stored, b.rawBytes);
    else raw.push_back(stored.first(b.rawBytes));
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(blake3_256(ByteSpan(file).first(opened->footerOffset)));
    // One hasher takes the LZ4 blocks first and the others after them, not in file order. The
    // digest is thrown away, so only the amount of hashing matters.
    Blake3Hasher h;
    for (const auto& [stored, n] : compressed) {
      auto decoded = lz4_decompress(stored, n);
      h.update(*decoded);
    }
    for (ByteSpan r : raw) h.update(r);
    benchmark::DoNotOptimize(h.finalize());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}

// A fleet: 60 three-hour logs opened, verified and decoded.
void BM_Kf2FleetOf60(benchmark::State& state) {
  // Encoding the 60 logs happens before the loop. One iteration covers the whole fleet, so divide
  // the reported time by 60 for one file.
  std::vector<Bytes> files;
  for (int i = 0; i < 60; ++i) files.push_back(write_log(108'000));
  for (auto _ : state) {
    for (const Bytes& file : files) {
      auto opened = probe_kf2_v4(file, kKf2V4DecodeAllBudget);
      if (!opened || !verify_kf2_v4_logical_content(*opened)) state.SkipWithError("open failed");
      auto decoded = decode_kf2_v4_core_series(*opened, std::nullopt, true);
      benchmark::DoNotOptimize(decoded);
    }
  }
}

// Gives four runs, each row count with pool 0 and 1. Wall time and the CPU time of the whole
// process are used because work on pool threads would not show in the main thread's CPU time.
BENCHMARK(BM_Kf2Encode)
    ->ArgNames({"rows", "pool"})
    ->ArgsProduct({{108'000, 1'000'000}, {0, 1}})
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kf2OpenVerifyDecode)->Arg(108'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kf2BareLz4AndBlake3)->Arg(108'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
// A fixed count keeps the library from calling the function again to find one, which would encode
// the 60 logs each time.
BENCHMARK(BM_Kf2FleetOf60)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
