// Which physical legs of different boats were sailed together: the pair test, the neighbour test,
// the time sweep's pruning, a leg's support and the order in which legs seed shared episodes.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "brightwake/core/legs/shared_day/shared_day_records.h"
#include "brightwake/core/session/resident_session.h"

namespace bw::core {

// The previous and next leg of the same log in the sorted leg list.
struct PhysicalLegLinks {
  std::vector<std::optional<std::size_t>> previous;
  std::vector<std::optional<std::size_t>> next;
};

// `legs` sorted by start time; links each leg to its neighbours of the same log.
PhysicalLegLinks link_physical_legs(const std::vector<PhysicalLeg>& legs);

// The preparation counts a pair when the test holds in either order.
bool physical_legs_match(const PhysicalLeg& a, const PhysicalLeg& b);
bool neighbouring_physical_legs_agree(std::size_t i, std::size_t j, const std::vector<PhysicalLeg>& legs,
                                      const PhysicalLegLinks& links);
// Drops the active legs that ended before `start_ts_ms`, keeping the order of the rest.
void prune_active_physical_legs(std::vector<std::size_t>& active, const std::vector<PhysicalLeg>& legs,
                                double start_ts_ms);
// Distinct other logs that sailed the leg closely (similar duration, start and end).
std::uint64_t physical_leg_support(const PhysicalLeg& leg, const std::vector<PhysicalLeg>& legs,
                                   const std::vector<std::size_t>& matched);
// Seeds with more support come first, then more matched legs, shorter legs, smaller ids.
bool physical_leg_order(std::size_t a, std::size_t b, const std::vector<PhysicalLeg>& legs,
                        const std::vector<std::uint64_t>& supports,
                        const std::vector<std::vector<std::size_t>>& matched);
// The caller passes a range inside the leg, whose ends have finite times.
EpisodeMembership episode_membership(const PhysicalLeg& leg, std::uint64_t start, std::uint64_t end,
                                     const ResidentLog& log);

}  // namespace bw::core
