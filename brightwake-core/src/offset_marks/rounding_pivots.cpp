// Rounding pivots, their windows and the corridor candidates of each window.
#include "brightwake/core/offset_marks/rounding_pivots.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "brightwake/core/numeric/numbers.h"

namespace bw::core {

namespace {

// Turns peaks of a track's y coordinate into time windows, each with a cost-ordered list of corner
// pairs that may describe the rounding inside it. pivot_windows drives the work: kept_pivots takes
// the pivots supplied with the track, or the detected peaks when there are none, and thins them.
// Each survivor gets a window cut off halfway to its neighbours, and fit_corridor_candidates
// scores three-leg paths through that window's samples. When no path qualifies, a single rough
// pair near the pivot stands in. Port is the direction of falling x.
constexpr double kThinSpacingMs = 3000;
constexpr double kPivotLookMs = 60000;
constexpr double kPivotRiseM = 50;
// Pivots closer than this share of the window are one rounding.
constexpr double kPivotSeparationShare = 0.6;
// A window side that shows less climb (or descent) than this is doubled.
constexpr double kWindowClimbM = 20;
constexpr std::size_t kTurnPositions = 12;
constexpr std::size_t kMaxCandidates = 24;
// Sets the grid step, not an exact count: 40 samples leave 36 positions and a step of 3, so 12
// grid points, while 27 samples leave 23 positions and a step of 1, so 23.
constexpr std::size_t kGridParts = 12;
// A stray sample adds at most this much to a path's residual sum, so one outlier cannot sink an
// otherwise close fit.
constexpr double kPivotResidualCapM = 30;
// Corners sit this far to port of the path.
constexpr double kPivotPortClearanceM = 2;
constexpr double kShortLegPenaltyPerM = 0.015;
constexpr double kFallbackCost = 30;
constexpr double kFallbackMinDistanceM = 10;
constexpr double kPivotLengthFloor = 1e-9;

// Searches "limited to the last index" land on the track's last sample, usable or not.
std::size_t clamp_to_track(const FrameTrack& track, std::size_t i) { return std::min(i, track.length() - 1); }

// Walks the pivots in track order and keeps one when it is far enough from the last one kept, so
// the earliest of a cluster wins. With a 100 s window the limit is 60 s: of pivots at 0, 50 and 70
// s, those at 0 and 70 s stay.
std::vector<std::size_t> kept_pivots(const FrameTrack& track, double window_ms) {
  std::vector<std::size_t> given;
  for (std::uint64_t p : track.input().pivots) given.push_back(static_cast<std::size_t>(std::min<std::uint64_t>(p, SIZE_MAX)));
  const std::vector<std::size_t> candidates = given.empty() ? detect_rounding_pivots(track) : given;
  std::vector<std::size_t> pivots;
  const std::optional<double> race_start = track.input().race_start_time;
  for (std::size_t p : candidates) {
    if (!track.usable(p)) continue;
    // Negated so that a NaN time is dropped too; a pivot exactly at the start time stays.
    if (race_start && !(track.ts(p) >= *race_start)) continue;
    pivots.push_back(p);
  }
  std::sort(pivots.begin(), pivots.end());
  pivots.erase(std::unique(pivots.begin(), pivots.end()), pivots.end());
  std::vector<std::size_t> kept;
  for (std::size_t p : pivots) {
    if (kept.empty() || std::fabs(track.ts(p) - track.ts(kept.back())) > kPivotSeparationShare * window_ms) {
      kept.push_back(p);
    }
  }
  return kept;
}

// Needs more than four samples, or the unsigned n - 4 wraps; the caller asks for at least seven.
// Results lie in 2 to n - 3, so the samples two before and two after each position exist.
std::vector<std::size_t> end_positions(const std::vector<FramePoint>& s) {
  const std::size_t n = s.size();
  std::vector<std::size_t> out;
  const std::size_t dd = n - 4;
  const std::size_t de = std::max<std::size_t>(1, dd / kGridParts);
  for (std::size_t e = 2; e < 2 + dd; e += de) out.push_back(e);
  std::vector<std::pair<double, std::size_t>> turns;
  for (std::size_t e = 2; e + 3 <= n; ++e) turns.emplace_back(bend(s[e - 2], s[e], s[e + 2]), e);
  const std::size_t take = std::min(kTurnPositions, turns.size());
  std::partial_sort(turns.begin(), turns.begin() + static_cast<std::ptrdiff_t>(take), turns.end(),
                    [](const auto& a, const auto& b) {
                      if (a.first != b.first) return total_order_less(b.first, a.first);
                      return a.second < b.second;
                    });
  for (std::size_t k = 0; k < take; ++k) out.push_back(turns[k].second);
  // The grid and the bends can name the same position, and the caller pairs positions by ascending
  // index.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Puts the first corner at the pivot and the second at the later port-side sample whose distance
// from it is closest to the target: for 100 m and samples 80, 95 and 110 m away, the one at 95 m.
// A pivot that is itself the end serves as both corners. No sample to port gives an empty list,
// and pivot_windows then drops the window.
std::vector<CorridorCandidate> fallback_candidate(const FrameTrack& track, std::size_t pivot, std::size_t end,
                                                  double min_distance_m) {
  const FramePoint p = track.at(pivot);
  std::size_t chosen = pivot;
  if (pivot != end) {
    const double target = std::max(min_distance_m, kFallbackMinDistanceM);
    double best = kInf;
    bool found = false;
    for (std::size_t i = pivot + 1; i <= end; ++i) {
      if (!track.usable(i) || !(track.at(i).x < p.x - kPivotPortClearanceM)) continue;
      const double nearness = std::fabs(distance(track.at(i), p) - target);
      if (!found || nearness < best) {
        best = nearness;
        chosen = i;
        found = true;
      }
    }
    if (!found) return {};
  }
  const FramePoint c = track.at(chosen);
  return {CorridorCandidate{{p.x, p.y - kPivotPortClearanceM}, {c.x, c.y - kPivotPortClearanceM}, kFallbackCost, 0, 0}};
}

}  // namespace

std::vector<std::size_t> detect_rounding_pivots(const FrameTrack& track) {
  std::vector<std::size_t> thinned;
  std::vector<double> thinned_y;  // each thinned sample rotated once
  std::size_t stride = 0;
  for (std::size_t k = 0; k < track.usable_count();) {
    const std::size_t i = track.usable_sample(k);
    thinned.push_back(i);
    thinned_y.push_back(track.at(i).y);
    k = track.next_spaced(k + 1, track.ts(i), kThinSpacingMs, stride);
  }
  std::vector<std::size_t> out;
  std::size_t behind = 0, ahead = 0;
  for (std::size_t k = 2; k + 2 < thinned.size(); ++k) {
    const std::size_t p = thinned[k];
    const double y = thinned_y[k];
    // A flat top counts once, at its last sample: for heights 10, 12, 12, 11 the first 12 is not
    // above its successor.
    if (!(y >= thinned_y[k - 1] && y > thinned_y[k + 1])) continue;
    // Near the track's end the look-ahead lands on the last sample, so a late peak still passes if
    // the track has already dropped far enough.
    const std::size_t a = clamp_to_track(track, track.first_at_or_after(track.ts(p) - kPivotLookMs, behind));
    const std::size_t b = clamp_to_track(track, track.first_at_or_after(track.ts(p) + kPivotLookMs, ahead));
    if (y - track.at(a).y > kPivotRiseM && y - track.at(b).y > kPivotRiseM) {
      out.push_back(p);
    }
  }
  return out;
}

std::vector<CorridorCandidate> fit_corridor_candidates(const FrameTrack& track, std::size_t pivot, std::size_t start,
                                                       std::size_t end, double min_distance_m) {
  std::vector<FramePoint> s;
  for (std::size_t i : downsample_window(track, start, end)) s.push_back(track.at(i));
  const std::size_t n = s.size();
  std::vector<CorridorCandidate> out;
  if (n > 6) {
    const std::vector<std::size_t> ends = end_positions(s);
    for (std::size_t a = 0; a < ends.size(); ++a) {
      for (std::size_t b = a + 1; b < ends.size(); ++b) {
        const std::size_t i = ends[a];
        const std::size_t j = ends[b];
        if (j < i + 2) continue;
        const FramePoint A = s[i];
        const FramePoint B = s[j];
        const double dx = B.x - A.x;
        const double dy = B.y - A.y;
        const double len = std::hypot(dx, dy);  // the correctly rounded length, not sqrt of the squares
        if (!(dx < -1 && len >= 2)) continue;  // the cross leg runs to port
        const FramePoint O = s[i >= 5 ? i - 5 : 0];
        const FramePoint S = s[std::min(n - 1, j + 5)];
        if (!(A.y - O.y >= 2 && S.y - B.y <= 2)) continue;  // climbed into the first corner, not after the second
        const FrameLine into(O, O, A);
        const FrameLine across(A, A, B);
        const FrameLine away(B, B, S);
        // The three loops split the n samples without overlap, both corner samples going to the
        // cross leg, so dividing by n gives a true mean.
        double sum = 0;
        for (std::size_t k = 0; k < i; ++k) sum += std::min(into.distance(s[k]), kPivotResidualCapM);
        for (std::size_t k = i; k <= j; ++k) sum += std::min(across.distance(s[k]), kPivotResidualCapM);
        for (std::size_t k = j + 1; k < n; ++k) sum += std::min(away.distance(s[k]), kPivotResidualCapM);
        const double mean = sum / static_cast<double>(std::max<std::size_t>(1, n));
        const double ww_bend = bend(O, A, B);
        const double off_bend = bend(A, B, S);
        // Lower is better: sharp corners earn a discount, short legs pay. A 60 m leg against a 100
        // m minimum, a mean residual of 3 and bends of 0.5 and 0.7 cost 0.6 + 3 - 2.4 = 1.2.
        const double cost = kShortLegPenaltyPerM * std::max(0.0, min_distance_m - len) + mean - 2 * (ww_bend + off_bend);
        const double l = std::max(len, kPivotLengthFloor);
        // For a leg straight to port, dx = -10 and dy = 0, this is (0, -1), so both corners move 2
        // m down in y, as in the fallback.
        const FramePoint normal{-dy / l, dx / l};  // port side of A->B
        out.push_back({{A.x + kPivotPortClearanceM * normal.x, A.y + kPivotPortClearanceM * normal.y},
                       {B.x + kPivotPortClearanceM * normal.x, B.y + kPivotPortClearanceM * normal.y},
                       cost,
                       ww_bend,
                       off_bend});
      }
    }
  }
  if (out.empty()) return fallback_candidate(track, pivot, end, min_distance_m);
  std::stable_sort(out.begin(), out.end(), [](const CorridorCandidate& a, const CorridorCandidate& b) {
    // Keys are compared instead of the doubles so that a NaN cost still has a fixed place and the
    // ordering stays valid for the sort.
    if (total_order_key(a.cost) != total_order_key(b.cost)) return total_order_less(a.cost, b.cost);
    if (total_order_key(a.ww.x) != total_order_key(b.ww.x)) return total_order_less(a.ww.x, b.ww.x);
    return total_order_less(a.off.x, b.off.x);
  });
  if (out.size() > kMaxCandidates) out.resize(kMaxCandidates);
  return out;
}

std::vector<PivotWindow> pivot_windows(const FrameTrack& track, std::size_t track_index, double window_ms,
                                       double min_distance_m) {
  std::vector<PivotWindow> out;
  if (track.usable_count() == 0) return out;
  const std::vector<std::size_t> pivots = kept_pivots(track, window_ms);
  for (std::size_t k = 0; k < pivots.size(); ++k) {
    const std::size_t p = pivots[k];
    const double t = track.ts(p);
    const double w = k == 0 ? -kInf : (track.ts(pivots[k - 1]) + t) / 2;
    const double v = k + 1 == pivots.size() ? kInf : (t + track.ts(pivots[k + 1])) / 2;
    double lo = std::max(t - window_ms, w);
    double hi = std::min(t + window_ms, v);
    const std::size_t i0 = clamp_to_track(track, track.first_at_or_after(lo));
    const std::size_t i1 = track.last_at_or_before(hi).value_or(0);
    // A side that grows still stops at the midpoint to its neighbour: with a 90 s window and a
    // midpoint 120 s before the pivot, lo moves back to 120 s, not 180 s.
    if (track.at(p).y - track.at(i0).y < kWindowClimbM) lo = std::max(t - 2 * window_ms, w);
    if (track.at(p).y - track.at(i1).y < kWindowClimbM) hi = std::min(t + 2 * window_ms, v);
    const std::size_t start = track.first_at_or_after(lo);
    const std::optional<std::size_t> last = track.last_at_or_before(hi);
    if (start >= track.length() || !last || start >= *last) continue;
    std::vector<CorridorCandidate> candidates = fit_corridor_candidates(track, p, start, *last, min_distance_m);
    if (candidates.empty()) continue;
    out.push_back({std::move(candidates), track_index, start, *last, p});
  }
  return out;
}

}  // namespace bw::core
