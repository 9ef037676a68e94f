// Throughput of the foundation primitives: CRC-32C, BLAKE3 and LZ4 block decompression.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "brightwake/foundation/blake3.h"
#include "brightwake/foundation/crc32c.h"
#include "brightwake/foundation/lz4.h"

namespace {

// Xorshift generator, so the same seed gives the same bytes in each run. The seed must not be 0,
// because shifts and exclusive ors of 0 stay 0 and the buffer would be all zeros.
bw::Bytes random_bytes(std::size_t n, std::uint64_t seed) {
  bw::Bytes out(n);
  std::uint64_t x = seed;
  for (std::size_t i = 0; i < n; i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // The last step copies just what is left: for n = 20 the copies are 8, 8 and 4 bytes.
    std::memcpy(out.data() + i, &x, std::min<std::size_t>(8, n - i));
  }
  return out;
}

// Rows shaped like instrument telemetry (f64 time, slowly varying f32 channels), so that LZ4 meets
// the kind of repetition it meets in saved logs rather than noise or zeros.
bw::Bytes telemetry_bytes(std::size_t n) {
  bw::Bytes out;
  // Rows are 24 bytes and the loop adds whole ones, so it can pass n by up to 23 bytes; the spare
  // 32 avoid a reallocation. For n = 100 five rows make 120 bytes, and the resize below cuts them
  // to 100.
  out.reserve(n + 32);
  std::uint64_t noise = 0x9E3779B97F4A7C15ull;
  for (std::size_t row = 0; out.size() < n; ++row) {
    noise = noise * 6364136223846793005ull + 1442695040888963407ull;
    const double time = 1.7e9 + static_cast<double>(row) * 0.1;
    // Rounding to one decimal makes neighbouring rows carry identical bytes, which gives LZ4 its
    // matches. The heading likewise holds for 50 rows.
    const float speed = std::round(static_cast<float>(6.0 + std::sin(row * 0.001)) * 10.0f) / 10.0f;
    const float heading = static_cast<float>((row / 50) % 360);
    // The top four bits give 0 to 15, so 12.5 comes up in about 12 of 16 rows and 13.0 in the
    // others, in no regular pattern.
    const float wind = (noise >> 60) < 12 ? 12.5f : 13.0f;
    const std::uint32_t flags = (row % 1000 == 0) ? 1u : 0u;
    const auto append = [&](const void* p, std::size_t size) {
      const auto* b = static_cast<const std::uint8_t*>(p);
      out.insert(out.end(), b, b + size);
    };
    append(&time, 8);
    append(&speed, 4);
    append(&heading, 4);
    append(&wind, 4);
    append(&flags, 4);
  }
  out.resize(n);
  return out;
}

void crc32c_hardware(benchmark::State& state) {
  // Without the instructions the run is reported as skipped, so no other speed appears under the
  // hardware name.
  if (!bw::crc32c_has_hardware()) {
    state.SkipWithError("no SSE4.2 on this processor");
    return;
  }
  const bw::Bytes data = random_bytes(static_cast<std::size_t>(state.range(0)), 1);
  for (auto _ : state) benchmark::DoNotOptimize(bw::crc32c(data));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(crc32c_hardware)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20)->Arg(64 << 20);

// Uses the same seed as the hardware benchmark and a size, 1 MiB, that is also in its list, so
// those two results compare on equal bytes.
void crc32c_portable(benchmark::State& state) {
  const bw::Bytes data = random_bytes(static_cast<std::size_t>(state.range(0)), 1);
  for (auto _ : state) benchmark::DoNotOptimize(bw::crc32c_portable(data));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(crc32c_portable)->Arg(1 << 20);

void blake3_256_single_thread(benchmark::State& state) {
  const bw::Bytes data = random_bytes(static_cast<std::size_t>(state.range(0)), 2);
  for (auto _ : state) benchmark::DoNotOptimize(bw::blake3_256(data));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(blake3_256_single_thread)->Arg(256 << 20)->Unit(benchmark::kMillisecond);

void lz4_decompress_telemetry(benchmark::State& state) {
  const bw::Bytes raw = telemetry_bytes(static_cast<std::size_t>(state.range(0)));
  const bw::Bytes packed = bw::lz4_compress(raw);
  for (auto _ : state) {
    auto out = bw::lz4_decompress(packed, raw.size());
    benchmark::DoNotOptimize(out);
  }
  // The rate counts decompressed bytes, since telemetry_bytes returns exactly range(0) of them.
  // The ratio below is raw over packed, so 4 would mean the packed data takes a quarter of the
  // space.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
  state.counters["ratio"] = static_cast<double>(raw.size()) / static_cast<double>(packed.size());
}
BENCHMARK(lz4_decompress_telemetry)->Arg(4 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace
