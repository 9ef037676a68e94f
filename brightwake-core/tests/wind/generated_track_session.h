// A resident session of one generated course: its positions, times, speed and course as the log
// "generated", marked as a windward-leeward race starting at its first row.
#pragma once

#include <utility>

#include "../session/mutation_fixtures.h"
#include "../session/session_fixtures.h"
#include "generated_track.h"

namespace bw::core::testing {

inline ResidentSession generated_track_session(const GeneratedTrack& track) {
  const std::size_t n = track.ts.size();
  ResidentSession session = load_session({session_log(
      "generated", n,
      {FixtureColumn{"sog", "value", "f32", track.sog, {}}, FixtureColumn{"cog", "value", "f32", track.cog, {}}})});
  const std::uint64_t handle = session.log_order.front();
  for (const auto& [key, values] : {std::pair{"ts", &track.ts}, {"lat", &track.lat}, {"lon", &track.lon},
                                    {"x", &track.x}, {"y", &track.y}}) {
    set_core_values(session, handle, key, *values);
  }
  ResidentLog* log = session.mutable_log_for_handle(handle);
  log->metadata.race_type = "WW/LW";
  log->metadata.race_start_time = track.ts.front();
  return session;
}

}  // namespace bw::core::testing
