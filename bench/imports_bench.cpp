// Import speed and peak heap: the real GPX recordings, a generated 10 Hz, three-hour GPX track and
// generated Vakaros and SailGP CSV logs of the same length, read and finished into KF2 bytes, beside
// gpsbabel reading the same files (gpx or unicsv in, unicsv to /dev/null).
#include <malloc.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "brightwake/core/imports/gpx.h"
#include "brightwake/core/imports/import_entry.h"
#include "brightwake/core/imports/vkx/vkx.h"
#include "bench_logs.h"
#include "bench_pool.h"
#include "../brightwake-core/src/imports/fit/fit_decoder.h"
#include "../brightwake-core/tests/imports/vkx/vkx_test_support.h"

namespace {

// Heap bytes allocated and not yet freed while a measurement tracks them, and their peak.
std::atomic<bool> g_track_heap{false};
// Atomic because an import given a pool may allocate and free on several threads at once.
std::atomic<std::int64_t> g_live_heap{0};
std::atomic<std::int64_t> g_peak_heap{0};

// Adds a signed change to the live count and raises the peak when the new count passes it. It runs
// inside operator new and delete, so it must not allocate itself.
void note_heap(std::int64_t delta) {
  // fetch_add returns the count before the change; adding delta again gives the count right after
  // this change, whatever other threads do next.
  const std::int64_t live = g_live_heap.fetch_add(delta, std::memory_order_relaxed) + delta;
  std::int64_t peak = g_peak_heap.load(std::memory_order_relaxed);
  // A failed exchange reloads peak, so the test is repeated against the newest value. With live
  // 150 and peak 100, 150 is stored; if another thread has stored 200 first, peak becomes 200 and
  // the loop ends without lowering it.
  while (live > peak && !g_peak_heap.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
  }
}

}  // namespace

// Replaces the allocator of the whole program, so allocations made through operator new inside the
// importers are counted as well. The size counted is what malloc really set aside, which can
// exceed n, and operator delete asks for the same figure, so a block adds and subtracts equal
// amounts.
void* operator new(std::size_t n) {
  // malloc(0) may return null, which the next line would take for exhausted memory, so one byte is
  // requested instead.
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  if (g_track_heap.load(std::memory_order_relaxed)) note_heap(static_cast<std::int64_t>(malloc_usable_size(p)));
  return p;
}
// Forwards to the single-object form, so an array is counted once, there.
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept {
  if (p != nullptr && g_track_heap.load(std::memory_order_relaxed)) {
    // The size has to be read before the block is freed; afterwards the pointer may no longer be
    // queried.
    note_heap(-static_cast<std::int64_t>(malloc_usable_size(p)));
  }
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
// The size passed in is ignored: the count uses the usable size of the block, which may be larger.
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace {

// Peak heap growth over `work`, in bytes (what was allocated before it and freed during it is not counted).
template <class Work>
std::int64_t peak_heap_of(Work work) {
  // Both counters are cleared before tracking is switched on, so each measurement starts from
  // zero. They are shared globals, so two measurements must not overlap.
  g_live_heap = 0;
  g_peak_heap = 0;
  g_track_heap = true;
  work();
  g_track_heap = false;
  return g_peak_heap.load();
}

// 10 Hz for three hours: 108,000 points with time, position, elevation and speed.
const std::vector<std::uint8_t>& generated_gpx() {
  // Built on the first call and kept, so the read, the import and the gpsbabel benchmarks use the
  // same bytes and generate them once.
  static const std::vector<std::uint8_t> bytes = [] {
    std::string text = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"bench\"><trk><name>Bench</name><trkseg>\n";
    constexpr int kPoints = 10 * 3 * 3600;
    char line[256];
    for (int i = 0; i < kPoints; ++i) {
      // Steps of 100 ms. The date is fixed text in the format below and just the time of day is
      // computed, so the track must stay within one day: point 36,000 is 01:00:00.000 and the
      // last, 107,999, is 02:59:59.900.
      const long long ms = 1704067200000LL + i * 100LL;
      const long long s = ms / 1000;
      // Latitude climbs steadily, while longitude restarts every 600 points (one minute) and speed
      // every 50, running from 3.00 to 3.49.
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
  // The fallback is relative to the working directory, so it depends on where the program is
  // started.
  const std::filesystem::path dir = std::filesystem::path(env ? env : "../shared/testdata") / "gpx";
  std::error_code ec;
  // With the error code, a missing folder yields an end iterator instead of an exception: the loop
  // does not run and the empty list makes the callers skip.
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    // The comparison is case-sensitive, so a file ending in ".GPX" is left out.
    if (entry.path().extension() == ".gpx") out.push_back(entry.path());
  }
  return out;
}

// 10 Hz for three hours in the Vakaros CSV export's columns.
const std::vector<std::uint8_t>& generated_vakaros_csv() {
  static const std::vector<std::uint8_t> bytes = [] {
    // Eight columns, in the order of the values written for each row below; a column added here
    // needs its value there too.
    std::string text = "timestamp,latitude,longitude,sog_kts,cog,hdg_true,heel,trim\n";
    constexpr int kRows = 10 * 3 * 3600;
    char line[256];
    for (int i = 0; i < kRows; ++i) {
      const long long ms = 1704067200000LL + i * 100LL;
      const long long s = ms / 1000;
      // The course grows by 0.1 degrees a row and wraps after 3,600 rows, so it runs from 0.0 to
      // 359.9 and never reaches 360.
      std::snprintf(line, sizeof line, "2024-01-01T%02lld:%02lld:%02lld.%03lldZ,%.9f,%.9f,%.3f,%.1f,%.1f,%.1f,%.1f\n",
                    (s / 3600) % 24, (s / 60) % 60, s % 60, ms % 1000, 45.0 + i * 1e-6, 9.0 + (i % 600) * 2e-6,
                    6.0 + (i % 50) * 0.01, (i % 3600) * 0.1, (i % 3600) * 0.1 + 2, (i % 30) * 0.5, (i % 20) * 0.2);
      text += line;
    }
    return std::vector<std::uint8_t>(text.begin(), text.end());
  }();
  return bytes;
}

// 10 Hz for three hours in SailGP telemetry channels (speeds in km/h, units in the names).
const std::vector<std::uint8_t>& generated_sailgp_csv() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::string text =
        "TIME,LATITUDE_GPS_unk,LONGITUDE_GPS_unk,BOAT_SPEED_km_h_1,GPS_SOG_km_h_1,TWS_SGP_km_h_1,AWS_SGP_km_h_1,"
        "AWA_SGP_deg,ANGLE_CA1_deg,HEADING_deg,HEEL_deg,TRIM_deg,TRK_RACE_NUM_unk,TRK_LEG_NUM_unk\n";
    constexpr int kRows = 10 * 3 * 3600;
    char line[320];
    for (int i = 0; i < kRows; ++i) {
      const long long ms = 1704067200000LL + i * 100LL;
      const long long s = ms / 1000;
      // Integer division gives the race and leg numbers. A race lasts 36,000 rows (one hour) and a
      // leg 6,000 (ten minutes), so six legs fill a race: row 35,999 is race 1, leg 6, and row
      // 36,000 is race 2, leg 1.
      std::snprintf(line, sizeof line,
                    "2024-01-01T%02lld:%02lld:%02lld.%03lldZ,%.9f,%.9f,%.2f,%.2f,%.2f,%.2f,%.1f,%.1f,%.1f,%.1f,%.1f,%d,%d\n",
                    (s / 3600) % 24, (s / 60) % 60, s % 60, ms % 1000, 45.0 + i * 1e-6, 9.0 + (i % 600) * 2e-6,
                    60.0 + (i % 50) * 0.1, 59.0 + (i % 50) * 0.1, 25.0 + (i % 40) * 0.1, 70.0 + (i % 40) * 0.2,
                    (i % 3600) * 0.05, (i % 90) * 0.3, (i % 3600) * 0.1, (i % 30) * 0.2, (i % 20) * 0.1, 1 + i / 36000,
                    1 + (i / 6000) % 6);
      text += line;
    }
    return std::vector<std::uint8_t>(text.begin(), text.end());
  }();
  return bytes;
}

// One CSV import of the bytes finished into a saved log.
void import_csv_once(const std::vector<std::uint8_t>& bytes, const char* provider,
                     bw::Executor& executor = bw::sequential_executor()) {
  // The VKX, FIT and Expedition benchmarks come through here too, under the same file name; the
  // provider and the bytes are what differ between them.
  bw::core::NativeImportSourceRequest request;
  request.providerId = provider;
  request.fileName = "bench.csv";
  request.bytes = bytes;
  auto result = bw::core::parse_native_import_source(std::move(request), executor);
  // A failed import is reported on stderr but does not stop the benchmark, so its timing still
  // appears among the results.
  if (!result.ok()) std::fprintf(stderr, "%s import failed: %s\n", provider, result.error().c_str());
  benchmark::DoNotOptimize(result);
}

// Measures the heap in one separate run and then times the imports with tracking off, so the
// counting does not weigh on the timings. The caller has already built the bytes, so they are not
// part of the peak.
void import_csv_bytes(benchmark::State& state, const std::vector<std::uint8_t>& bytes, const char* provider,
                      bw::Executor& executor = bw::sequential_executor()) {
  const std::int64_t peak = peak_heap_of([&] { import_csv_once(bytes, provider, executor); });
  state.counters["file_MiB"] = static_cast<double>(bytes.size()) / (1 << 20);
  // Peak as a multiple of the input: 100 MiB of heap for a 40 MiB file gives 2.5. The bytes must
  // not be empty.
  state.counters["peak_heap_x_file"] = static_cast<double>(peak) / static_cast<double>(bytes.size());
  for (auto _ : state) import_csv_once(bytes, provider, executor);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}

void BM_VakarosCsvGenerated10Hz3h_ToKf2(benchmark::State& state) {
  import_csv_bytes(state, generated_vakaros_csv(), "vakaros-csv");
}
void BM_SailGpCsvGenerated10Hz3h_ToKf2(benchmark::State& state) {
  import_csv_bytes(state, generated_sailgp_csv(), "sailgp-csv");
}

// 10 Hz for three hours as an Expedition keyed log of one boat (times in days since 1899-12-30).
const std::vector<std::uint8_t>& generated_expedition_keyed() {
  static const std::vector<std::uint8_t> bytes = [] {
    // The second line gives the key for each name above it: BSP is 1, Lat 48, Lon 49, Heel 18, COG
    // 50 and TWD 9. The rows repeat these keys before their values, so the two must agree; boat
    // and time come first without a key.
    std::string text = "!Boat,Utc,BSP,Lat,Lon,Heel,COG,TWD\n!boat,utc,1,48,49,18,50,9\n!v10.3\n";
    constexpr int kRows = 10 * 3 * 3600;
    char line[256];
    for (int i = 0; i < kRows; ++i) {
      // One row is 0.1 s, about 0.00000116 of a day, so the time needs its ten decimals; with
      // five, neighbouring rows would mostly carry the same time.
      std::snprintf(line, sizeof line, "0,%.10f,1,%.2f,48,%.7f,49,%.7f,18,%.1f,50,%.1f,9,%.1f\n",
                    45292.0 + i * 0.1 / 86400.0, 6.0 + (i % 50) * 0.01, 45.0 + i * 1e-6, 9.0 + (i % 600) * 2e-6,
                    (i % 30) * 0.5, (i % 3600) * 0.1, 200.0 + (i % 100) * 0.1);
      text += line;
    }
    return std::vector<std::uint8_t>(text.begin(), text.end());
  }();
  return bytes;
}

void BM_ExpeditionKeyedGenerated10Hz3h_ToKf2(benchmark::State& state) {
  import_csv_bytes(state, generated_expedition_keyed(), "expedition-csv");
}

// 10 Hz for three hours as a Vakaros VKX stream: positions at 10 Hz; wind, water speed, depth and one
// load sensor at 1 Hz; both RaceSense line-end units pinging at 1 Hz; a start every 20 minutes.
const std::vector<std::uint8_t>& generated_vkx() {
  static const std::vector<std::uint8_t> bytes = [] {
    bw::core::test::VkxWriter s;
    constexpr int kEpochs = 10 * 3 * 3600;
    constexpr std::int64_t kT0 = 1718000000000;
    double lat = 43.3, lon = 5.3;
    for (int i = 0; i < kEpochs; ++i) {
      const std::int64_t t = kT0 + 100 * i;
      const double sec = i / 10.0;
      // The board changes every 90 s: 1 up to 89.9 s, then -1 until 179.9 s, and so on.
      const int board = static_cast<int>(sec / 90) % 2 == 0 ? 1 : -1;
      // Gives 262 degrees on one board and 178 on the other: 220 + 42 + 360 = 622, less 360, is
      // 262. Adding 360 keeps the argument positive, since fmod keeps the sign.
      const double hdg = std::fmod(220.0 + board * 42.0 + 360.0, 360.0);
      // Knots to metres per second: 6.5 knots become about 3.34.
      const double sog_ms = (6.5 + 0.2 * std::sin(sec / 7)) * 1852 / 3600;
      // A tenth of a second of travel, turned from metres into degrees. A degree of longitude
      // shrinks with the cosine of the latitude, hence the extra divisor on the next line.
      lat += sog_ms / 10 * std::cos(hdg * M_PI / 180) / 111320;
      lon += sog_ms / 10 * std::sin(hdg * M_PI / 180) / (111320 * std::cos(lat * M_PI / 180));
      // Half the heading in radians, because a quaternion holds the cosine and sine of half the
      // turn: a heading of 262 degrees uses 131.
      const float half = static_cast<float>(hdg * M_PI / 360);
      s.position(t, lat, lon, static_cast<float>(sog_ms), static_cast<float>(hdg * M_PI / 180), 2.0f,
                 {std::cos(half), 0.05f, 0.0f, std::sin(half)});
      // Positions are written at each epoch; what follows is written at one epoch in ten, which
      // makes it 1 Hz.
      if (i % 10 != 5) continue;
      // The offsets of 1 to 6 ms give these records distinct, rising times that stay before the
      // next position at t + 100.
      s.wind(t + 1, static_cast<float>(board * 35.0), 8.0f);
      s.water_speed(t + 2, static_cast<float>(sog_ms), 0.1f);
      s.depth(t + 3, 12.0f);
      s.load(t + 4, {'F', 'S', ' ', '1'}, 250.0f);
      s.line(t + 5, 0, 43.3f, 5.3f);
      s.line(t + 6, 1, 43.301f, 5.302f);
      // Reached because 12,000 is a multiple of 10, so a remainder of 5 also passes the test
      // above. It holds nine times, at epochs 5, 12,005 and so on to 96,005. The record is stamped
      // five minutes ahead of its neighbours, so the stream is not strictly in time order.
      if (i % 12000 == 5) s.timer(t + 300000, 3);
    }
    return s.bytes;
  }();
  return bytes;
}

void BM_VkxGenerated10Hz3h_Decode(benchmark::State& state) {
  const auto& bytes = generated_vkx();
  for (auto _ : state) {
    auto set = bw::core::decode_vkx_records(bytes);
    benchmark::DoNotOptimize(set);
  }
  state.counters["file_MiB"] = static_cast<double>(bytes.size()) / (1 << 20);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}

// Boat log and both mark logs finished into KF2 bytes.
void BM_VkxGenerated10Hz3h_ToKf2(benchmark::State& state) { import_csv_bytes(state, generated_vkx(), "vkx"); }

// The largest activity of the shared FIT samples; empty when the samples are absent.
std::vector<std::uint8_t> largest_fit_sample() {
  const char* env = std::getenv("BW_TESTDATA_DIR");
  const std::filesystem::path path =
      std::filesystem::path(env ? env : "../shared/testdata") / "fit" / "2019-02-17-062644-ELEMNT-297E-195-0.fit";
  std::ifstream in(path, std::ios::binary);
  // If the file could not be opened, the iterators deliver nothing and the vector is empty, which
  // both FIT benchmarks test for.
  return std::vector<std::uint8_t>{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// That activity decoded, archived and finished into a saved log.
void BM_FitLargestSample_ToKf2(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = largest_fit_sample();
  // Has to come before the measurement, which divides by the file size.
  if (bytes.empty()) {
    state.SkipWithError("FIT sample absent");
    return;
  }
  // The executor follows the benchmark's arguments, set where it is registered with
  // with_and_without_pool.
  import_csv_bytes(state, bytes, "fit", bw::bench::executor_of(state));
}

// The decoder's share of that import: every object read and every data message decoded, as the import
// does, with nothing kept.
void BM_FitLargestSample_Decode(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = largest_fit_sample();
  if (bytes.empty()) {
    state.SkipWithError("FIT sample absent");
    return;
  }
  for (auto _ : state) {
    // Made anew in each iteration, so no decoder state carries over from one pass to the next.
    bw::core::fit::FitDecoder decoder;
    bw::core::fit::FitObject object;
    bw::core::fit::FitDecodedMessage message;
    std::size_t pos = 0;
    std::size_t fields = 0;
    while (pos < bytes.size()) {
      // Nothing else in the loop changes pos, so it is this call that must advance it for the loop
      // to end.
      if (!decoder.next(bytes, pos, object).ok()) {
        state.SkipWithError("FIT sample does not decode");
        return;
      }
      // A CRC closes a FIT file, and one stream may chain several files, so the decoder is reset
      // before whatever follows.
      if (object.kind == bw::core::fit::FitObjectKind::crc) decoder.reset();
      if (object.kind != bw::core::fit::FitObjectKind::data) continue;
      if (!decoder.decode(object, message).ok()) {
        state.SkipWithError("FIT sample does not decode");
        return;
      }
      // The total gives the decoded messages a use, so the work is not optimised away.
      fields += message.fields.size();
    }
    benchmark::DoNotOptimize(fields);
  }
  state.counters["file_MiB"] = static_cast<double>(bytes.size()) / (1 << 20);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}

// One import of the bytes: read only, or read and finished into a saved log.
void import_once(const std::vector<std::uint8_t>& bytes, const char* file_name, bool finish,
                 bw::Executor& executor = bw::sequential_executor()) {
  // The executor matters to the finishing branch alone; reading by itself takes none.
  if (finish) {
    bw::core::NativeImportSourceRequest request;
    request.providerId = "gpx";
    request.fileName = file_name;
    request.bytes = bytes;
    auto result = bw::core::parse_native_import_source(std::move(request), executor);
    benchmark::DoNotOptimize(result);
  } else {
    auto result = bw::core::parse_gpx(bytes, file_name, std::nullopt);
    benchmark::DoNotOptimize(result);
  }
}

void import_bytes(benchmark::State& state, const std::vector<std::uint8_t>& bytes, bool finish,
                  bw::Executor& executor = bw::sequential_executor()) {
  // As for the CSV logs, one tracked run comes before the timed ones.
  const std::int64_t peak = peak_heap_of([&] { import_once(bytes, "bench.gpx", finish, executor); });
  state.counters["file_MiB"] = static_cast<double>(bytes.size()) / (1 << 20);
  state.counters["peak_heap_x_file"] = static_cast<double>(peak) / static_cast<double>(bytes.size());
  for (auto _ : state) import_once(bytes, "bench.gpx", finish, executor);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}

void BM_GpxGenerated10Hz3h_Read(benchmark::State& state) { import_bytes(state, generated_gpx(), false); }
void BM_GpxGenerated10Hz3h_ToKf2(benchmark::State& state) {
  import_bytes(state, generated_gpx(), true, bw::bench::executor_of(state));
}

void BM_GpxRealFiles_ToKf2(benchmark::State& state) {
  // The files are read into memory first, so disk access is not timed.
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
  double worst_peak_ratio = 0;
  for (const auto& f : files) {
    total += static_cast<std::int64_t>(f.size());
    // Each file is measured on its own and the worst ratio is kept: peaks of 3 and 5 times the
    // file report 5, where an average would hide the second.
    const std::int64_t peak = peak_heap_of([&] { import_once(f, "real.gpx", true); });
    worst_peak_ratio = std::max(worst_peak_ratio, static_cast<double>(peak) / static_cast<double>(f.size()));
  }
  state.counters["peak_heap_x_file"] = worst_peak_ratio;
  // One iteration imports the whole set, so the bytes processed use the summed size.
  for (auto _ : state) {
    for (const auto& f : files) import_once(f, "real.gpx", true);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * total);
}

// gpsbabel reading the file and writing unicsv to /dev/null; false when it cannot be started or fails.
// Every file is read as tracks ("-t"), as users run it on logs.
bool run_gpsbabel(const std::string& path, const char* input_format = "gpx") {
  return bw::bench::run_program({"gpsbabel", "-t", "-i", input_format, "-f", path, "-o", "unicsv", "-F", "/dev/null"});
}

void gpsbabel_files(benchmark::State& state, const std::vector<std::string>& paths, const char* input_format = "gpx") {
  std::int64_t total = 0;
  // file_size throws for a missing path, so files have to be written before this function is
  // called.
  for (const auto& p : paths) total += static_cast<std::int64_t>(std::filesystem::file_size(p));
  for (auto _ : state) {
    for (const auto& p : paths) {
      // The first failure ends the benchmark. The time of a run includes starting one gpsbabel
      // process for each file.
      if (!run_gpsbabel(p, input_format)) {
        state.SkipWithError("gpsbabel is not installed or failed (scripts/setup installs it)");
        return;
      }
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * total);
}

void BM_GpsbabelGenerated10Hz3h(benchmark::State& state) {
  const auto path = std::filesystem::temp_directory_path() / "brightwake_bench_gpx_10hz_3h.gpx";
  const auto& bytes = generated_gpx();
  {
    // The inner scope closes the stream, so the whole file is flushed before gpsbabel opens it.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  gpsbabel_files(state, {path.string()});
  std::error_code ec;
  // Runs after a failed gpsbabel too, since gpsbabel_files just returns; the error code keeps a
  // failed removal from throwing.
  std::filesystem::remove(path, ec);
}

void BM_GpsbabelRealFiles(benchmark::State& state) {
  std::vector<std::string> paths;
  for (const auto& p : real_gpx_files()) paths.push_back(p.string());
  if (paths.empty()) {
    state.SkipWithError("test data folder absent");
    return;
  }
  gpsbabel_files(state, paths);
}

// gpsbabel's universal CSV reader on the generated CSV logs.
void gpsbabel_generated_csv(benchmark::State& state, const std::vector<std::uint8_t>& bytes, const char* name) {
  // Each caller passes its own name, so the two CSV benchmarks do not overwrite each other's file.
  const auto path = std::filesystem::temp_directory_path() / name;
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  gpsbabel_files(state, {path.string()}, "unicsv");
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

void BM_GpsbabelVakarosCsvGenerated10Hz3h(benchmark::State& state) {
  gpsbabel_generated_csv(state, generated_vakaros_csv(), "brightwake_bench_vakaros_10hz_3h.csv");
}
void BM_GpsbabelSailGpCsvGenerated10Hz3h(benchmark::State& state) {
  gpsbabel_generated_csv(state, generated_sailgp_csv(), "brightwake_bench_sailgp_10hz_3h.csv");
}

BENCHMARK(BM_VakarosCsvGenerated10Hz3h_ToKf2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SailGpCsvGenerated10Hz3h_ToKf2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpeditionKeyedGenerated10Hz3h_ToKf2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FitLargestSample_ToKf2)->Apply(bw::bench::with_and_without_pool);
BENCHMARK(BM_FitLargestSample_Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VkxGenerated10Hz3h_Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VkxGenerated10Hz3h_ToKf2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GpsbabelVakarosCsvGenerated10Hz3h)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GpsbabelSailGpCsvGenerated10Hz3h)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GpxGenerated10Hz3h_Read)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GpxGenerated10Hz3h_ToKf2)->Apply(bw::bench::with_and_without_pool);
BENCHMARK(BM_GpxRealFiles_ToKf2)->Unit(benchmark::kMillisecond);
// The work happens in a child process: wall time is what compares.
BENCHMARK(BM_GpsbabelGenerated10Hz3h)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GpsbabelRealFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
