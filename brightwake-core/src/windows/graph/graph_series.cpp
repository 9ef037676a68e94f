// Smoothing and thinning of the graph's lines.
#include "brightwake/core/windows/graph/graph_series.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "brightwake/core/numeric/angles.h"

namespace bw::core {
namespace {

constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;

// Returns the largest 64-bit value instead of wrapping. The test for zero protects the division.
std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::numeric_limits<std::uint64_t>::max();
  return a * b;
}

// A quota of 0 gives an empty result; any other quota needs at least one point.
std::vector<GraphPoint> thinned(const std::vector<GraphPoint>& points, std::uint64_t quota) {
  std::vector<GraphPoint> out;
  out.reserve(quota);
  for (std::uint64_t k = 0; k < quota; ++k) out.push_back(points[graph_thinned_index(points.size(), quota, k)]);
  return out;
}

}  // namespace

// Replaces each value by the mean over half a window on either side, both edges included. Points
// must ascend in time, since the window ends never move back. With times 0, 1000 and 2000 and a
// window of 2000, the middle point averages three values and the outer ones two. Bearings are
// averaged through sine and cosine, so 350 and 10 give 0, not 180.
std::vector<GraphPoint> smooth_graph_series(std::span<const GraphPoint> points, double window_ms, bool is_bearing) {
  // Means are read from points and written to this copy, so a smoothed value never feeds the next
  // window.
  std::vector<GraphPoint> out(points.begin(), points.end());
  const double half = window_ms / 2.0;
  const std::size_t n = points.size();
  std::size_t lo = 0, hi = 0;  // the window is [lo, hi); both ends only move forward
  for (std::size_t i = 0; i < n; ++i) {
    const double t = points[i].time_ms;
    while (hi < n && points[hi].time_ms <= t + half) ++hi;
    while (lo < hi && points[lo].time_ms < t - half) ++lo;
    // Each window is summed afresh: a running sum that subtracts the values leaving the window
    // keeps their rounding (a large value that has left still shifts the mean) and any NaN forever.
    if (is_bearing) {
      double sum_sin = 0, sum_cos = 0;
      for (std::size_t j = lo; j < hi; ++j) {
        const double r = points[j].value / kDegreesPerRadian;
        sum_sin += std::sin(r);
        sum_cos += std::cos(r);
      }
      // A mean a hair below north is 0, never 360.
      out[i].value = norm360(std::atan2(sum_sin, sum_cos) * kDegreesPerRadian);
    } else {
      double sum = 0;
      for (std::size_t j = lo; j < hi; ++j) sum += points[j].value;
      out[i].value = sum / static_cast<double>(hi - lo);
    }
  }
  return out;
}

// Turns a run into a segment and leaves the run empty for the caller to refill. The pane extremes
// are taken from the smoothed values, and only ever widen. An empty run adds no segment.
void finish_graph_series_run(std::vector<GraphSeriesSegment>& segments, std::uint64_t pane_index,
                             std::uint64_t log_index, std::vector<GraphPoint>& run, double smoothing_seconds,
                             bool is_bearing, std::span<double> pane_minimum, std::span<double> pane_maximum) {
  if (run.empty()) return;
  GraphSeriesSegment segment;
  segment.pane_index = pane_index;
  segment.log_index = log_index;
  segment.source_point_count = run.size();
  if (smoothing_seconds > 0 && run.size() > 1) {
    segment.points = smooth_graph_series(run, smoothing_seconds * 1000.0, is_bearing);
    run.clear();
  } else {
    segment.points = std::move(run);
    // A moved-from vector has no guaranteed content, so it is explicitly emptied.
    run = {};
  }
  // An index beyond either span skips the extremes, but the segment is still stored.
  if (pane_index < pane_minimum.size() && pane_index < pane_maximum.size()) {
    double lo = pane_minimum[pane_index], hi = pane_maximum[pane_index];
    for (const GraphPoint& p : segment.points) {
      if (std::isnan(p.value)) continue;
      lo = std::min(lo, p.value);
      hi = std::max(hi, p.value);
    }
    pane_minimum[pane_index] = lo;
    pane_maximum[pane_index] = hi;
  }
  segments.push_back(std::move(segment));
}

// Spreads the picks evenly from the first point to the last: 10 points with a quota of 4 give 0,
// 3, 6 and 9. Both count and quota must be at least 1. A quota of 1 takes the middle point, which
// also avoids dividing by zero.
std::uint64_t graph_thinned_index(std::uint64_t count, std::uint64_t quota, std::uint64_t k) {
  if (quota == 1) return count / 2;
  // 128-bit product: (c − 1) × k must not wrap.
  return static_cast<std::uint64_t>(static_cast<unsigned __int128>(count - 1) * k / (quota - 1));
}

// Counts that fit the budget are returned unchanged. Otherwise each segment first gets up to two
// points, enough for its ends, and the rest is shared by the points still left out. Counts 10, 1,
// 5 with budget 9 start at 2, 1, 2; the remaining 4 add 2 and 1, and the leftover one goes to the
// first, giving 5, 1, 3.
std::vector<std::uint64_t> graph_segment_quotas(std::span<const std::uint64_t> counts, std::uint64_t budget) {
  const std::size_t n = counts.size();
  std::vector<std::uint64_t> quota(counts.begin(), counts.end());
  std::uint64_t total = 0;
  for (std::uint64_t c : counts) total += c;
  if (total <= budget) return quota;

  std::fill(quota.begin(), quota.end(), 0);
  std::uint64_t floor_sum = 0;
  for (std::uint64_t c : counts) floor_sum += std::min<std::uint64_t>(c, 2);
  // Too little for two each: non-empty segments get one point in order until the budget runs out,
  // and later ones get none. Counts 10, 10 with budget 3 give 1, 1 here, and the last point is
  // shared out below.
  if (budget < floor_sum) {
    std::uint64_t given = 0;
    for (std::size_t i = 0; i < n && given < budget; ++i) {
      if (counts[i] == 0) continue;
      quota[i] = 1;
      ++given;
    }
  } else {
    for (std::size_t i = 0; i < n; ++i) quota[i] = std::min<std::uint64_t>(counts[i], 2);
  }

  std::uint64_t allocated = 0, capacity = 0;
  for (std::size_t i = 0; i < n; ++i) {
    allocated += quota[i];
    capacity += counts[i] - quota[i];
  }
  if (allocated < budget && capacity > 0) {
    const std::uint64_t remaining = budget - allocated;
    struct Note {
      std::uint64_t remainder;
      std::size_t index;
    };
    std::vector<Note> notes;
    std::uint64_t shared = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (quota[i] >= counts[i]) continue;
      const std::uint64_t free = counts[i] - quota[i];
      const std::uint64_t product = saturating_product(remaining, free);
      // Rounding down keeps the shares from exceeding what remains; the points lost to it are
      // handed out by remainder.
      const std::uint64_t share = std::min(free, product / capacity);
      quota[i] += share;
      shared += share;
      notes.push_back({product % capacity, i});
    }
    // The largest remainder comes first, and equal remainders favor the later segment, which makes
    // the order unambiguous.
    std::sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) {
      return a.remainder != b.remainder ? a.remainder > b.remainder : a.index > b.index;
    });
    std::uint64_t leftover = remaining > shared ? remaining - shared : 0;
    for (const Note& note : notes) {
      if (leftover == 0) break;
      if (quota[note.index] < counts[note.index]) {
        ++quota[note.index];
        --leftover;
      }
    }
  }
  return quota;
}

// The budget covers all segments together, across panes and logs. A segment with a quota of 0
// stays in the list without points, and its source point count is not changed.
void decimate_graph_segments(std::vector<GraphSeriesSegment>& segments, std::uint64_t budget) {
  std::vector<std::uint64_t> counts;
  counts.reserve(segments.size());
  for (const GraphSeriesSegment& s : segments) counts.push_back(s.points.size());
  const std::vector<std::uint64_t> quota = graph_segment_quotas(counts, budget);
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (quota[i] < counts[i]) segments[i].points = thinned(segments[i].points, quota[i]);
  }
}

}  // namespace bw::core
