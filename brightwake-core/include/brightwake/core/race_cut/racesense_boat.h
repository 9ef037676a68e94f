// One boat in one RaceSense race: its start crossing, windward and leeward turns, laps and downwind
// finish from its own track; and the turning regions the boats of a race share.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "brightwake/core/columns/column_rows.h"
#include "brightwake/core/race_cut/race_cut_records.h"
#include "brightwake/core/race_cut/racesense_geometry.h"
#include "brightwake/core/race_cut/racesense_records.h"

namespace bw::core {

// `RaceSenseBoat`: a boat log that carries gun records, with its position columns.
struct RaceSenseBoat {
  std::string log_id;
  std::string label;
  std::string event_key;
  ColumnRows ts, lat, lon;  // shared with the log where its buffers read so
  std::vector<RaceSenseGunRecord> gun_records;
  std::uint64_t log_handle = 0;

  BoatTrack track() const { return {ts, lat, lon}; }
};

// What a boat's analysis needs of its race beside the written record.
struct RaceSenseRaceFrame {
  std::string id;
  double gun_ts = 0;
  std::optional<RaceCutLine> start_line;
  double orientation = 1;  // +1 or -1: the sign that puts the course on the positive side
  bool lines_disagree = false;
  double next_gun = std::numeric_limits<double>::infinity();
  std::optional<RaceCutLine> finish_geometry;
};

// Never fails: what cannot be found is said in the boat's status and review reasons.
ExperimentalRaceBoat analyze_racesense_boat(const RaceSenseRaceFrame& race, const RaceSenseBoat& boat,
                                            const ExperimentalRaceCutOptions& options, double prestart_ms,
                                            double post_finish_ms);

// The race's rounding regions from its boats' visits; adds the shared-region lines to the boats.
std::vector<json::Value> pool_rounding_regions(std::vector<ExperimentalRaceBoat>& boats);

}  // namespace bw::core
