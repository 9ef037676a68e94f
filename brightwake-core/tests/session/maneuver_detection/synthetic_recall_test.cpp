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
#include "session/maneuver_detection/synthetic_track.h"

namespace bw::core {
namespace {

using synthetic_track::TrueManeuver;
using synthetic_track::kMatchWindowMs;
using synthetic_track::kTrueWindDeg;

TEST(ManeuverRecall, finds_the_tacks_and_gybes_of_the_synthetic_track) {
  const std::optional<std::filesystem::path> generated = synthetic_track::generate_logs("bw-recall-");
  if (!generated) GTEST_SKIP() << "the synthetic log generator or python3 is not available";
  const std::filesystem::path& dir = *generated;
  maneuver_fixture::TrackColumns track;
  std::vector<double> sog;
  const bool read = synthetic_track::read_track(dir / "track.gpx", track, sog);
  const std::vector<TrueManeuver> truth = synthetic_track::read_truth(dir / "maneuvers.csv");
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
