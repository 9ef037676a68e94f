// Universal CSV: the inspection of a generated 100 MB table (30 columns, 10 Hz) against reading the
// same file twice, and the import under the proposed mapping with its speed and resident growth.
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_logs.h"
#include "brightwake/core/imports/universal_csv/csv_import.h"
#include "brightwake/core/imports/universal_csv/csv_inspection.h"

namespace {

// 100u << 20 is 104,857,600 bytes. The generator tests it before each row, so the table ends with
// the whole row that reaches it and can run over by part of a row.
constexpr std::size_t kTargetBytes = 100u << 20;

// Time, position and 27 instrument columns at 10 Hz until the text reaches 100 MiB.
const std::vector<std::uint8_t>& generated_csv() {
  // Built on the first call and then shared, so callers that need it untimed must ask for it
  // before their loop.
  static const std::vector<std::uint8_t> bytes = [] {
    std::string text = "time,lat,lon";
    for (int c = 0; c < 27; ++c) text += ",ch" + std::to_string(c);
    text += "\n";
    char line[512];
    for (long long i = 0; text.size() < kTargetBytes; ++i) {
      const long long ms = i * 100LL;  // from 2024-01-01T00:00:00Z
      const long long s = ms / 1000;
      // Row 36,000 has ms = 3,600,000 and s = 3,600, which prints 01:00:00.000. The day has no
      // month rollover, so the dates hold for less than 31 days; at roughly 206 bytes a row the
      // target is reached after some 14 hours. Latitude climbs by 1e-5 a row and starts again at
      // 55 every 20,000 rows, when longitude moves on by 1e-5.
      int n = std::snprintf(line, sizeof line, "2024-01-%02lldT%02lld:%02lld:%02lld.%03lldZ,%.7f,%.7f", 1 + s / 86400,
                            s / 3600 % 24, s / 60 % 60, s % 60, ms % 1000, 55.0 + 1e-5 * static_cast<double>(i % 20000),
                            12.0 + 1e-5 * static_cast<double>(i / 20000 % 1000));
      // Each column runs one row ahead of its left neighbour and wraps after 99.90: at i = 999,
      // ch0 is 99.90 and ch1 is 0.00. A row takes at most 209 characters, well within the buffer.
      for (int c = 0; c < 27; ++c) n += std::snprintf(line + n, sizeof line - n, ",%.2f", (i + c) % 1000 / 10.0);
      // This overwrites the terminating null, so the append below has to pass the length.
      line[n++] = '\n';
      text.append(line, static_cast<std::size_t>(n));
    }
    return std::vector<std::uint8_t>(text.begin(), text.end());
  }();
  return bytes;
}

const std::filesystem::path& csv_file() {
  static const std::filesystem::path path = [] {
    const auto p = std::filesystem::temp_directory_path() / "bw-bench-universal.csv";
    const auto& bytes = generated_csv();
    // The stream is a temporary, closed and flushed at the end of this statement, before any
    // reader gets the path.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
    return p;
  }();
  return path;
}

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // These iterators cannot tell the length in advance, so the vector's regrowth is part of the
  // time.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void BM_UniversalCsv100MB_ReadFileTwice(benchmark::State& state) {
  const auto& path = csv_file();
  for (auto _ : state) {
    auto first = read_file(path);
    auto second = read_file(path);
    benchmark::DoNotOptimize(first);
    benchmark::DoNotOptimize(second);
  }
  // Counts the table once although it is read twice, so the rate compares directly with that of
  // the inspection.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(generated_csv().size()));
}

void BM_UniversalCsv100MB_Inspect(benchmark::State& state) {
  const auto& bytes = generated_csv();
  for (auto _ : state) {
    auto inspection = bw::core::inspect_universal_csv(bytes, std::nullopt);
    if (inspection.find("state")->as_string() != "ready") state.SkipWithError("inspection not ready");
    benchmark::DoNotOptimize(inspection);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}

void BM_UniversalCsv100MB_ImportUnderMapping(benchmark::State& state) {
  const auto& bytes = generated_csv();
  // The mapping is copied out because the inspection it sits in is a temporary that ends with this
  // statement.
  const bw::json::Value mapping = *bw::core::inspect_universal_csv(bytes, std::nullopt).find("proposedMapping");
  const auto run = [&] {
    auto log = bw::core::import_universal_csv_with_mapping(bytes, "bench.csv", std::nullopt, mapping, std::nullopt);
    if (!log.ok()) std::fprintf(stderr, "universal CSV import failed: %s\n", log.error().c_str());
    benchmark::DoNotOptimize(log);
  };
  // The memory run happens in a child, ahead of the timed loop. Growth counts from the resident
  // size just before the import, and the second array element is only filler.
  if (auto peak = bw::bench::measure_in_child([&] {
        bw::bench::reset_peak_rss();
        const long before = bw::bench::status_kib("VmRSS");
        run();
        const long high = bw::bench::status_kib("VmHWM");
        return std::array<double, 2>{static_cast<double>(high - before) * 1024.0, 0};
      })) {
    state.counters["peak_rss_x_file"] = (*peak)[0] / static_cast<double>(bytes.size());
  }
  for (auto _ : state) run();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}

}  // namespace

BENCHMARK(BM_UniversalCsv100MB_ReadFileTwice)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_UniversalCsv100MB_Inspect)->Unit(benchmark::kMillisecond)->Iterations(1);
// A fixed count avoids the library's trial calls, each of which would repeat the child's import
// too.
BENCHMARK(BM_UniversalCsv100MB_ImportUnderMapping)->Unit(benchmark::kMillisecond)->Iterations(1);
