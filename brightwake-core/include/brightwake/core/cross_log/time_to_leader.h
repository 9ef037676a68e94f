// Time to leader: how long ago the leader was where a boat is now, from the leader's progress
// along each leg recorded during the sample loop.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <utility>
#include <vector>

#include "brightwake/core/cross_log/fleet_timeline.h"

namespace bw::core::crosslog {

struct TtlCounters {
  std::uint64_t pending = 0;
  std::uint64_t reference_legs = 0;
  std::uint64_t leader_samples = 0;
  std::uint64_t written = 0;
};

class LeaderTrajectories {
 public:
  // A race-mode grid time's leader; only points that move the leader on are kept.
  void record(const FleetState& leader, TtlCounters& counters);
  // Adds what a later stretch of grid times recorded on its own: of each leg, the points that move the
  // leader on beyond this one's, as recording the two stretches in a row keeps them.
  void append(LeaderTrajectories&& later, TtlCounters& counters);
  // Keys ascending, ready for searching.
  void finish(TtlCounters& counters);
  // Seconds, negative when behind, into `ttl` for every row of one series; `rank` is its output column.
  void fill(const SampleSeries& series, std::span<const float> rank, double gap_ms, std::span<float> ttl,
            TtlCounters& counters) const;

 private:
  // leg -> (progress key, time)
  std::map<std::int32_t, std::vector<std::pair<double, double>>> legs_;
};

}  // namespace bw::core::crosslog
