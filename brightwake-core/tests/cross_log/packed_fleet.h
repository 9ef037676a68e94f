// Test helpers: logs packed into one cross-log request, and the generator's fleet read as such logs.
#pragma once

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "brightwake/core/cross_log/cross_log_kernel.h"
#include "brightwake/core/cross_log/packed_request.h"
#include "brightwake/core/imports/canonical_import_record.h"
#include "brightwake/core/imports/gpx.h"

namespace bw::core::crosslog::testing {

// Turns logs, filled by hand or read from the fleet generator, into one packed cross-log request,
// and reads a kernel result's columns back as doubles. Packing appends each column to a single
// byte buffer and keeps an offset, a byte length and a value count for it, so bytes already in the
// buffer must stay where they are. The generator path runs a Python script, parses the GPX tracks
// it writes, and derives positions, upwind distance, legs and the race start from them. Both kinds
// of log are the same plain struct and go through the same packing.
struct TestLog {
  std::string id;
  std::vector<double> ts, x, y, upd;
  std::vector<std::pair<std::int32_t, double>> legs;   // (row, leg) changes
  std::vector<std::pair<std::int32_t, double>> kinds;  // (row, kind) changes
  bool race = false;
  std::optional<double> race_start;
};

// The offset is the buffer's size before it grows: with 16 bytes held, three values give offset
// 16, byte length 24 and length 3.
inline CrossLogInputColumnRef append_f64(std::vector<std::uint8_t>& bytes, const std::vector<double>& values) {
  CrossLogInputColumnRef ref{std::nullopt, "float64", {bytes.size(), 8 * values.size()}, values.size()};
  const std::size_t at = bytes.size();
  bytes.resize(at + 8 * values.size());
  // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
  if (!values.empty()) std::memcpy(bytes.data() + at, values.data(), 8 * values.size());
  return ref;
}

// No points means no series at all, not one of length zero. Row numbers are widened to doubles so
// that both columns use the float64 layout.
inline std::optional<CrossLogSeriesRef> append_series(std::vector<std::uint8_t>& bytes,
                                                      const std::vector<std::pair<std::int32_t, double>>& points) {
  if (points.empty()) return std::nullopt;
  std::vector<double> rows, values;
  for (const auto& [row, value] : points) {
    rows.push_back(row);
    values.push_back(value);
  }
  CrossLogSeriesRef series;
  series.idx = append_f64(bytes, rows);
  series.val = append_f64(bytes, values);
  return series;
}

// The row count comes from ts alone, so x, y and upd need at least as many values.
inline CrossLogDerivedPackedRequest pack_logs(const std::vector<TestLog>& logs) {
  CrossLogDerivedPackedRequest request;
  for (const TestLog& log : logs) {
    CurrentLegEntryRequest entry;
    entry.log_id = log.id;
    entry.length = log.ts.size();
    entry.ts = append_f64(request.packed_bytes, log.ts);
    entry.x = append_f64(request.packed_bytes, log.x);
    entry.y = append_f64(request.packed_bytes, log.y);
    entry.updistabs = append_f64(request.packed_bytes, log.upd);
    entry.leg_series = append_series(request.packed_bytes, log.legs);
    entry.leg_kind_series = append_series(request.packed_bytes, log.kinds);
    entry.is_race_log = log.race;
    entry.race_start_time = log.race_start;
    request.entries.push_back(std::move(entry));
  }
  return request;
}

// One output column of a kernel result as doubles.
inline std::vector<double> output_column(const CrossLogKernelResult& result, std::string_view log_id,
                                         std::string_view key) {
  // An id or key that is not found ends in the empty vector, which looks the same as a column
  // without rows.
  for (const CrossLogOutputEntry& entry : result.entries) {
    if (entry.log_id != log_id) continue;
    for (std::size_t i = 0; i < kOutputKeys.size(); ++i) {
      if (kOutputKeys[i] != key) continue;
      const PackedColumnRef& ref = entry.column(i);
      std::vector<double> values(ref.length);
      for (std::size_t r = 0; r < ref.length; ++r) {
        float v;
        std::memcpy(&v, result.payload.data() + ref.bytes.offset + 4 * r, 4);
        values[r] = v;
      }
      return values;
    }
  }
  return {};
}

// The generator's wind and legs: from 220 degrees, legs of 600 s alternating upwind and downwind.
inline constexpr double kFleetWindDeg = 220;
// Leg numbers are worked out from elapsed time with this value, not read from the tracks, so it
// must agree with the generator.
inline constexpr double kFleetLegSeconds = 600;

// `boats` boats on one course, boat k `lag` seconds behind boat 0; empty when the generator cannot run.
inline std::optional<std::vector<TestLog>> generated_fleet(double hours, double hz, int boats, double lag) {
  namespace fs = std::filesystem;
  const fs::path script = fs::path(BW_SOURCE_DIR) / ".." / "shared" / "tools" / "gen-logs.py";
  // Running an empty program first gives a machine without python3 the same nullopt as one without
  // the script.
  if (!fs::exists(script) || std::system("python3 -c '' > /dev/null 2>&1") != 0) return std::nullopt;
  // The process id keeps test processes that run at once out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / ("bw-generated-fleet-" + std::to_string(::getpid()));
  const std::string command = "python3 '" + script.string() + "' '" + dir.string() + "' " + std::to_string(hours) +
                              " " + std::to_string(hz) + " --boats " + std::to_string(boats) + " --lag " +
                              std::to_string(lag) + " > /dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return std::nullopt;
  std::vector<TestLog> fleet;
  std::optional<std::pair<double, double>> origin;
  const double w = kFleetWindDeg * M_PI / 180;
  for (int k = 0; k < boats; ++k) {
    std::ifstream in(dir / ("boat" + std::to_string(k)) / "track.gpx", std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto record = parse_gpx(bytes, "track.gpx", std::nullopt);
    if (!record) return std::nullopt;
    TestLog log;
    log.id = "boat" + std::to_string(k);
    log.race = true;
    const std::size_t n = record->rowCount;
    // The first fix of boat 0 is the origin for the whole fleet; an origin for each boat would
    // lose their positions relative to one another.
    if (!origin) origin = {*f64_at(record->coreColumns.lat, 0), *f64_at(record->coreColumns.lon, 0)};
    constexpr double kMetresPerDegree = 111320;
    for (std::size_t i = 0; i < n; ++i) {
      const double t = *f64_at(record->coreColumns.ts, i);
      // A degree of longitude shrinks with the cosine of the latitude, taken at the origin for all
      // rows: at 60 degrees, 0.001 degree is 0.001 * 111320 * 0.5, about 55.7 m.
      const double x =
          (*f64_at(record->coreColumns.lon, i) - origin->second) * kMetresPerDegree * std::cos(origin->first * M_PI / 180);
      const double y = (*f64_at(record->coreColumns.lat, i) - origin->first) * kMetresPerDegree;
      log.ts.push_back(t);
      log.x.push_back(x);
      log.y.push_back(y);
      // Projects the position on the direction the wind comes from, so larger is further upwind:
      // 100 m due south gives -100 * cos(220 degrees), about 76.6 m.
      log.upd.push_back(std::sin(w) * x + std::cos(w) * y);
      // Times are in milliseconds and legs count from 1 at this boat's own first sample: 599999 ms
      // is still leg 1, 600000 ms begins leg 2.
      const auto leg = static_cast<int>(std::floor((t - log.ts.front()) / 1000 / kFleetLegSeconds)) + 1;
      // A point is stored only where the leg changes; the empty check makes row 0 the first one.
      if (log.legs.empty() || log.legs.back().second != leg) {
        log.legs.emplace_back(static_cast<std::int32_t>(i), leg);
        log.kinds.emplace_back(static_cast<std::int32_t>(i), leg % 2 == 1 ? 1.0 : -1.0);
      }
    }
    log.race_start = log.ts.front();
    fleet.push_back(std::move(log));
  }
  fs::remove_all(dir);
  // Each boat's own start, set above, gives way to boat 0's, so the fleet shares one race start.
  // With no boats the body never runs, so front() is not called on an empty fleet.
  for (TestLog& log : fleet) log.race_start = fleet.front().ts.front();
  return fleet;
}

}  // namespace bw::core::crosslog::testing
