// A resident session holding synthetic tracks: the core columns replaced by the track's own time
// and position, and the wind-relative columns the wind recompute would derive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "../session_fixtures.h"
#include "brightwake/core/session/maneuver_detection/detection_pipeline.h"
#include "maneuver/maneuver_track_fixture.h"

namespace bw::core::maneuver_fixture {

// Works in two steps: the logs are first loaded with their wind columns, then ts, x and y are
// overwritten in the loaded session. Log i must stand for track i, and each column of a track
// needs as many rows as its ts.
inline ResidentSession session_with_tracks(const std::vector<TrackColumns>& tracks) {
  std::vector<std::string> logs;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const TrackColumns& t = tracks[i];
    const std::uint64_t n = t.ts.size();
    std::vector<double> sog(n, 6.0);
    // A track without updistabs uses its y in that place; the speed is a constant 6.0 on all rows.
    logs.push_back(testing::session_log("log" + std::to_string(i), n,
                                        {{"rotated_x", "derived", "f64", t.rotated_x, {}},
                                         {"atw", "derived", "f32", t.atw, {}},
                                         {"starboard", "derived", "f32", t.starboard, {}},
                                         {"updistabs", "derived", "f64", t.updistabs.empty() ? t.y : t.updistabs, {}},
                                         {"sog", "value", "f32", sog, {}}}));
  }
  ResidentSession session = testing::load_session(logs);
  for (std::size_t i = 0; i < tracks.size() && i < session.log_order.size(); ++i) {
    ResidentLog* log = session.mutable_log_for_handle(session.log_order[i]);
    for (ResidentColumn& c : log->columns) {
      // Only core columns are replaced, so a derived or value column that shared one of these keys
      // would keep its data.
      if (c.kind != ColumnKind::core) continue;
      if (c.key == "ts") c.values = make_typed_buffer(tracks[i].ts);
      if (c.key == "x") c.values = make_typed_buffer(tracks[i].x);
      if (c.key == "y") c.values = make_typed_buffer(tracks[i].y);
    }
  }
  return session;
}

// Call this after the session is set up: the log handles and the expected model revision are read
// at this moment, and a later change to the session could leave them out of date. Both keys come
// from std::to_string, which writes six decimals, so 220 gives "220.000000" and "core:220.000000".
inline ManeuverRecomputeRequest recompute_request(const ResidentSession& session, double wind_deg) {
  ManeuverRecomputeRequest r;
  r.contract_name = "BrightwakeManeuverRecomputeRequest";
  r.contract_version = 1;
  r.reason = "wind:maneuver-recompute";
  r.log_handles = session.log_order;
  r.wind_deg = wind_deg;
  r.dataset_key = "core:" + std::to_string(wind_deg);
  r.wind_key = std::to_string(wind_deg);
  r.generation = 1;
  r.updated_at_ms = 1.7e12;
  r.expected_model_revision = session.revisions.model_revision;
  return r;
}

}  // namespace bw::core::maneuver_fixture
