// A session of boats of one windward-leeward race whose tracks (time, x, y per sample) are given, with
// the wind columns computed for a wind from the north: the input of the leg calculation tests.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "../session/mutation_fixtures.h"
#include "../session/session_fixtures.h"
#include "brightwake/core/session/wind_recompute.h"

namespace bw::core::testing {

using TrackSamples = std::vector<std::array<double, 3>>;

inline ResidentSession race_fleet_session(const std::vector<TrackSamples>& tracks, std::int32_t race_number) {
  std::vector<std::string> fixtures;
  for (std::size_t b = 0; b < tracks.size(); ++b) fixtures.push_back(session_log("boat" + std::to_string(b), tracks[b].size()));
  ResidentSession session = load_session(fixtures);
  for (std::size_t b = 0; b < tracks.size(); ++b) {
    const std::uint64_t handle = session.log_order[b];
    std::vector<double> ts, x, y;
    for (const auto& [t, px, py] : tracks[b]) {
      ts.push_back(t);
      x.push_back(px);
      y.push_back(py);
    }
    set_core_values(session, handle, "ts", ts);
    set_core_values(session, handle, "x", x);
    set_core_values(session, handle, "y", y);
    ResidentLog* log = session.mutable_log_for_handle(handle);
    log->metadata.race_type = "ww/lw";
    log->metadata.race_number = race_number;
    log->metadata.race_start_time = 1e12;
  }
  WindRecomputeRequest wind;
  wind.contract_name = std::string(kWindRecomputeContractName);
  wind.contract_version = kWindRecomputeContractVersion;
  wind.log_handles = session.log_order;
  wind.wind_deg = 0;
  EXPECT_TRUE(recompute_wind(session, wind).ok());
  return session;
}

}  // namespace bw::core::testing
