// Recall and precision of the maneuver pipeline on the shared synthetic 3-hour track, whose
// generator writes the true time and kind of every maneuver. The wind columns are derived here
// from the generator's known true wind, as the wind recompute would derive them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "brightwake/core/numeric/angles.h"
#include "session/maneuver_detection/maneuver_session_fixture.h"

namespace bw::core {
namespace {

// The generator's true wind direction and its metres per degree of latitude.
constexpr double kTrueWindDeg = 220.0;
constexpr double kMetresPerDegree = 111320.0;
constexpr double kKnotsPerMs = 3600.0 / 1852.0;
constexpr double kMatchWindowMs = 2000.0;

struct TrueManeuver {
  double ms;
  std::string kind;
};

double time_of_day_ms(const char* iso) {
  int h = 0, m = 0;
  double s = 0;
  if (std::sscanf(iso + 11, "%d:%d:%lf", &h, &m, &s) != 3) return NAN;
  return ((h * 60.0 + m) * 60.0 + s) * 1000.0;
}

bool read_track(const std::filesystem::path& gpx, maneuver_fixture::TrackColumns& t, std::vector<double>& sog) {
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

std::vector<TrueManeuver> read_truth(const std::filesystem::path& csv) {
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

TEST(ManeuverRecall, finds_the_tacks_and_gybes_of_the_synthetic_track) {
  const std::filesystem::path tool = std::filesystem::path(BW_SOURCE_DIR) / ".." / "shared" / "tools" / "gen-logs.py";
  if (!std::filesystem::exists(tool) || std::system("python3 --version > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "the synthetic log generator or python3 is not available";
  }
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("bw-recall-" + std::to_string(::getpid()));
  const std::string command = "python3 '" + tool.string() + "' '" + dir.string() + "' 3 10";
  ASSERT_EQ(std::system(command.c_str()), 0);
  maneuver_fixture::TrackColumns track;
  std::vector<double> sog;
  const bool read = read_track(dir / "track.gpx", track, sog);
  const std::vector<TrueManeuver> truth = read_truth(dir / "maneuvers.csv");
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(read);
  ASSERT_EQ(track.ts.size(), 108000u);

  ResidentSession session = maneuver_fixture::session_with_tracks({track});
  auto receipt = recompute_maneuvers_v1(session, maneuver_fixture::recompute_request(session, kTrueWindDeg));
  ASSERT_TRUE(receipt) << receipt.error().front().message;
  const json::Value& data = *session.log_for_handle(session.log_order[0])->maneuver_data;

  struct Found {
    double ms;
    std::string kind;
  };
  std::vector<Found> found;
  for (const json::Value& e : data.find("events")->as_array()) {
    double t = 0;
    if (e.find("eventTs")->to_double(t)) found.push_back({t, e.find("type")->as_string()});
  }
  // A board change at a leg change is a side change too; the generator names it by the leg change.
  std::size_t expected = 0, recalled = 0, at_roundings = 0, extra = 0;
  std::vector<double> errors;
  std::vector<bool> used(found.size(), false);
  for (const TrueManeuver& m : truth) {
    if (m.kind != "tack" && m.kind != "gybe") continue;
    ++expected;
    for (std::size_t i = 0; i < found.size(); ++i) {
      if (!used[i] && found[i].kind == m.kind && std::fabs(found[i].ms - m.ms) <= kMatchWindowMs) {
        used[i] = true;
        ++recalled;
        errors.push_back(std::fabs(found[i].ms - m.ms));
        break;
      }
    }
  }
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (used[i]) continue;
    const bool rounding = std::any_of(truth.begin(), truth.end(), [&](const TrueManeuver& m) {
      return (m.kind == "bearaway" || m.kind == "roundup") && std::fabs(found[i].ms - m.ms) <= kMatchWindowMs;
    });
    ++(rounding ? at_roundings : extra);
  }
  std::sort(errors.begin(), errors.end());
  const double recall = expected ? static_cast<double>(recalled) / expected : 0;
  const double precision = found.empty() ? 0 : static_cast<double>(recalled) / (recalled + extra);
  const double median_ms = errors.empty() ? NAN : errors[errors.size() / 2];
  std::printf("maneuver recall %.4f (%zu of %zu), precision %.4f (%zu extra), median time error %.0f ms; "
              "%zu side changes at leg changes\n",
              recall, recalled, expected, precision, extra, median_ms, at_roundings);
  EXPECT_GE(recall, 0.98);
  EXPECT_LE(static_cast<double>(extra), 0.02 * expected);
  EXPECT_LE(median_ms, kMatchWindowMs);
}

}  // namespace
}  // namespace bw::core
