// Runs the shared log generator (when python3 and the script are at hand) and reads its GPX track
// into plane columns around the first position.
#pragma once

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "brightwake/core/imports/canonical_import_record.h"
#include "brightwake/core/imports/gpx.h"

namespace bw::core::testing {

namespace fs = std::filesystem;

struct GeneratedTrack {
  std::vector<double> ts, lat, lon, x, y, sog, cog;
};

// The generator's course: wind from this direction, legs alternating this often, upwind first.
inline constexpr double kGeneratorWindDeg = 220;
inline constexpr double kGeneratorLegSeconds = 600;

// Runs the generator into a temporary folder and reads its GPX; empty when that is not possible.
inline std::optional<GeneratedTrack> generate_track(double hours, double hz) {
  const fs::path script = fs::path(BW_SOURCE_DIR) / ".." / "shared" / "tools" / "gen-logs.py";
  if (!fs::exists(script) || std::system("python3 -c '' > /dev/null 2>&1") != 0) return std::nullopt;
  const fs::path dir =
      fs::temp_directory_path() / ("bw-generated-track-" + std::to_string(::getpid()) + "-" + std::to_string(hours));
  const std::string command = "python3 '" + script.string() + "' '" + dir.string() + "' " + std::to_string(hours) +
                              " " + std::to_string(hz) + " > /dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return std::nullopt;
  std::ifstream in(dir / "track.gpx", std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fs::remove_all(dir);
  auto record = parse_gpx(bytes, "track.gpx", std::nullopt);
  if (!record) return std::nullopt;
  GeneratedTrack t;
  const std::size_t n = record->rowCount;
  const double lat0 = *f64_at(record->coreColumns.lat, 0);
  const double lon0 = *f64_at(record->coreColumns.lon, 0);
  constexpr double kMetresPerDegree = 111320;
  for (std::size_t i = 0; i < n; ++i) {
    t.ts.push_back(*f64_at(record->coreColumns.ts, i));
    t.lat.push_back(*f64_at(record->coreColumns.lat, i));
    t.lon.push_back(*f64_at(record->coreColumns.lon, i));
    t.x.push_back((*f64_at(record->coreColumns.lon, i) - lon0) * kMetresPerDegree * std::cos(lat0 * M_PI / 180));
    t.y.push_back((*f64_at(record->coreColumns.lat, i) - lat0) * kMetresPerDegree);
  }
  for (const auto& column : record->valueColumns) {
    std::vector<double>* into = column.key == "sog" ? &t.sog : column.key == "cog" ? &t.cog : nullptr;
    if (into == nullptr) continue;
    for (std::size_t i = 0; i < n; ++i) into->push_back(f32_at(column.bytes, i).value_or(NAN));
  }
  if (t.sog.size() != n || t.cog.size() != n) return std::nullopt;
  return t;
}

}  // namespace bw::core::testing
