// Race order, ranks, the leader and distances to the leader at one grid time.
#include "brightwake/core/cross_log/fleet_ranking.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "brightwake/core/cross_log/fleet_legs.h"

namespace bw::core::crosslog {

namespace {

// Two boats further apart in time than this (ms) have no distance along the course.
constexpr double kCourseDistanceTimeLimitMs = 60000;

// As in the other comparisons here, a negative result puts a first.
int higher_first(double a, double b) {
  if (a > b) return -1;
  if (a < b) return 1;
  return 0;  // equal or unordered
}

// Finite before non-finite; 0 when both finite or both not.
int finite_first(double a, double b) {
  const bool fa = std::isfinite(a), fb = std::isfinite(b);
  if (fa == fb) return 0;
  return fa ? -1 : 1;
}

std::string_view id_of(std::span<const std::string> ids, std::size_t index) {
  return index < ids.size() ? std::string_view(ids[index]) : std::string_view();
}

int tie_break(const FleetState& a, const FleetState& b, std::span<const std::string> ids) {
  // A NaN upd leaves the tie open, and sort then falls back on series order. Infinite values are
  // still compared.
  if (std::isnan(a.upd) || std::isnan(b.upd)) return 0;
  if (const int c = higher_first(a.upd, b.upd)) return c;
  if (a.finished != b.finished) return a.finished ? -1 : 1;
  // Finish times count only when both are known; otherwise the ids decide.
  if (a.finished && std::isfinite(a.finish_ts) && std::isfinite(b.finish_ts) && a.finish_ts != b.finish_ts) {
    return a.finish_ts < b.finish_ts ? -1 : 1;
  }
  const int c = id_of(ids, a.log_index).compare(id_of(ids, b.log_index));
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

}  // namespace

// Negative when a is ahead. Outside a race the higher upd leads; before the start it does too,
// with missing values last. In a race the higher leg leads whatever the progress, and on equal or
// unknown legs the lower progress does: 120 comes before 180.
int compare_fleet_states(const FleetState& a, const FleetState& b, bool race_mode, bool pre_start,
                         std::span<const std::string> log_ids) {
  if (!race_mode) {
    if (const int c = higher_first(a.upd, b.upd)) return c;
  } else if (pre_start) {
    if (const int c = finite_first(a.upd, b.upd)) return c;
    if (const int c = higher_first(a.upd, b.upd)) return c;
  } else if (std::isfinite(a.leg) && std::isfinite(b.leg) && a.leg != b.leg) {
    return a.leg > b.leg ? -1 : 1;
  } else {
    if (const int c = finite_first(a.progress, b.progress)) return c;
    // Two non-finite keys (+inf and -inf too) tell nothing: the ties decide.
    if (std::isfinite(a.progress)) {
      if (a.progress < b.progress) return -1;
      if (a.progress > b.progress) return 1;
    }
  }
  return tie_break(a, b, log_ids);
}

// Distance of a relative to b, negative when a is behind, NaN when it cannot be told. Swapping the
// arguments does not simply flip the sign, since a boat on a later leg than b gets 0.
double signed_course_distance(const FleetLegLengths& lengths, const FleetState& a, const FleetState& b) {
  if (!std::isfinite(a.time) || !std::isfinite(b.time) || std::abs(b.time - a.time) > kCourseDistanceTimeLimitMs) {
    return kNan;
  }
  if (a.log_index == b.log_index) return 0;
  // This comes before the leg checks, so an inactive boat needs no leg. The result may be NaN if
  // an upd is.
  if (a.inactive || b.inactive) return a.upd - b.upd;
  if (!std::isfinite(a.leg) || !std::isfinite(b.leg)) return kNan;
  const std::int64_t la = round_i32(a.leg), lb = round_i32(b.leg);
  if (la == lb) {
    if (round_i32(a.kind) == kKindReach && round_i32(b.kind) == kKindReach) {
      // Less to turn is further ahead: a with 300 left against b with 100 gives -200.
      return std::isfinite(a.toturn) && std::isfinite(b.toturn) ? b.toturn - a.toturn : kNan;
    }
    if (!std::isfinite(a.upd) || !std::isfinite(b.upd)) return kNan;
    const double d = a.upd - b.upd;
    // upd falls on a downwind leg, so the larger value is the boat behind: 500 against 300 gives
    // -200.
    return round_i32(a.kind) == kKindDownwind ? -d : d;
  }
  if (la > lb) return 0;
  // Every leg in between needs a fleet length; more legs between than lengths known cannot all have one.
  if (static_cast<std::uint64_t>(lb - la - 1) > lengths.size()) return kNan;
  // Summed over the legs strictly between the two boats. One leg without a fleet length makes the
  // whole distance unknown rather than too short.
  double between = 0;
  for (std::int64_t leg = la + 1; leg < lb; ++leg) {
    const auto at = lengths.find(static_cast<std::int32_t>(leg));
    if (at == lengths.end()) return kNan;
    between += std::max(at->second, 0.0);
  }
  if (!std::isfinite(b.currentlegsailed)) return kNan;
  // An unknown toturn counts as 0, whereas an unknown currentlegsailed of b gives NaN above.
  const double remaining = std::isfinite(a.toturn) ? std::max(a.toturn, 0.0) : 0.0;
  // For a on leg 2 with 300 to turn, b on leg 4 with 200 sailed and leg 3 of length 1000, the
  // result is -(200 + 300 + 1000) = -1500.
  return -(std::max(b.currentlegsailed, 0.0) + remaining + between);
}

// The per-log vectors are indexed by a log's place in log_ids. A frozen rank of 0 means none has
// been given yet, as ranks start at 1.
FleetRanking::FleetRanking(std::span<const std::string> log_ids, const FleetLegLengths& lengths)
    : log_ids_(log_ids),
      lengths_(lengths),
      frozen_rank_(log_ids.size(), 0),
      settled_(log_ids.size(), 0),
      frozen_recorded_(log_ids.size(), 0),
      frozen_dtl_(log_ids.size()),
      pooled_(log_ids.size(), 0),
      pooled_since_(log_ids.size(), 0) {}

// False only in race mode, when a reference log is set that is neither held nor among the states.
bool FleetRanking::reference_present(std::span<const FleetState> states, std::span<const SampleSeries> series,
                                     bool others, bool reference_held) const {
  if (!reference_log_) return true;
  // Boats held at their finish are race logs.
  const bool race_mode = others || std::any_of(states.begin(), states.end(),
                                               [&](const FleetState& s) { return series[s.log_index].is_race_log(); });
  if (!race_mode || reference_held) return true;
  return std::any_of(states.begin(), states.end(), [&](const FleetState& s) { return s.log_index == *reference_log_; });
}

// Takes a finished boat out of the states and keeps its held state for ranking. Its rank must
// already be frozen and it must be pooled once only, because the count and the runs are updated
// without a check for repeats.
void FleetRanking::pool(std::span<const SampleSeries> series, std::size_t log, std::size_t since) {
  // Must be set before pooled_state is called below, which reads it.
  series_ = series;
  const std::uint32_t r = frozen_rank_[log];
  pooled_[log] = 1;
  pooled_since_[log] = since;
  ++pooled_count_;
  if (!pooled_best_ || r < pooled_best_->first) pooled_best_.emplace(r, log);
  if (!settled_[log]) pooled_unsettled_.emplace(r, log);
  const FleetState held = pooled_state(log);
  // Frozen ranks are distinct: the new one joins the runs either side of it.
  auto after = pooled_runs_.upper_bound(r);
  // Runs are half-open. With [1, 3) and [4, 6) held, adding rank 3 first absorbs the later run,
  // giving [3, 6), and then extends the earlier one to [1, 6).
  std::uint32_t first = r, end = r + 1;
  if (after != pooled_runs_.end() && after->first == end) {
    end = after->second;
    after = pooled_runs_.erase(after);
  }
  if (after != pooled_runs_.begin() && std::prev(after)->second == first) {
    std::prev(after)->second = end;
  } else {
    pooled_runs_.emplace(first, end);
  }
  // Held states are never before the start: the pre-start order and the other are both kept.
  for (const bool pre_start : {false, true}) {
    std::optional<std::size_t>& front = pooled_front_[pre_start ? 1 : 0];
    if (!front) {
      front = log;
      continue;
    }
    const int c = compare_fleet_states(held, pooled_state(*front), true, pre_start, log_ids_);
    // Ties go to the lower index, the same rule sort uses, so the front does not depend on the
    // order of pooling.
    if (c < 0 || (c == 0 && log < *front)) front = log;
  }
}

FleetState FleetRanking::pooled_state(std::size_t log) const { return held_state(series_[log], log); }

// The order is not transitive once a leg is unknown. Take A on leg 3 with progress 50, B on leg 2
// with 10 and C without a leg with 30: A beats B by leg, B beats C and C beats A by progress. One
// front boat then cannot stand for the pool. With an inactive boat the order goes by upd, so legs
// do not matter.
bool FleetRanking::needs_whole_fleet(std::span<const FleetState> states) const {
  if (pooled_count_ == 0 || std::any_of(states.begin(), states.end(), [](const FleetState& s) { return s.inactive; })) {
    return false;
  }
  return std::any_of(states.begin(), states.end(), [](const FleetState& s) { return !std::isfinite(s.leg); });
}

// Empty means nothing was recorded for the log; NaN means it was settled with no known distance.
std::optional<double> FleetRanking::finished_dtl(std::size_t log) const {
  if (!frozen_recorded_[log]) return std::nullopt;
  return frozen_dtl_[log].value_or(kNan);
}

void FleetRanking::sort(std::span<const FleetState> states, bool race_mode, bool pre_start,
                        std::vector<std::size_t>& order) {
  // Ties keep series order, which makes the order total.
  const auto before = [&](std::size_t i, std::size_t j) {
    const int c = compare_fleet_states(states[i], states[j], race_mode, pre_start, log_ids_);
    return c != 0 ? c < 0 : states[i].log_index < states[j].log_index;
  };
  order.resize(states.size());
  bool reused = false;
  // previous_order_ holds log indexes while order holds positions in states. They are the same
  // numbers only when no log is missing.
  if (previous_order_.size() == states.size() && states.size() == log_ids_.size()) {
    // Every log has a state and the states are in series order: try the previous order first.
    for (std::size_t k = 0; k < states.size(); ++k) order[k] = previous_order_[k];
    reused = std::is_sorted(order.begin(), order.end(), before);
  }
  if (!reused) {
    for (std::size_t k = 0; k < states.size(); ++k) order[k] = k;
    // Small fleets are sorted by insertion within order itself, without the temporary buffer that
    // stable_sort may allocate.
    if (states.size() <= 20) {
      for (std::size_t k = 1; k < order.size(); ++k) {
        const std::size_t v = order[k];
        std::size_t j = k;
        for (; j > 0 && before(v, order[j - 1]); --j) order[j] = order[j - 1];
        order[j] = v;
      }
    } else {
      std::stable_sort(order.begin(), order.end(), before);
    }
  }
  previous_order_.resize(order.size());
  for (std::size_t k = 0; k < order.size(); ++k) previous_order_[k] = states[order[k]].log_index;
  // With logs missing, the indexes just stored could not be read back as positions, so they are
  // dropped.
  if (states.size() != log_ids_.size()) previous_order_.clear();
}

void FleetRanking::settle(std::size_t log, std::optional<double> frozen) {
  // Tested before the flag is set below, so settling a log again does not count it twice.
  if (!settled_[log]) ++settled_count_;
  // The set is keyed by rank and log, so the frozen rank must not change between pool and here.
  if (pooled_[log]) pooled_unsettled_.erase({frozen_rank_[log], log});
  settled_[log] = 1;
  frozen_recorded_[log] = 1;
  frozen_dtl_[log] = frozen;
}

// Must run before rank, which reads the order and the flags set here. With whole set, the pool is
// not ranked apart and states has to include the pooled boats.
void FleetRanking::order(std::span<const FleetState> states, std::span<const SampleSeries> series, RankedFleet& out,
                         bool whole) {
  out.pool_apart = pooled_count_ > 0 && !whole;
  out.race_mode = out.pool_apart || std::any_of(states.begin(), states.end(), [&](const FleetState& s) {
                    return series[s.log_index].is_race_log();
                  });
  out.pre_start = std::any_of(states.begin(), states.end(), [](const FleetState& s) { return s.inactive; });
  sort(states, out.race_mode, out.pre_start, out.order);
}

void FleetRanking::rank(std::span<const FleetState> states, RankedFleet& out) {
  const std::size_t n = states.size();
  out.rank.assign(n, 0);
  out.pooled_leader.reset();
  if (!out.race_mode) {
    for (std::size_t k = 0; k < n; ++k) out.rank[out.order[k]] = static_cast<std::uint32_t>(k + 1);
  } else {
    const std::size_t limit = std::max(n, log_ids_.size());
    // Ranks reach at most the frozen ones (up to `limit`) and n more: the scratch is cleared where it
    // was set, not over its whole length at each grid time.
    std::vector<std::uint8_t>& taken = taken_;
    if (taken.size() < limit + n + 2) taken.resize(limit + n + 2, 0);
    for (const std::size_t p : out.order) {
      // Frozen ranks are handed out before any others, so a finished boat keeps its place. With A,
      // B, C in race order and C frozen at 1, A gets 2 and B gets 3. If two states claim one
      // frozen rank, the first in race order keeps it.
      const std::uint32_t r = frozen_rank_[states[p].log_index];
      if (r >= 1 && r <= limit && !taken[r]) {
        out.rank[p] = r;
        taken[r] = 1;
      }
    }
    // The pool's ranks are taken too: its runs are stepped over, each once.
    auto run = out.pool_apart ? pooled_runs_.begin() : pooled_runs_.end();
    // next never moves back, so all free ranks are found in one sweep. With a pooled run [1, 3)
    // and two unranked boats, it jumps to 3 and they get 3 and 4.
    std::size_t next = 1;
    for (const std::size_t p : out.order) {
      if (out.rank[p] != 0) continue;
      for (;;) {
        while (run != pooled_runs_.end() && run->second <= next) ++run;
        if (run != pooled_runs_.end() && run->first <= next) {
          next = run->second;
        } else if (taken[next]) {
          ++next;
        } else {
          break;
        }
      }
      out.rank[p] = static_cast<std::uint32_t>(next);
      taken[next] = 1;
    }
    // Freezing waits until all ranks are out. A boat just finished keeps the rank of this grid
    // time from now on.
    for (const std::size_t p : out.order) {
      if (states[p].finished && frozen_rank_[states[p].log_index] == 0) frozen_rank_[states[p].log_index] = out.rank[p];
    }
    // The entries set in taken are exactly the ranks given out, so this loop leaves it all zero
    // for the next call.
    for (const std::uint32_t r : out.rank) {
      if (r < taken.size()) taken[r] = 0;
    }
  }
  out.highest_upd = -std::numeric_limits<double>::infinity();
  // A NaN upd compares false and leaves the maximum unchanged. With no states it stays at minus
  // infinity.
  for (const FleetState& s : states) out.highest_upd = std::max(out.highest_upd, s.upd);
  // The first in race order leads unless another boat holds rank 1, which can happen through a
  // frozen rank.
  out.leader = out.order.empty() ? 0 : out.order.front();
  bool first_found = false;
  for (const std::size_t p : out.order) {
    if (out.rank[p] == 1) {
      out.leader = p;
      first_found = true;
      break;
    }
  }
  if (out.pool_apart) {
    if (pooled_best_->first == 1) {
      out.pooled_leader = pooled_best_->second;
    } else if (!first_found) {
      // No rank 1: the first in race order leads, of the states or of the pool.
      const std::size_t front = *pooled_front_[out.pre_start ? 1 : 0];
      const FleetState* mine = out.order.empty() ? nullptr : &states[out.order.front()];
      const FleetState theirs = pooled_state(front);
      // With no states at all, 1 makes the pool's front boat the leader.
      const int c = mine ? compare_fleet_states(*mine, theirs, true, out.pre_start, log_ids_) : 1;
      if (c > 0 || (c == 0 && front < mine->log_index)) out.pooled_leader = front;
    }
    // The leader has no position in states, so the largest index marks that and pooled_leader
    // names the log.
    if (out.pooled_leader) out.leader = std::numeric_limits<std::size_t>::max();
  }
  out.reference.reset();
  if (out.race_mode && (n > 0 || out.pool_apart)) choose_reference(states, out);
}

// Picks the racing boat that distances are measured from and settles finished boats.
// reference_log_ and offset_ carry over between calls: a boat's distance to the leader is its
// distance to the reference plus offset_. Grid times therefore have to be ranked in order.
void FleetRanking::choose_reference(std::span<const FleetState> states, RankedFleet& out) {
  // A boat of the states (at a position) or of the pool.
  struct Pick {
    FleetState state;
    std::uint32_t rank = 0;
    std::optional<std::size_t> position;
  };
  const auto at = [&](std::size_t p) { return Pick{states[p], out.rank[p], p}; };
  const auto smallest_rank = [&](auto eligible) -> std::optional<Pick> {
    std::optional<std::size_t> best;
    for (const std::size_t p : out.order) {
      if (eligible(p) && (!best || out.rank[p] < out.rank[*best])) best = p;
    }
    if (!best) return std::nullopt;
    return at(*best);
  };
  const auto pooled_pick = [&](std::uint32_t rank, std::size_t log) { return Pick{pooled_state(log), rank, {}}; };
  const auto unfinished = [&](std::size_t p) { return !states[p].finished; };
  const bool any_settled = settled_count_ > 0;
  const bool pool = out.pool_apart;

  std::optional<Pick> candidate;
  if (reference_log_) {
    // The previous reference is looked up first, because the chain of offsets continues from that
    // boat.
    for (std::size_t p = 0; p < states.size() && !candidate; ++p) {
      if (states[p].log_index == *reference_log_) candidate = at(p);
    }
    if (!candidate && pool && pooled_[*reference_log_]) {
      candidate = pooled_pick(frozen_rank_[*reference_log_], *reference_log_);
    }
  }
  if (!candidate) {
    // With finished boats first in race order, the reference is searched among those still racing.
    const bool any_unfinished = std::any_of(states.begin(), states.end(), [](const FleetState& s) { return !s.finished; });
    // No boat is left racing, so out.reference stays empty.
    if ((reference_log_ || any_settled) && !any_unfinished) return;
    // At the very first choice finished boats are eligible too; the walk below then starts from
    // them.
    if (!reference_log_ && !any_settled) {
      candidate = smallest_rank([](std::size_t) { return true; });
      if (pool && pooled_best_ && (!candidate || pooled_best_->first < candidate->rank)) {
        candidate = pooled_pick(pooled_best_->first, pooled_best_->second);
      }
    } else {
      candidate = smallest_rank(unfinished);
    }
    if (!candidate) return;
  }
  // While the reference is still racing, it passes to the best-ranked unfinished boat with offset_
  // unchanged. The candidate is itself unfinished, so one is found.
  if (!candidate->state.finished) candidate = smallest_rank(unfinished);
  // The walk from a finished boat to the next unsettled one behind it: the ranks it passes only grow and
  // settled boats stay settled, so the states are read once in rank order however long the walk.
  std::vector<std::size_t> by_rank;
  std::size_t walked = 0;
  // Hands the reference on from a finished boat to the next one behind. If C finished with offset
  // 0 and the next boat is 150 back, offset_ becomes -150, and a boat 40 behind that one is at
  // -190.
  while (candidate->state.finished) {
    const FleetState c = candidate->state;
    // The reference is at distance 0 from itself, so offset_ alone is its final distance.
    if (!settled_[c.log_index]) settle(c.log_index, std::isfinite(offset_) ? std::optional<double>(offset_) : std::nullopt);
    const std::uint32_t r = candidate->rank;
    if (by_rank.empty() && !out.order.empty()) {
      by_rank = out.order;
      std::sort(by_rank.begin(), by_rank.end(), [&](std::size_t a, std::size_t b) { return out.rank[a] < out.rank[b]; });
    }
    while (walked < by_rank.size() &&
           (out.rank[by_rank[walked]] <= r || settled_[states[by_rank[walked]].log_index])) {
      ++walked;
    }
    std::optional<Pick> next;
    if (walked < by_rank.size()) next = at(by_rank[walked]);
    if (pool) {
      const auto later = pooled_unsettled_.upper_bound({r, std::numeric_limits<std::size_t>::max()});
      // The pooled boat is taken only if it ranks ahead of the next one in states, so the walk
      // visits both groups in one order of rank.
      if (later != pooled_unsettled_.end() && (!next || later->first < next->rank)) {
        next = pooled_pick(later->first, later->second);
      }
    }
    if (!next) {
      const bool unsettled = settled_count_ < settled_.size();
      // Boats yet to settle have no chain back to the leader any more, so their distances become
      // unknown. When all are settled, offset_ is left as it is.
      if (unsettled) offset_ = kNan;
      reference_log_.reset();
      return;
    }
    const double d = signed_course_distance(lengths_, next->state, c);
    // Once one link is unknown, offset_ stays NaN through the rest of the walk.
    offset_ = std::isfinite(d) && std::isfinite(offset_) ? d + offset_ : kNan;
    reference_log_ = next->state.log_index;
    candidate = next;
  }
  reference_log_ = candidate->state.log_index;
  out.reference = candidate->position;
  const FleetState reference = candidate->state;
  const auto settle_against = [&](const FleetState& s) {
    const double d = signed_course_distance(lengths_, s, reference);
    settle(s.log_index, std::isfinite(d) && std::isfinite(offset_) ? std::optional<double>(d + offset_) : std::nullopt);
  };
  // Finished boats the walk did not reach are settled against the new reference, once each: later
  // calls find them settled and keep the value.
  for (const std::size_t p : out.order) {
    if (!states[p].finished || settled_[states[p].log_index]) continue;
    settle_against(states[p]);
  }
  // settle removes the boat from pooled_unsettled_, which is what ends this loop.
  if (pool) {
    while (!pooled_unsettled_.empty()) settle_against(pooled_state(pooled_unsettled_.begin()->second));
  }
}

bool FleetRanking::same_state(const FleetRanking& other) const {
  const auto same = [](const std::optional<double>& a, const std::optional<double>& b) {
    // Compared bit by bit, so a NaN equals the same NaN; with == two identical states holding one
    // would never match.
    return a.has_value() == b.has_value() && (!a || std::memcmp(&*a, &*b, sizeof(double)) == 0);
  };
  return frozen_rank_ == other.frozen_rank_ && settled_ == other.settled_ &&
         frozen_recorded_ == other.frozen_recorded_ && reference_log_ == other.reference_log_ &&
         std::memcmp(&offset_, &other.offset_, sizeof offset_) == 0 && previous_order_ == other.previous_order_ &&
         pooled_ == other.pooled_ &&
         std::equal(frozen_dtl_.begin(), frozen_dtl_.end(), other.frozen_dtl_.begin(), other.frozen_dtl_.end(), same);
}

// Expects the states that ranked was made from. Outside a race the distance is the upd short of
// the highest, so the top boat gets 0 and the others a negative value.
std::optional<double> FleetRanking::dtl(std::span<const FleetState> states, const RankedFleet& ranked,
                                        std::size_t position) const {
  const FleetState& s = states[position];
  if (!ranked.race_mode) {
    return s.upd - ranked.highest_upd;
  }
  // A finished boat uses its recorded distance, which no longer moves with the reference.
  if (s.finished) return finished_dtl(s.log_index);
  if (!ranked.reference) return kNan;
  const double d = signed_course_distance(lengths_, s, states[*ranked.reference]);
  return std::isfinite(d) && std::isfinite(offset_) ? d + offset_ : kNan;
}

}  // namespace bw::core::crosslog
