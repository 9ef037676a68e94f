// Offset mark turn refinement: a nearest-row search over the passage, then the sharpest turn among
// the rows within 3 s, judged on chords reaching 4 s either side. No allocation.
#include "brightwake/core/offset_marks/offset_mark_refinement.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "brightwake/core/numeric/numbers.h"

namespace bw::core {

namespace {

// Rows within this time of the nearest row may take its place.
constexpr double kTurnWindowMs = 3000;
// Chords into and out of a candidate row span this time.
constexpr double kChordMs = 4000;
// 1 - cos(11.48 degrees): a smaller change of direction keeps the nearest row.
constexpr double kRefinementMinTurn = 0.02;
constexpr double kMinChordLength = 1e-9;

bool usable_refinement_value(const OffsetMarkTrack& track, std::uint64_t row) {
  return std::isfinite(track.ts[row]) && std::isfinite(track.x[row]) && std::isfinite(track.y[row]);
}

double track_point_distance(const OffsetMarkTrack& track, std::uint64_t row, OffsetMarkPoint p) {
  return std::hypot(track.x[row] - p.x, track.y[row] - p.y);
}

// First row whose time is not below the bound (a NaN time is not below any bound).
std::uint64_t first_not_below(std::span<const double> ts, double bound) {
  return static_cast<std::uint64_t>(
      std::partition_point(ts.begin(), ts.end(), [bound](double t) { return t < bound; }) - ts.begin());
}

// First row whose time is above the bound (a NaN time counts as above).
std::uint64_t first_above(std::span<const double> ts, double bound) {
  return static_cast<std::uint64_t>(
      std::partition_point(ts.begin(), ts.end(), [bound](double t) { return t <= bound; }) - ts.begin());
}

}  // namespace

std::uint64_t nearer_track_row(std::uint64_t chosen, std::uint64_t further, const OffsetMarkTrack& track,
                               OffsetMarkPoint point) {
  if (!usable_refinement_value(track, further)) return chosen;
  return total_order_less(track_point_distance(track, further, point), track_point_distance(track, chosen, point)) ? further : chosen;
}

OffsetMarkPoint refine_offset_mark_point(const OffsetMarkPassage& passage, const OffsetMarkTrack& track,
                                         OffsetMarkPoint guess) {
  const std::uint64_t n = std::min({track.ts.size(), track.x.size(), track.y.size()});
  // Outside the detection's guarantees: answer no position rather than read past the columns.
  if (passage.anchor_row >= n) return {kNan, kNan};
  const std::span<const double> ts = track.ts.first(n);
  const std::uint64_t first = passage.first_row;
  const std::uint64_t last = std::min(passage.last_row, n - 1);

  std::uint64_t chosen = passage.anchor_row;
  if (first <= last) {
    bool found = false;
    for (std::uint64_t r = first; r <= last; ++r) {
      if (!found) {
        if (usable_refinement_value(track, r)) {
          chosen = r;
          found = true;
        }
        continue;
      }
      chosen = nearer_track_row(chosen, r, track, guess);
    }
    const double t = ts[chosen];
    if (std::isfinite(t)) {
      const std::uint64_t lo = std::max(first, first_not_below(ts, t - kTurnWindowMs));
      const std::uint64_t hi = std::min(last + 1, first_above(ts, t + kTurnWindowMs));
      double best = kRefinementMinTurn;
      for (std::uint64_t i = lo; i < hi; ++i) {
        const std::uint64_t j = std::max(first, first_not_below(ts, ts[i] - kChordMs));
        const std::uint64_t k = std::min(last, first_not_below(ts, ts[i] + kChordMs));
        if (!(j < i && i < k) || !usable_refinement_value(track, j) || !usable_refinement_value(track, i) || !usable_refinement_value(track, k)) continue;
        const double ux = track.x[i] - track.x[j], uy = track.y[i] - track.y[j];
        const double vx = track.x[k] - track.x[i], vy = track.y[k] - track.y[i];
        const double un = std::max(std::hypot(ux, uy), kMinChordLength);
        const double vn = std::max(std::hypot(vx, vy), kMinChordLength);
        const double turn = 1 - std::clamp((ux / un) * (vx / vn) + (uy / un) * (vy / vn), -1.0, 1.0);
        if (turn > best) {
          best = turn;
          chosen = i;
        }
      }
    }
  }
  return {track.x[chosen], track.y[chosen]};
}

}  // namespace bw::core
