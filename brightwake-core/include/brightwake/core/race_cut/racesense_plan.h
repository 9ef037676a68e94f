// The experimental RaceSense WW/LW race finder of VKX logs: one race per gun packet, each boat's
// course from its own track, a plan the user reviews, and on save the reviewed cuts as explicit
// cuts for the race cut slicing. It reads the session and never changes it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "brightwake/core/race_cut/racesense_boat.h"
#include "brightwake/core/race_cut/vkx_race_cut.h"

namespace bw::core {

// One race while it is formed: gun records of one event within 2 s of its first.
struct RaceSenseCluster {
  std::string event_key;
  std::vector<std::pair<std::size_t, RaceSenseGunRecord>> members;  // boat index, record
  double gun_ts = 0;
};

Result<void, CoreError> check_experimental_options(const ExperimentalRaceCutOptions& options);
// Gun records sorted by time, dropping any within 2 s of the last one kept.
std::vector<RaceSenseGunRecord> thin_gun_records(std::vector<RaceSenseGunRecord> records);
std::vector<RaceSenseCluster> cluster_racesense_guns(const std::vector<RaceSenseBoat>& boats);

struct RaceSenseStartLine {
  std::optional<RaceCutLine> line;
  bool disagree = false;
};
RaceSenseStartLine race_start_line(const RaceSenseCluster& cluster);
// +1 or -1: the side of the start line the boats sailed to two to five minutes after the gun.
double racesense_start_orientation(const RaceSenseCluster& cluster, const RaceCutLine& line,
                                   const std::vector<RaceSenseBoat>& boats);

// 64 lowercase hexadecimal digits over the request, the plan's options, sources and proposals.
std::string experimental_plan_id(const VkxRaceCutPlanRequest& request, const ExperimentalRaceCutOptions& options,
                                 const std::vector<json::Value>& sources, const std::vector<ExperimentalRace>& races);

Result<VkxRaceCutPlanResult, CoreError> plan_experimental_racesense_cut(ResidentSession& session,
                                                                         const VkxRaceCutPlanRequest& request,
                                                                         const std::vector<std::uint64_t>& handles);

}  // namespace bw::core
