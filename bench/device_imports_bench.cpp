// Device log imports: a generated 10 Hz, three-hour NMEA 0183 log (RMC, VHW, HDG, true and apparent
// MWV) finished into KF2 bytes beside gpsbabel reading it (nmea in, unicsv to /dev/null), and the
// decoding of a VTK file of 100,000 trackpoints.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_logs.h"
#include "brightwake/core/imports/import_entry.h"
#include "brightwake/core/imports/nmea/nmea_import.h"
#include "brightwake/core/imports/vtk/vtk_log.h"

namespace {

// Frames a body as an NMEA sentence. The checksum is the XOR of the characters between the dollar
// sign and the asterisk, so the body must contain neither. A body of just "A" gives 41 in
// hexadecimal.
std::string nmea_sentence(const char* body) {
  unsigned sum = 0;
  for (const char* c = body; *c; ++c) sum ^= static_cast<unsigned char>(*c);
  // The asterisk, two digits, CR, LF and the terminator take six of the eight bytes.
  char checksum[8];
  std::snprintf(checksum, sizeof checksum, "*%02X\r\n", sum & 0xFF);
  return "$" + std::string(body) + checksum;
}

// The sentences of the shared log generator: a boat tacking every 90 s in 12 knots from 220 degrees.
const std::vector<std::uint8_t>& generated_nmea() {
  // The text is generated once, on the first call, and shared by the benchmarks that read it.
  // Callers take the reference before their timed loops, so generation is not measured.
  static const std::vector<std::uint8_t> bytes = [] {
    std::string text;
    constexpr int kEpochs = 10 * 3 * 3600;
    double lat = 43.3, lon = 5.3;
    char body[160];
    for (int i = 0; i < kEpochs; ++i) {
      const double s = i / 10.0;
      // The side changes every 900 epochs. The first board has a wind angle of 42 and a heading of
      // 262 degrees, the next has -42 and 178.
      const int board = static_cast<int>(s / 90) % 2 == 0 ? 1 : -1;
      const double twa = board * 42.0;
      const double hdg = std::fmod(220.0 + twa + 360.0, 360.0);
      const double sog = 6.5 + 0.2 * std::sin(s / 7);
      // Knots become metres per second, then metres per tenth of a second, then degrees. At 6.5
      // knots a step is about 0.33 m. Longitude is also divided by the cosine of the latitude,
      // because a degree of longitude shrinks away from the equator.
      lat += sog * 1852 / 3600 / 10 * std::cos(hdg * M_PI / 180) / 111320;
      lon += sog * 1852 / 3600 / 10 * std::sin(hdg * M_PI / 180) / (111320 * std::cos(lat * M_PI / 180));
      // The clock starts at 12:00:00 and ends within 14:59:59, so the fixed date in the RMC
      // sentence never has to roll over.
      const int t = 12 * 3600 + static_cast<int>(s);
      const int cs = (i % 10) * 10;
      // RMC carries whole degrees followed by minutes: 43.3 is written as 4318.0000. The zero
      // padding in the format keeps the minutes two digits wide before the point, and longitude
      // gets three digits for its degrees.
      const double lat_min = (lat - static_cast<int>(lat)) * 60;
      const double lon_min = (lon - static_cast<int>(lon)) * 60;
      std::snprintf(body, sizeof body, "GPRMC,%02d%02d%02d.%02d,A,%02d%07.4f,N,%03d%07.4f,E,%.2f,%.1f,210625,,,",
                    (t / 3600) % 24, (t / 60) % 60, t % 60, cs, static_cast<int>(lat), lat_min, static_cast<int>(lon),
                    lon_min, sog, hdg);
      text += nmea_sentence(body);
      std::snprintf(body, sizeof body, "IIVHW,%.1f,T,,M,%.2f,N,%.2f,K", hdg, sog, sog * 1.852);
      text += nmea_sentence(body);
      std::snprintf(body, sizeof body, "IIHDG,%.1f,,,,", hdg);
      text += nmea_sentence(body);
      // MWV angles run from 0 to 360, so -42 is written as 318.0. Adding 360 before fmod keeps the
      // result from going negative.
      std::snprintf(body, sizeof body, "IIMWV,%.1f,T,%.1f,N,A", std::fmod(twa + 360.0, 360.0), 12.0);
      text += nmea_sentence(body);
      std::snprintf(body, sizeof body, "IIMWV,%.1f,R,%.1f,N,A", std::fmod(twa * 0.7 + 360.0, 360.0), 12.0 + sog * 0.6);
      text += nmea_sentence(body);
    }
    return std::vector<std::uint8_t>(text.begin(), text.end());
  }();
  return bytes;
}

// Writes seven bits per byte, lowest first, with the high bit set on all bytes but the last. 300
// becomes AC 02 in hexadecimal, and zero still takes one byte.
void put_varint(std::vector<std::uint8_t>& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(v));
}

// Maps signed values to unsigned ones so that small negatives stay short as varints: -1 becomes 1,
// 1 becomes 2 and -50 becomes 99. The cast before the left shift keeps that shift unsigned.
std::uint64_t zigzag(std::int64_t v) { return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63); }

// 100,000 trackpoints at 10 Hz with speed, course, attitude quaternion and fix state.
const std::vector<std::uint8_t>& generated_vtk() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> file, message, payload;
    constexpr int kTrackpoints = 100'000;
    for (int i = 0; i < kTrackpoints; ++i) {
      // Each pair is a field number and its value ready for put_varint, so values that can be
      // negative go through zigzag first. Trackpoint 25 has 1,750,000,002 in field 1 and 50 in
      // field 2.
      const std::uint64_t fields[][2] = {
          {1, 1'750'000'000u + static_cast<std::uint64_t>(i / 10)},
          {2, static_cast<std::uint64_t>((i % 10) * 10)},
          {3, zigzag(433000000 + i * 7)},
          {4, zigzag(53000000 + i * 5)},
          {5, static_cast<std::uint64_t>(65 + i % 7)},
          {6, static_cast<std::uint64_t>((220 + i / 900) % 360)},
          {7, zigzag(980)},
          {8, zigzag(-50 + i % 100)},
          {9, zigzag(20)},
          {10, zigzag(190)},
      };
      message.clear();
      for (const auto& f : fields) {
        // The low three bits of a key hold the wire type, here 0 for a varint. Field numbers below
        // 16 keep the key in one byte.
        put_varint(message, f[0] << 3);
        put_varint(message, f[1]);
      }
      payload.clear();
      // The message is wrapped as field 1 with wire type 2, which is a length followed by that
      // many bytes.
      put_varint(payload, (1u << 3) | 2);
      put_varint(payload, message.size());
      payload.insert(payload.end(), message.begin(), message.end());
      // Each record is preceded by its payload size in two bytes, low byte first. The payload must
      // therefore stay below 65,536 bytes, which ten varint fields do by far.
      file.push_back(static_cast<std::uint8_t>(payload.size() & 0xFF));
      file.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
      file.insert(file.end(), payload.begin(), payload.end());
    }
    return file;
  }();
  return bytes;
}

bw::core::NativeImportSourceRequest nmea_request(const std::vector<std::uint8_t>& bytes) {
  bw::core::NativeImportSourceRequest request;
  request.providerId = "nmea";
  request.fileName = "bench.nmea";
  request.bytes = bytes;
  return request;
}

// A failed import is only reported on stderr; the benchmark carries on.
void import_nmea(bw::core::NativeImportSourceRequest request) {
  auto result = bw::core::parse_native_import_source(std::move(request));
  if (!result.ok()) std::fprintf(stderr, "NMEA import failed: %s\n", result.error().c_str());
  benchmark::DoNotOptimize(result);
}

void BM_NmeaGenerated10Hz3h_ToKf2(benchmark::State& state) {
  const auto& bytes = generated_nmea();
  // Resident growth over one import in a fresh child, against the file size; the request holding the
  // file's bytes exists before.
  if (auto peak = bw::bench::measure_in_child([&] {
        // The order matters: the request exists before the high-water mark is reset and the
        // baseline read, so the difference covers the import alone. The factor 1024 turns KiB into
        // bytes, and the second number is not used.
        bw::core::NativeImportSourceRequest request = nmea_request(bytes);
        bw::bench::reset_peak_rss();
        const long before = bw::bench::status_kib("VmRSS");
        import_nmea(std::move(request));
        const long high = bw::bench::status_kib("VmHWM");
        return std::array<double, 2>{static_cast<double>(high - before) * 1024.0, 0};
      })) {
    // A value of 2 means that the process grew by twice the file size. The counter is missing when
    // the child gave no result.
    state.counters["peak_rss_x_file"] = (*peak)[0] / static_cast<double>(bytes.size());
  }
  state.counters["file_MiB"] = static_cast<double>(bytes.size()) / (1 << 20);
  // Building the request is part of the measured time here.
  for (auto _ : state) import_nmea(nmea_request(bytes));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}

void BM_NmeaGenerated10Hz3h_Read(benchmark::State& state) {
  const auto& bytes = generated_nmea();
  for (auto _ : state) {
    auto record = bw::core::parse_nmea(bytes, "bench.nmea", std::nullopt);
    benchmark::DoNotOptimize(record);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}

void BM_GpsbabelNmeaGenerated10Hz3h(benchmark::State& state) {
  const auto path = std::filesystem::temp_directory_path() / "brightwake_bench_nmea_10hz_3h.nmea";
  const auto& bytes = generated_nmea();
  {
    // The inner scope closes the stream, so the whole file is written before gpsbabel opens it.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  for (auto _ : state) {
    // The loop is left with break rather than return, so the temporary file is still removed
    // below.
    if (!bw::bench::run_program({"gpsbabel", "-t", "-i", "nmea", "-f", path.string(), "-o", "unicsv", "-F", "/dev/null"})) {
      state.SkipWithError("gpsbabel is not installed or failed (scripts/setup installs it)");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing.
  std::filesystem::remove(path, ec);
}

void BM_VtkDecode100kTrackpoints(benchmark::State& state) {
  const auto& bytes = generated_vtk();
  state.counters["file_MiB"] = static_cast<double>(bytes.size()) / (1 << 20);
  for (auto _ : state) {
    // Only decoding is timed; the file was generated before the loop.
    auto log = bw::core::decode_vtk_log(bytes);
    if (!log.ok()) {
      state.SkipWithError(log.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(log);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}

}  // namespace

BENCHMARK(BM_NmeaGenerated10Hz3h_Read)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NmeaGenerated10Hz3h_ToKf2)->Unit(benchmark::kMillisecond);
// The work happens in a child process: wall time is what compares.
BENCHMARK(BM_GpsbabelNmeaGenerated10Hz3h)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VtkDecode100kTrackpoints)->Unit(benchmark::kMillisecond);
