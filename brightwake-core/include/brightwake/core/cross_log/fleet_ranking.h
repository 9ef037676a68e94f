// The fleet at one grid time put in race order: ranks (a finished boat keeps the rank it finished
// with), the leader, and each boat's distance to the leader measured along the course through a
// reference boat still racing, so that distances stay continuous when leaders finish.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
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
  bool pre_start = false;
  // The pooled boats are ranked beside the states (see FleetRanking::pool); the leader may be one.
  bool pool_apart = false;
  std::optional<std::size_t> pooled_leader;  // log index; `leader` then names no state
};

// Keeps what lasts from one grid time to the next in race mode: frozen ranks and distances of
// finished boats, the reference boat and the offset from it to the real leader.
//
// A finished boat with its rank frozen stays at its finish until the grid ends, the same state at every
// grid time: it can be pooled, kept here once instead of among each grid time's states. The pool holds
// its frozen ranks (taken from the others), the boats not yet settled by rank, and its front in race
// order, so that a grid time costs its own states and not the finished fleet.
class FleetRanking {
 public:
  FleetRanking(std::span<const std::string> log_ids, const FleetLegLengths& lengths);

  // False when the reference boat has no state: the grid time is passed over. `others`: boats held at
  // their finish have states beside these; `reference_held`: the reference boat is one of them.
  bool reference_present(std::span<const FleetState> states, std::span<const SampleSeries> series, bool others,
                         bool reference_held) const;
  // Race order, then ranks, leader and reference boat. With `whole`, the pooled boats are among the
  // states.
  void order(std::span<const FleetState> states, std::span<const SampleSeries> series, RankedFleet& out,
             bool whole = false);
  void rank(std::span<const FleetState> states, RankedFleet& out);
  // True when the race order of these states with the pool's may not be a strict order (a leg unknown
  // beside known ones): the pooled boats then go among the states, as their place in a sort of them all
  // is the sort's own.
  bool needs_whole_fleet(std::span<const FleetState> states) const;

  const std::optional<std::size_t>& reference_log() const { return reference_log_; }
  bool frozen(std::size_t log) const { return frozen_rank_[log] != 0; }
  bool pooled(std::size_t log) const { return pooled_[log] != 0; }
  std::size_t pooled_count() const { return pooled_count_; }
  // Grid index from which a pooled boat has been kept apart.
  std::size_t pooled_since(std::size_t log) const { return pooled_since_[log]; }
  std::uint32_t frozen_rank(std::size_t log) const { return frozen_rank_[log]; }
  // Pools a finished boat of `series` with a frozen rank, held at its finish from grid index `since` on.
  void pool(std::span<const SampleSeries> series, std::size_t log, std::size_t since);
  // A finished boat's distance to the leader; nothing while it was never recorded.
  std::optional<double> finished_dtl(std::size_t log) const;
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
  FleetState pooled_state(std::size_t log) const;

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

  std::vector<std::uint8_t> pooled_;
  std::vector<std::size_t> pooled_since_;
  std::size_t pooled_count_ = 0;
  std::map<std::uint32_t, std::uint32_t> pooled_runs_;  // frozen ranks of the pool: [first, end) by first
  std::optional<std::pair<std::uint32_t, std::size_t>> pooled_best_;  // (smallest frozen rank, log)
  std::set<std::pair<std::uint32_t, std::size_t>> pooled_unsettled_;  // (frozen rank, log)
  std::span<const SampleSeries> series_;  // of the pooled boats, whose states are read again when needed
  std::array<std::optional<std::size_t>, 2> pooled_front_;  // log first in race order, after the start or before
};

}  // namespace bw::core::crosslog
