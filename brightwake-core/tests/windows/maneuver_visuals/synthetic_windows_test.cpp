// Both maneuver windows over the shared synthetic 3-hour track, loaded as two identical boats with
// their maneuvers detected: every tack in the graph, and a fleet typical track equal to each boat's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "brightwake/core/windows/maneuver_visuals/maneuver_graph_payload.h"
#include "brightwake/core/windows/maneuver_visuals/maneuver_track_payload.h"
#include "session/maneuver_detection/maneuver_session_fixture.h"
#include "session/maneuver_detection/synthetic_track.h"

namespace bw::core {
namespace {

// Joins the points of the ranges, in the order given, into one run of floats. Offsets and counts
// are in points, not bytes: with a stride of 16 and an offset of 2, a point is 4 floats, the range
// starts at float 8 and the copy at byte 32. The vector grows first and the bytes go into its new
// tail, so floats from earlier ranges stay in place.
std::vector<float> points_of(const Bytes& packed, std::uint64_t stride, const std::vector<PackedPointRange>& ranges) {
  std::vector<float> out;
  for (const PackedPointRange& r : ranges) {
    const std::size_t floats = stride / 4;
    const std::size_t first = r.point_offset * floats;
    out.resize(out.size() + r.point_count * floats);
    std::memcpy(out.data() + out.size() - r.point_count * floats, packed.data() + first * 4, r.point_count * stride);
  }
  return out;
}

// (t, x, y) of each point; the support differs between a boat's typical and the fleet's.
std::vector<float> positions_of(const std::vector<float>& track_points) {
  std::vector<float> out;
  // A track point is four floats, the fourth being the support left out here. The bound i + 3
  // keeps the reads inside the vector if its length is not a multiple of four.
  for (std::size_t i = 0; i + 3 < track_points.size(); i += 4) {
    out.insert(out.end(), {track_points[i], track_points[i + 1], track_points[i + 2]});
  }
  return out;
}

TEST(ManeuverWindowsSynthetic, every_tack_is_drawn_and_the_fleet_of_twins_is_each_twin) {
  const auto generated = synthetic_track::generate_logs("bw-maneuver-windows-");
  if (!generated) GTEST_SKIP() << "the synthetic log generator or python3 is not available";
  maneuver_fixture::TrackColumns track;
  std::vector<double> sog;
  // The result is kept and asserted only after the folder is removed, because a failed assertion
  // leaves the test at once and would leave the generated files behind.
  const bool read = synthetic_track::read_track(*generated / "track.gpx", track, sog);
  const std::vector<synthetic_track::TrueManeuver> truth = synthetic_track::read_truth(*generated / "maneuvers.csv");
  std::filesystem::remove_all(*generated);
  ASSERT_TRUE(read);

  // The same track goes in twice, so any difference between the two boats or their fleet curve
  // would come from the code under test.
  ResidentSession session = maneuver_fixture::session_with_tracks({track, track});
  // Detection has to run before either window is asked for, and it uses the same wind angle as
  // both requests.
  auto receipt = recompute_maneuvers_v1(
      session, maneuver_fixture::recompute_request(session, synthetic_track::kTrueWindDeg));
  ASSERT_TRUE(receipt) << receipt.error().front().message;

  ManeuverGraphWindowRequest graph;
  graph.contract_name = std::string(kManeuverGraphWindowRequestName);
  graph.contract_version = 1;
  graph.active_type = "tack";
  graph.metric_entries = {"sog"};
  graph.wind_angle_deg = synthetic_track::kTrueWindDeg;
  auto g = validate_maneuver_graph_request(session, graph);
  ASSERT_TRUE(g.ok()) << g.error().front().message;
  EXPECT_EQ(g->state.kind, "ready");
  // Twelve bytes are three floats for each graph point; the track window further down uses
  // sixteen, which are four.
  EXPECT_EQ(g->packed_point_stride_bytes, 12u);
  EXPECT_EQ(g->packed_byte_length, g->packed.size());
  EXPECT_EQ(g->packed_byte_length % 12, 0u);

  std::vector<double> drawn;
  for (const ManeuverGraphSeries& s : g->series) {
    // The twin would give the same times again, so only log0 is taken. An event id is the log id,
    // a bar and the time, and skipping 5 characters passes over log0| to leave the number.
    if (s.series_kind == "thin" && s.log_id == "log0") drawn.push_back(std::strtod(s.event_id.c_str() + 5, nullptr));
  }
  std::size_t tacks = 0, found = 0;
  // A generated tack counts once, at the first trace within the match window. The test asks that
  // no tack is missed; further traces do not make it fail.
  for (const auto& m : truth) {
    if (m.kind != "tack") continue;
    ++tacks;
    for (double t : drawn) {
      if (std::fabs(t - m.ms) <= synthetic_track::kMatchWindowMs) {
        ++found;
        break;
      }
    }
  }
  std::printf("maneuver graph: %zu of %zu generated tacks drawn, %zu thin traces of log0\n", found, tacks, drawn.size());
  // Without a tack in the truth file the next line would compare 0 with 0 and pass.
  ASSERT_GT(tacks, 0u);
  EXPECT_EQ(found, tacks);

  ManeuverTrackWindowRequest tr;
  tr.contract_name = std::string(kManeuverTrackWindowRequestName);
  tr.contract_version = 1;
  tr.active_type = "tack";
  tr.wind_angle_deg = synthetic_track::kTrueWindDeg;
  // This has to follow the graph request on the same session, with the same type and wind angle,
  // because the cache hit expected below relies on the events gathered there.
  auto t = validate_maneuver_track_request(session, tr);
  ASSERT_TRUE(t.ok()) << t.error().front().message;
  EXPECT_TRUE(t->diagnostics.cache_hit);  // the graph's event set
  EXPECT_EQ(t->packed_point_stride_bytes, 16u);
  EXPECT_EQ(t->packed_byte_length % 16, 0u);
  // Curves are filed by direction, so that a fleet curve is compared with the boats' curves of the
  // same direction.
  std::map<std::string, std::vector<float>> fleet;
  std::map<std::string, std::vector<std::vector<float>>> boats;
  for (const ManeuverTrackSeries& s : t->series) {
    const std::vector<float> p = positions_of(points_of(t->packed, 16, s.ranges));
    if (s.series_kind == "fleet_typical") fleet[s.direction] = p;
    if (s.series_kind == "per_boat_typical") boats[s.direction].push_back(p);
  }
  // An empty map would skip the loop below and prove nothing.
  ASSERT_FALSE(fleet.empty());
  for (const auto& [direction, curve] : fleet) {
    ASSERT_EQ(boats[direction].size(), 2u) << direction;
    // The floats are compared exactly, with no tolerance: combining two identical curves must not
    // move a point.
    EXPECT_EQ(boats[direction][0], curve) << direction;
    EXPECT_EQ(boats[direction][1], curve) << direction;
  }
}

}  // namespace
}  // namespace bw::core
