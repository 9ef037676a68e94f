// The graph and polar windows over the shared synthetic 3-hour track with its maneuvers detected:
// the boat speed decodes to the log's values, the tack markers sit at the detected tacks, and the
// polar points fall at the generator's true wind angles with the log's speeds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "brightwake/core/numeric/angles.h"
#include "brightwake/core/windows/graph/graph_window_payload.h"
#include "brightwake/core/windows/polar/polar_window_payload.h"
#include "session/maneuver_detection/maneuver_session_fixture.h"
#include "session/maneuver_detection/synthetic_track.h"

namespace bw::core {
namespace {

std::vector<float> chart_floats(const Bytes& packed) {
  std::vector<float> out(packed.size() / 4);
  if (!out.empty()) std::memcpy(out.data(), packed.data(), packed.size());
  return out;
}

TEST(ChartWindowsSynthetic, graph_and_polar_show_the_generated_track) {
  const auto generated = synthetic_track::generate_logs("bw-chart-windows-");
  if (!generated) GTEST_SKIP() << "the synthetic log generator or python3 is not available";
  maneuver_fixture::TrackColumns track;
  std::vector<double> sog;
  const bool read = synthetic_track::read_track(*generated / "track.gpx", track, sog);
  std::filesystem::remove_all(*generated);
  ASSERT_TRUE(read);

  ResidentSession session = maneuver_fixture::session_with_tracks({track});
  // The log's own speed and course over ground (the generator's course is the wind less its angle).
  std::vector<double> cog;
  for (double atw : track.atw) cog.push_back(norm360(synthetic_track::kTrueWindDeg - atw));
  ResidentLog* log = session.mutable_log_for_handle(session.log_order[0]);
  for (ResidentColumn& c : log->columns) {
    if (c.key == "sog") c.values = make_typed_buffer(TypedColumn(sog));
  }
  ResidentColumn course = log->columns.back();
  course.key = "cog";
  course.kind = ColumnKind::value;
  course.values = make_typed_buffer(TypedColumn(cog));
  log->columns.push_back(std::move(course));
  rebuild_column_index(*log);
  auto receipt = recompute_maneuvers_v1(
      session, maneuver_fixture::recompute_request(session, synthetic_track::kTrueWindDeg));
  ASSERT_TRUE(receipt) << receipt.error().front().message;

  GraphWindowRequest graph;
  graph.contract_name = std::string(kGraphWindowRequestContract);
  graph.contract_version = 1;
  graph.metric_keys = {"sog"};
  graph.max_points = 500000;
  auto g = build_graph_window_payload(session, graph);
  ASSERT_TRUE(g.ok()) << g.error().front().message;
  ASSERT_EQ(g->output_point_count, sog.size());  // within the budget nothing is thinned
  const std::vector<float> points = chart_floats(g->packed);
  std::size_t mismatched = 0;
  for (std::size_t i = 0; i < sog.size(); ++i) {
    mismatched += points[2 * i + 1] == static_cast<float>(sog[i]) ? 0 : 1;
    mismatched += points[2 * i] == static_cast<float>((track.ts[i] - track.ts[0]) / 1000.0) ? 0 : 1;
  }
  EXPECT_EQ(mismatched, 0u);

  std::vector<double> detected;
  const json::Value* events = session.log_for_handle(session.log_order[0])->maneuver_data->find("events");
  ASSERT_NE(events, nullptr);
  for (const json::Value& e : events->as_array()) {
    const json::Value* type = e.find("type");
    double t = 0;
    if (type != nullptr && type->is_string() && type->as_string() == "tack" && e.find("eventTs")->to_double(t)) {
      detected.push_back(t);
    }
  }
  std::vector<double> marked;
  for (const GraphManeuverMarker& m : g->maneuver_markers) {
    if (m.maneuver_type == "tack") marked.push_back(m.timestamp_ms);
  }
  ASSERT_FALSE(detected.empty());
  EXPECT_EQ(marked, detected);

  PolarWindowRequest polar;
  polar.contract_name = std::string(kPolarWindowRequestContract);
  polar.contract_version = 2;
  polar.wind_angle_deg = synthetic_track::kTrueWindDeg;
  polar.render_cadence_hz = 0;
  polar.low_speed_cutoff_percent = 0;
  polar.max_points = 200000;
  auto p = build_polar_window_payload(session, polar);
  ASSERT_TRUE(p.ok()) << p.error().front().message;
  const std::vector<float> dots = chart_floats(p->packed);
  ASSERT_EQ(dots.size(), 2 * sog.size());
  std::size_t off_angle = 0, off_speed = 0;
  for (std::size_t i = 0; i < sog.size(); ++i) {
    // The generator's true wind angle of the row: course less the wind, signed.
    const double twa = -track.atw[i];
    const double diff = std::fabs(std::remainder(dots[2 * i] - twa, 360.0));
    off_angle += diff <= 2.0 ? 0 : 1;
    off_speed += dots[2 * i + 1] == static_cast<float>(sog[i]) ? 0 : 1;
  }
  EXPECT_EQ(off_angle, 0u);
  EXPECT_EQ(off_speed, 0u);
}

}  // namespace
}  // namespace bw::core
