// Run builder and boat anchor of the track window.
#include "brightwake/core/windows/track/geometry/track_runs.h"

#include <algorithm>
#include <cmath>

#include "brightwake/core/numeric/angles.h"
#include "brightwake/core/numeric/numbers.h"

namespace bw::core {

namespace {

template <class T>
double level_value_or_nan(const std::vector<T>& column, std::size_t i) {
  // A column may be shorter than source_index. An entry past its end reads as NaN, which fails the
  // finite tests, so the point counts as not drawable and nothing is read beyond the column.
  return i < column.size() ? static_cast<double>(column[i]) : kNan;
}

// A negative source index, or a missing or non-finite x, y or ts, makes a point undrawable, and
// such a point ends the run before it.
bool drawable(const TrackLevelPoints& level, std::size_t i) {
  return level.source_index[i] >= 0 && std::isfinite(level_value_or_nan(level.x, i)) &&
         std::isfinite(level_value_or_nan(level.y, i)) && std::isfinite(level_value_or_nan(level.ts, i));
}

// The angle between a and b at fraction v, the short way round, in [0, 360): a tiny negative
// angle gives 0, never 360.
std::optional<double> interpolate_angle(double a, double b, double v) {
  const bool fa = std::isfinite(a), fb = std::isfinite(b);
  // Adding 540 before the remainder and taking 180 off after it puts the difference in [-180,
  // 180). From 350 to 10 the sum is 200, so the step is +20 and v = 0.5 gives 360, returned as 0.
  if (fa && fb) return norm360(a + (remainder360(b - a + 540.0) - 180.0) * v);
  // With one finite side its angle is used whatever v is, so a gap in the column at one neighbour
  // does not lose the reading.
  if (fa) return norm360(a);
  if (fb) return norm360(b);
  return std::nullopt;
}

// Falls back to the one finite side as interpolate_angle does, but without wrapping.
std::optional<double> interpolate_value(double a, double b, double v) {
  const bool fa = std::isfinite(a), fb = std::isfinite(b);
  if (fa && fb) return a + (b - a) * v;
  if (fa) return a;
  if (fb) return b;
  return std::nullopt;
}

// Cuts the level into the longest stretches of adjacent drawable points. Flags 1 1 0 1 give the
// runs (offset 0, count 2) and (offset 3, count 1), with 3 as the only path break.
template <class Drawable>
TrackRuns level_runs(const TrackLevelPoints& level, const Drawable& is_drawable) {
  TrackRuns out;
  const std::size_t n = level.source_index.size();
  std::size_t i = 0;
  while (i < n) {
    if (!is_drawable(i)) {
      ++i;
      continue;
    }
    // The point at start has passed the test, so the run holds at least one point and i - 1 below
    // is a valid index.
    const std::size_t start = i;
    while (i < n && is_drawable(i)) ++i;
    if (!out.runs.empty()) out.path_breaks.push_back(start);
    out.runs.push_back({start, i - start, level.source_index[start], level.source_index[i - 1]});
  }
  return out;
}

}  // namespace

TrackRuns track_level_runs(const TrackLevelPoints& level) {
  const std::size_t n = level.source_index.size();
  // With a short column each read has to be bounds-checked, so the slower test is used.
  if (level.x.size() < n || level.y.size() < n || level.ts.size() < n) {
    return level_runs(level, [&](std::size_t i) { return drawable(level, i); });
  }
  // Every column reaches the last point: tested unchecked and without branches (each test is taken
  // first, so the bitwise and never skips a call).
  return level_runs(level, [&](std::size_t i) -> bool {
    const bool x = std::isfinite(level.x[i]), y = std::isfinite(level.y[i]), ts = std::isfinite(level.ts[i]);
    return (level.source_index[i] >= 0) & x & y & ts;
  });
}

// Both ends of a run count as inside, while a time in the gap between two runs does not. Points in
// a run have a ts entry, so the direct indexing stays within the column.
bool time_in_track_runs(const TrackLevelPoints& level, double t) {
  if (!std::isfinite(t)) return false;
  for (const TrackRun& run : track_level_runs(level).runs) {
    const double first = level.ts[run.point_offset];
    const double last = level.ts[run.point_offset + run.point_count - 1];
    if (t >= first && t <= last) return true;
  }
  return false;
}

std::optional<TrackBoatAnchor> locate_boat_anchor(std::uint64_t log_index, const TrackLevelPoints& level,
                                                  const TrackSourceLog& source, std::span<const float> values,
                                                  bool use_requested_time, double t) {
  return locate_boat_anchor(log_index, level, track_level_runs(level), source, values, use_requested_time, t);
}

std::optional<TrackBoatAnchor> locate_boat_anchor(std::uint64_t log_index, const TrackLevelPoints& level,
                                                  const TrackRuns& runs, const TrackSourceLog& source,
                                                  std::span<const float> values, bool use_requested_time, double t) {
  if (runs.runs.empty()) return std::nullopt;
  const auto views = source.bytes ? resolve_track_column_views(*source.bytes, source.log) : std::nullopt;
  if (!views) return std::nullopt;
  const auto first_ts = [&](const TrackRun& r) { return level_value_or_nan(level.ts, r.point_offset); };
  const auto last_ts = [&](const TrackRun& r) { return level_value_or_nan(level.ts, r.point_offset + r.point_count - 1); };
  // Without a usable requested time the anchor goes to the end of the last run.
  if (!use_requested_time || !std::isfinite(t)) {
    const double end = last_ts(runs.runs.back());
    t = std::isnan(end) ? 0 : end;
  }
  const TrackRun* chosen = &runs.runs.front();
  // A single run needs no search, because a time outside it is clamped to its nearer end below.
  if (runs.runs.size() > 1 && !(t >= first_ts(*chosen) && t <= last_ts(*chosen))) {
    const auto distance = [&](const TrackRun& r) {
      if (t < first_ts(r)) return first_ts(r) - t;
      if (t > last_ts(r)) return t - last_ts(r);
      return 0.0;
    };
    double best = distance(*chosen);
    for (std::size_t k = 1; k < runs.runs.size(); ++k) {
      const TrackRun& run = runs.runs[k];
      if (t >= first_ts(run) && t <= last_ts(run)) {
        chosen = &run;
        break;
      }
      // The strict comparison keeps the earlier run on a tie: with runs 0 to 10 and 20 to 30, t =
      // 15 is 5 from both and the first stays.
      if (const double d = distance(run); d < best) {
        best = d;
        chosen = &run;
      }
    }
  }
  const std::size_t s = chosen->point_offset;
  const std::size_t e = s + chosen->point_count;
  if (e > level.ts.size()) return std::nullopt;
  // The binary search relies on ts ascending within the run.
  const auto below = std::lower_bound(level.ts.begin() + static_cast<std::ptrdiff_t>(s),
                                      level.ts.begin() + static_cast<std::ptrdiff_t>(e), t);
  const std::size_t w = static_cast<std::size_t>(below - (level.ts.begin() + static_cast<std::ptrdiff_t>(s)));
  // A time past the run gives w equal to the point count, so hi is held at the last point. For ts
  // 0, 10, 20 and t = 14, hi is 2, lo is 1 and v is 0.4.
  const std::size_t hi = std::min(s + w, e - 1);
  const std::size_t lo = hi > s ? hi - 1 : s;
  const double t0 = level.ts[lo], t1 = level.ts[hi];
  // Equal times or a single point give 0 instead of a division by zero. The clamp puts a time past
  // the end on the last point.
  const double v = lo < hi && t0 < t1 ? std::clamp((t - t0) / (t1 - t0), 0.0, 1.0) : 0.0;

  TrackBoatAnchor anchor;
  anchor.log_index = log_index;
  anchor.timestamp_ms = t0 + (t1 - t0) * v;
  anchor.left_source_index = level.source_index[lo];
  anchor.right_source_index = level.source_index[hi];
  anchor.interpolation = v;
  anchor.x = level.x[lo] + (static_cast<double>(level.x[hi]) - level.x[lo]) * v;
  anchor.y = level.y[lo] + (static_cast<double>(level.y[hi]) - level.y[lo]) * v;
  const auto row = [](std::int32_t r) { return static_cast<std::uint64_t>(std::max(r, 0)); };
  const std::uint64_t left = row(anchor.left_source_index), right = row(anchor.right_source_index);
  anchor.cog_deg = interpolate_angle(views->cog.at(left), views->cog.at(right), v);
  anchor.heading_deg = interpolate_angle(views->heading.at(left), views->heading.at(right), v);
  // The values are indexed by point of the level, unlike cog and heading, which are read by source
  // row.
  const auto value_at_point = [&](std::size_t i) { return i < values.size() ? static_cast<double>(values[i]) : kNan; };
  anchor.value = interpolate_value(value_at_point(lo), value_at_point(hi), v);
  return anchor;
}

}  // namespace bw::core
