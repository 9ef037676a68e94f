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
  if (std::isnan(a.upd) || std::isnan(b.upd)) return 0;
  if (const int c = higher_first(a.upd, b.upd)) return c;
  if (a.finished != b.finished) return a.finished ? -1 : 1;
  if (a.finished && std::isfinite(a.finish_ts) && std::isfinite(b.finish_ts) && a.finish_ts != b.finish_ts) {
    return a.finish_ts < b.finish_ts ? -1 : 1;
  }
  const int c = id_of(ids, a.log_index).compare(id_of(ids, b.log_index));
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

}  // namespace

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
    if (a.progress < b.progress) return -1;
    if (a.progress > b.progress) return 1;
  }
  return tie_break(a, b, log_ids);
}

double signed_course_distance(const FleetLegLengths& lengths, const FleetState& a, const FleetState& b) {
  if (!std::isfinite(a.time) || !std::isfinite(b.time) || std::abs(b.time - a.time) > kCourseDistanceTimeLimitMs) {
    return kNan;
  }
  if (a.log_index == b.log_index) return 0;
  if (a.inactive || b.inactive) return a.upd - b.upd;
  if (!std::isfinite(a.leg) || !std::isfinite(b.leg)) return kNan;
  const std::int64_t la = round_i32(a.leg), lb = round_i32(b.leg);
  if (la == lb) {
    if (round_i32(a.kind) == kKindReach && round_i32(b.kind) == kKindReach) {
      return std::isfinite(a.toturn) && std::isfinite(b.toturn) ? b.toturn - a.toturn : kNan;
    }
    if (!std::isfinite(a.upd) || !std::isfinite(b.upd)) return kNan;
    const double d = a.upd - b.upd;
    return round_i32(a.kind) == kKindDownwind ? -d : d;
  }
  if (la > lb) return 0;
  // Every leg in between needs a fleet length; more legs between than lengths known cannot all have one.
  if (static_cast<std::uint64_t>(lb - la - 1) > lengths.size()) return kNan;
  double between = 0;
  for (std::int64_t leg = la + 1; leg < lb; ++leg) {
    const auto at = lengths.find(static_cast<std::int32_t>(leg));
    if (at == lengths.end()) return kNan;
    between += std::max(at->second, 0.0);
  }
  if (!std::isfinite(b.currentlegsailed)) return kNan;
  const double remaining = std::isfinite(a.toturn) ? std::max(a.toturn, 0.0) : 0.0;
  return -(std::max(b.currentlegsailed, 0.0) + remaining + between);
}

FleetRanking::FleetRanking(std::span<const std::string> log_ids, const FleetLegLengths& lengths)
    : log_ids_(log_ids),
      lengths_(lengths),
      frozen_rank_(log_ids.size(), 0),
      settled_(log_ids.size(), 0),
      frozen_recorded_(log_ids.size(), 0),
      frozen_dtl_(log_ids.size()) {}

bool FleetRanking::reference_present(std::span<const FleetState> states, std::span<const SampleSeries> series) const {
  if (!reference_log_) return true;
  const bool race_mode =
      std::any_of(states.begin(), states.end(), [&](const FleetState& s) { return series[s.log_index].is_race_log(); });
  if (!race_mode) return true;
  return std::any_of(states.begin(), states.end(), [&](const FleetState& s) { return s.log_index == *reference_log_; });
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
  if (previous_order_.size() == states.size() && states.size() == log_ids_.size()) {
    // Every log has a state and the states are in series order: try the previous order first.
    for (std::size_t k = 0; k < states.size(); ++k) order[k] = previous_order_[k];
    reused = std::is_sorted(order.begin(), order.end(), before);
  }
  if (!reused) {
    for (std::size_t k = 0; k < states.size(); ++k) order[k] = k;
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
  if (states.size() != log_ids_.size()) previous_order_.clear();
}

void FleetRanking::settle(std::size_t log, std::optional<double> frozen) {
  if (!settled_[log]) ++settled_count_;
  settled_[log] = 1;
  frozen_recorded_[log] = 1;
  frozen_dtl_[log] = frozen;
}

void FleetRanking::order(std::span<const FleetState> states, std::span<const SampleSeries> series, RankedFleet& out) {
  out.race_mode =
      std::any_of(states.begin(), states.end(), [&](const FleetState& s) { return series[s.log_index].is_race_log(); });
  const bool pre_start = std::any_of(states.begin(), states.end(), [](const FleetState& s) { return s.inactive; });
  sort(states, out.race_mode, pre_start, out.order);
}

void FleetRanking::rank(std::span<const FleetState> states, RankedFleet& out) {
  const std::size_t n = states.size();
  out.rank.assign(n, 0);
  if (!out.race_mode) {
    for (std::size_t k = 0; k < n; ++k) out.rank[out.order[k]] = static_cast<std::uint32_t>(k + 1);
  } else {
    const std::size_t limit = std::max(n, log_ids_.size());
    // Ranks reach at most the frozen ones (up to `limit`) and n more: the scratch is cleared where it
    // was set, not over its whole length at each grid time.
    std::vector<std::uint8_t>& taken = taken_;
    if (taken.size() < limit + n + 2) taken.resize(limit + n + 2, 0);
    for (const std::size_t p : out.order) {
      const std::uint32_t r = frozen_rank_[states[p].log_index];
      if (r >= 1 && r <= limit && !taken[r]) {
        out.rank[p] = r;
        taken[r] = 1;
      }
    }
    std::size_t next = 1;
    for (const std::size_t p : out.order) {
      if (out.rank[p] != 0) continue;
      while (taken[next]) ++next;
      out.rank[p] = static_cast<std::uint32_t>(next);
      taken[next] = 1;
    }
    for (const std::size_t p : out.order) {
      if (states[p].finished && frozen_rank_[states[p].log_index] == 0) frozen_rank_[states[p].log_index] = out.rank[p];
    }
    for (const std::uint32_t r : out.rank) taken[r] = 0;
  }
  out.highest_upd = -std::numeric_limits<double>::infinity();
  for (const FleetState& s : states) out.highest_upd = std::max(out.highest_upd, s.upd);
  out.leader = out.order.empty() ? 0 : out.order.front();
  for (const std::size_t p : out.order) {
    if (out.rank[p] == 1) {
      out.leader = p;
      break;
    }
  }
  out.reference.reset();
  if (out.race_mode && n > 0) choose_reference(states, out);
}

void FleetRanking::choose_reference(std::span<const FleetState> states, RankedFleet& out) {
  const auto smallest_rank = [&](std::size_t from, auto eligible) -> std::optional<std::size_t> {
    std::optional<std::size_t> best;
    for (std::size_t k = from; k < out.order.size(); ++k) {
      const std::size_t p = out.order[k];
      if (eligible(p) && (!best || out.rank[p] < out.rank[*best])) best = p;
    }
    return best;
  };
  const auto unfinished = [&](std::size_t p) { return !states[p].finished; };
  const bool any_settled = settled_count_ > 0;

  std::optional<std::size_t> candidate;
  if (reference_log_) {
    for (std::size_t p = 0; p < states.size() && !candidate; ++p) {
      if (states[p].log_index == *reference_log_) candidate = p;
    }
  }
  if (!candidate) {
    std::size_t from = 0;
    if ((reference_log_ || any_settled) && states[out.order.front()].finished) {
      const auto first_unfinished = std::find_if(out.order.begin(), out.order.end(), unfinished);
      if (first_unfinished == out.order.end()) return;
      from = static_cast<std::size_t>(first_unfinished - out.order.begin());
    }
    if (!reference_log_ && !any_settled) {
      candidate = smallest_rank(from, [](std::size_t) { return true; });
    } else {
      candidate = smallest_rank(from, unfinished);
    }
    if (!candidate) return;
  }
  if (!states[*candidate].finished) candidate = smallest_rank(0, unfinished);
  while (states[*candidate].finished) {
    const FleetState& c = states[*candidate];
    if (!settled_[c.log_index]) settle(c.log_index, std::isfinite(offset_) ? std::optional<double>(offset_) : std::nullopt);
    const std::uint32_t r = out.rank[*candidate];
    const auto next = smallest_rank(0, [&](std::size_t p) { return out.rank[p] > r && !settled_[states[p].log_index]; });
    if (!next) {
      const bool unsettled = settled_count_ < settled_.size();
      if (unsettled) offset_ = kNan;
      reference_log_.reset();
      return;
    }
    const double d = signed_course_distance(lengths_, states[*next], c);
    offset_ = std::isfinite(d) && std::isfinite(offset_) ? d + offset_ : kNan;
    reference_log_ = states[*next].log_index;
    candidate = next;
  }
  reference_log_ = states[*candidate].log_index;
  out.reference = candidate;
  for (const std::size_t p : out.order) {
    if (!states[p].finished || settled_[states[p].log_index]) continue;
    const double d = signed_course_distance(lengths_, states[p], states[*candidate]);
    settle(states[p].log_index,
           std::isfinite(d) && std::isfinite(offset_) ? std::optional<double>(d + offset_) : std::nullopt);
  }
}

bool FleetRanking::same_state(const FleetRanking& other) const {
  const auto same = [](const std::optional<double>& a, const std::optional<double>& b) {
    return a.has_value() == b.has_value() && (!a || std::memcmp(&*a, &*b, sizeof(double)) == 0);
  };
  return frozen_rank_ == other.frozen_rank_ && settled_ == other.settled_ &&
         frozen_recorded_ == other.frozen_recorded_ && reference_log_ == other.reference_log_ &&
         std::memcmp(&offset_, &other.offset_, sizeof offset_) == 0 && previous_order_ == other.previous_order_ &&
         std::equal(frozen_dtl_.begin(), frozen_dtl_.end(), other.frozen_dtl_.begin(), other.frozen_dtl_.end(), same);
}

std::optional<double> FleetRanking::dtl(std::span<const FleetState> states, const RankedFleet& ranked,
                                        std::size_t position) const {
  const FleetState& s = states[position];
  if (!ranked.race_mode) {
    return s.upd - ranked.highest_upd;
  }
  if (s.finished) {
    if (!frozen_recorded_[s.log_index]) return std::nullopt;
    return frozen_dtl_[s.log_index].value_or(kNan);
  }
  if (!ranked.reference) return kNan;
  const double d = signed_course_distance(lengths_, s, states[*ranked.reference]);
  return std::isfinite(d) && std::isfinite(offset_) ? d + offset_ : kNan;
}

}  // namespace bw::core::crosslog
