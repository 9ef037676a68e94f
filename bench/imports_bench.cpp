// Import speed: the real GPX recordings and a generated 10 Hz, three-hour GPX track, read and finished
// into KF2 bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "brightwake/core/imports/gpx.h"
#include "brightwake/core/imports/import_entry.h"

namespace {

// 10 Hz for three hours: 108,000 points with time, position, elevation and speed.
const std::vector<std::uint8_t>& generated_gpx() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::string text = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"bench\"><trk><name>Bench</name><trkseg>\n";
    constexpr int kPoints = 10 * 3 * 3600;
    char line[256];
    for (int i = 0; i < kPoints; ++i) {
      const long long ms = 1704067200000LL + i * 100LL;
      const long long s = ms / 1000;
      std::snprintf(line, sizeof line,
                    "<trkpt lat=\"%.7f\" lon=\"%.7f\"><ele>%.1f</ele><time>2024-01-01T%02lld:%02lld:%02lld.%03lldZ</time>"
                    "<speed>%.2f</speed></trkpt>\n",
                    45.0 + i * 1e-6, 9.0 + (i % 600) * 2e-6, 1.5, (s / 3600) % 24, (s / 60) % 60, s % 60, ms % 1000,
                    3.0 + (i % 50) * 0.01);
      text += line;
    }
    text += "</trkseg></trk></gpx>\n";
    return std::vector<std::uint8_t>(text.begin(), text.end());
  }();
  return bytes;
}

std::vector<std::filesystem::path> real_gpx_files() {
  std::vector<std::filesystem::path> out;
  // BW_TESTDATA_DIR names the shared test data; otherwise it is looked for beside the checkout.
  const char* env = std::getenv("BW_TESTDATA_DIR");
  const std::filesystem::path dir = std::filesystem::path(env ? env : "../shared/testdata") / "gpx";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (entry.path().extension() == ".gpx") out.push_back(entry.path());
  }
  return out;
}

void import_bytes(benchmark::State& state, const std::vector<std::uint8_t>& bytes, bool finish) {
  for (auto _ : state) {
    if (finish) {
      bw::core::NativeImportSourceRequest request;
      request.providerId = "gpx";
      request.fileName = "bench.gpx";
      request.bytes = bytes;
      auto result = bw::core::parse_native_import_source(std::move(request));
      benchmark::DoNotOptimize(result);
    } else {
      auto result = bw::core::parse_gpx(bytes, "bench.gpx", std::nullopt);
      benchmark::DoNotOptimize(result);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}

void BM_GpxGenerated10Hz3h_Read(benchmark::State& state) { import_bytes(state, generated_gpx(), false); }
void BM_GpxGenerated10Hz3h_ToKf2(benchmark::State& state) { import_bytes(state, generated_gpx(), true); }

void BM_GpxRealFiles_ToKf2(benchmark::State& state) {
  std::vector<std::vector<std::uint8_t>> files;
  for (const auto& path : real_gpx_files()) {
    std::ifstream in(path, std::ios::binary);
    files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (files.empty()) {
    state.SkipWithError("test data folder absent");
    return;
  }
  std::int64_t total = 0;
  for (const auto& f : files) total += static_cast<std::int64_t>(f.size());
  for (auto _ : state) {
    for (const auto& f : files) {
      bw::core::NativeImportSourceRequest request;
      request.providerId = "gpx";
      request.fileName = "real.gpx";
      request.bytes = f;
      auto result = bw::core::parse_native_import_source(std::move(request));
      benchmark::DoNotOptimize(result);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * total);
}

BENCHMARK(BM_GpxGenerated10Hz3h_Read)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GpxGenerated10Hz3h_ToKf2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GpxRealFiles_ToKf2)->Unit(benchmark::kMillisecond);

}  // namespace
