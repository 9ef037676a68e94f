// The leader's trajectory per leg and the time to leader of every row.
#include "brightwake/core/cross_log/time_to_leader.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace bw::core::crosslog {

namespace {

// Linear steps tried from the previous row's position before a binary search.
constexpr std::size_t kProbeSteps = 8;

using Point = std::pair<double, double>;

// The first position whose key is at least q (q lies within the keys), starting near `hint`.
std::size_t first_at_least(const std::vector<Point>& points, double q, std::size_t hint) {
  std::size_t k = std::min(hint, points.size() - 1);
  const auto is_answer = [&](std::size_t i) { return points[i].first >= q && (i == 0 || points[i - 1].first < q); };
  for (std::size_t step = 0; step < kProbeSteps; ++step) {
    if (is_answer(k)) return k;
    if (points[k].first < q) {
      if (k + 1 >= points.size()) break;
      ++k;
    } else {
      if (k == 0) break;
      --k;
    }
  }
  const auto at = std::lower_bound(points.begin(), points.end(), q,
                                   [](const Point& p, double value) { return p.first < value; });
  return std::min(static_cast<std::size_t>(at - points.begin()), points.size() - 1);
}

}  // namespace

void LeaderTrajectories::record(const FleetState& leader, TtlCounters& counters) {
  if (!std::isfinite(leader.leg) || !std::isfinite(leader.progress) || !std::isfinite(leader.time)) return;
  if (leader.inactive || (leader.finished && !leader.exact)) return;
  std::vector<Point>& points = legs_[round_i32(leader.leg)];
  if (!points.empty() && !(leader.progress < points.back().first)) return;
  points.emplace_back(leader.progress, leader.time);
  ++counters.leader_samples;
}

void LeaderTrajectories::append(LeaderTrajectories&& later, TtlCounters& counters) {
  for (auto& [leg, added] : later.legs_) {
    std::vector<Point>& points = legs_[leg];
    if (points.empty()) {
      counters.leader_samples += added.size();
      points = std::move(added);
      continue;
    }
    // Each stretch's points fall along the leg: once one moves the leader on, the rest do too.
    const double reached = points.back().first;
    const auto from = std::find_if(added.begin(), added.end(), [reached](const Point& p) { return p.first < reached; });
    counters.leader_samples += static_cast<std::uint64_t>(added.end() - from);
    points.insert(points.end(), from, added.end());
  }
  later.legs_.clear();
}

void LeaderTrajectories::finish(TtlCounters& counters) {
  for (auto& [leg, points] : legs_) std::reverse(points.begin(), points.end());
  counters.reference_legs = legs_.size();
}

void LeaderTrajectories::fill(const SampleSeries& series, std::span<const float> rank, double gap_ms,
                              std::span<float> ttl, TtlCounters& counters) const {
  const std::span<const double> ts = series.ts();
  const std::uint64_t rows = std::min<std::uint64_t>(series.row_count, ttl.size());
  const double race_start = series.entry->race_start_time;
  std::int32_t hint_leg = kNoLeg;
  std::size_t hint = 0;
  std::uint64_t pending = 0, written = 0;
  // Rows run along one leg for long stretches: each run's leg, kind and trajectory are looked up once.
  const std::vector<LegRun>& runs = series.runs;
  for (std::size_t r = 0; r < runs.size() && runs[r].begin < rows; ++r) {
    const LegRun& run = runs[r];
    if (!std::isfinite(run.leg)) continue;
    const std::uint64_t end = r + 1 < runs.size() ? std::min(rows, runs[r + 1].begin) : rows;
    const bool no_kind = run.kind == kNoKindCode || run.kind == 0;
    const std::int32_t l = round_i32(run.leg);
    const auto at = legs_.find(l);
    const std::vector<Point>* points = at == legs_.end() || at->second.empty() ? nullptr : &at->second;
    if (points != nullptr && (!std::isfinite(points->front().first) || !std::isfinite(points->back().first))) {
      points = nullptr;
    }
    for (std::uint64_t row = run.begin; row < end; ++row) {
      const double t = value_or_nan(ts, row);
      if (!std::isfinite(t)) continue;
      ++pending;
      // round_i32(rank) == 1 without the rounding: floor(r + 0.5) is 1 exactly for r in [0.5, 1.5).
      const bool first = row < rank.size() && rank[row] >= 0.5f && rank[row] < 1.5f;
      // Inactive: a leg of no kind or kind 0, or a time before the race start.
      if (first || no_kind || (std::isfinite(race_start) && t < race_start)) {
        ttl[row] = 0;
        ++written;
        continue;
      }
      if (points == nullptr) continue;
      const double q = series.progress(row, run);
      if (!std::isfinite(q)) continue;
      if (q < points->front().first || q > points->back().first) continue;
      const std::size_t k = first_at_least(*points, q, l == hint_leg ? hint : 0);
      hint_leg = l;
      hint = k;
      double leader_time = (*points)[k].second;
      if (k > 0 && q != (*points)[k].first) {
        const Point& a = (*points)[k - 1];
        const Point& b = (*points)[k];
        if (std::abs(b.second - a.second) > gap_ms) continue;
        leader_time = a.second + (b.second - a.second) * (q - a.first) / (b.first - a.first);
      }
      if (!std::isfinite(leader_time)) continue;
      const double seconds = (leader_time - t) / 1000;
      if (std::isfinite(seconds)) ttl[row] = static_cast<float>(seconds);
      ++written;
    }
  }
  counters.pending += pending;
  counters.written += written;
}

}  // namespace bw::core::crosslog
