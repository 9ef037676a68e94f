// The shared synthetic 3-hour track of gen-logs.py read back: the track's columns with the wind
// columns derived from the generator's known true wind, and the generator's list of maneuvers.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "brightwake/core/numeric/angles.h"
#include "maneuver/maneuver_track_fixture.h"

namespace bw::core::synthetic_track {

// The generator's true wind direction and its metres per degree of latitude.
constexpr double kTrueWindDeg = 220.0;
constexpr double kMetresPerDegree = 111320.0;
constexpr double kKnotsPerMs = 3600.0 / 1852.0;
constexpr double kMatchWindowMs = 2000.0;

struct TrueManeuver {
  double ms;
  std::string kind;
};

inline double time_of_day_ms(const char* iso) {
  int h = 0, m = 0;
  double s = 0;
  if (std::sscanf(iso + 11, "%d:%d:%lf", &h, &m, &s) != 3) return NAN;
  return ((h * 60.0 + m) * 60.0 + s) * 1000.0;
}

inline bool read_track(const std::filesystem::path& gpx, maneuver_fixture::TrackColumns& t, std::vector<double>& sog) {
  std::ifstream in(gpx);
  std::string line;
  double lat0 = NAN, lon0 = NAN;
  while (std::getline(in, line)) {
    double lat, lon, speed, course;
    char iso[40];
    if (std::sscanf(line.c_str(),
                    "<trkpt lat=\"%lf\" lon=\"%lf\"><time>%39[^<]</time><extensions><speed>%lf</speed><course>%lf",
                    &lat, &lon, iso, &speed, &course) != 5) {
      continue;
    }
    if (std::isnan(lat0)) {
      lat0 = lat;
      lon0 = lon;
    }
    const double x = (lon - lon0) * std::cos(lat0 * kDegToRad) * kMetresPerDegree;
    const double y = (lat - lat0) * kMetresPerDegree;
    const double atw = normalize_crossing_angle(kTrueWindDeg - course);
    const WindFramePoint w = rotate_into_wind(x, y, kTrueWindDeg);
    t.ts.push_back(time_of_day_ms(iso));
    t.x.push_back(x);
    t.y.push_back(y);
    t.rotated_x.push_back(w.x);
    t.updistabs.push_back(w.y);
    t.atw.push_back(atw);
    t.starboard.push_back(atw > 0 ? 1.0 : 0.0);
    sog.push_back(speed * kKnotsPerMs);
  }
  return !t.ts.empty();
}

inline std::vector<TrueManeuver> read_truth(const std::filesystem::path& csv) {
  std::ifstream in(csv);
  std::string line;
  std::vector<TrueManeuver> out;
  std::getline(in, line);
  while (std::getline(in, line)) {
    char iso[40], kind[20];
    int seconds = 0;
    if (std::sscanf(line.c_str(), "%39[^,],%d,%19s", iso, &seconds, kind) == 3) {
      out.push_back({time_of_day_ms(iso), kind});
    }
  }
  return out;
}

// Puts the generated logs (3 hours at 10 Hz) into a fresh temporary folder, which the caller removes:
// a copy of the ones the build wrote when there are, else the generator's output; none when python3
// or the generator is missing.
inline std::optional<std::filesystem::path> generate_logs(const std::string& tag) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / (tag + std::to_string(::getpid()));
  const std::filesystem::path built = std::filesystem::path(BW_GENERATED_LOGS_DIR) / "3h-10hz";
  if (std::filesystem::exists(built / "maneuvers.csv")) {
    std::error_code error;
    std::filesystem::remove_all(dir, error);
    std::filesystem::copy(built, dir, std::filesystem::copy_options::recursive, error);
    if (!error) return dir;
  }
  const std::filesystem::path tool = std::filesystem::path(BW_SOURCE_DIR) / ".." / "shared" / "tools" / "gen-logs.py";
  if (!std::filesystem::exists(tool) || std::system("python3 --version > /dev/null 2>&1") != 0) return std::nullopt;
  const std::string command = "python3 '" + tool.string() + "' '" + dir.string() + "' 3 10";
  if (std::system(command.c_str()) != 0) return std::nullopt;
  return dir;
}

}  // namespace bw::core::synthetic_track
