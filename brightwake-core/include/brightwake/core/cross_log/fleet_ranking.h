// The fleet at one grid time put in race order: ranks (a finished boat keeps the rank it finished
// with), the leader, and each boat's distance to the leader measured along the course through a
// reference boat still racing, so that distances stay continuous when leaders finish.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "brightwake/core/cross_log/fleet_timeline.h"
#include "brightwake/core/cross_log/leg_summaries.h"

namespace bw::core::crosslog {

// Negative when a is before b.
int compare_fleet_states(const FleetState& a, const FleetState& b, bool race_mode, bool pre_start,
                         std::span<const std::string> log_ids);

// Metres, positive when a is ahead of b; NaN when the two are too far apart in time or on legs
// whose lengths are unknown.
double signed_course_distance(const FleetLegLengths& lengths, const FleetState& a, const FleetState& b);

// One grid time's order, ranks and distances.
struct RankedFleet {
  std::vector<std::size_t> order;  // positions into the states, race order
  std::vector<std::uint32_t> rank;  // per state
  std::size_t leader = 0;           // position into the states
  bool race_mode = false;
  double highest_upd = 0;  // over the states
  std::optional<std::size_t> reference;  // position into the states, race mode only
};

// Keeps what lasts from one grid time to the next in race mode: frozen ranks and distances of
// finished boats, the reference boat and the offset from it to the real leader.
class FleetRanking {
 public:
  FleetRanking(std::span<const std::string> log_ids, const FleetLegLengths& lengths);

  // False when the reference boat has no state: the grid time is passed over.
  bool reference_present(std::span<const FleetState> states, std::span<const SampleSeries> series) const;
  // Race order, then ranks, leader and reference boat.
  void order(std::span<const FleetState> states, std::span<const SampleSeries> series, RankedFleet& out);
  void rank(std::span<const FleetState> states, RankedFleet& out);
  // The distance to the leader of one written state (exact or finished); NaN when none, nothing when
  // a finished boat's distance was never recorded.
  std::optional<double> dtl(std::span<const FleetState> states, const RankedFleet& ranked, std::size_t position) const;

  std::vector<std::size_t>& previous_order() { return previous_order_; }
  // Carries the same state (bit for bit) from one grid time to the next as `other`: from here on the
  // two rank alike.
  bool same_state(const FleetRanking& other) const;

 private:
  void sort(std::span<const FleetState> states, bool race_mode, bool pre_start, std::vector<std::size_t>& order);
  void choose_reference(std::span<const FleetState> states, RankedFleet& out);
  void settle(std::size_t log, std::optional<double> frozen);

  std::span<const std::string> log_ids_;
  const FleetLegLengths& lengths_;
  std::vector<std::uint32_t> frozen_rank_;  // 0: none
  std::vector<std::uint8_t> settled_;
  std::size_t settled_count_ = 0;
  std::vector<std::uint8_t> frozen_recorded_;
  std::vector<std::optional<double>> frozen_dtl_;
  std::vector<std::uint8_t> taken_;  // rank() scratch, reused from one grid time to the next
  std::optional<std::size_t> reference_log_;
  double offset_ = 0;  // from the reference boat to the real leader, metres
  std::vector<std::size_t> previous_order_;  // log indexes in the previous grid time's order
};

}  // namespace bw::core::crosslog
