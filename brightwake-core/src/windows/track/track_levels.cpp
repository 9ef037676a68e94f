// Radial pre-filter and Douglas-Peucker simplification of a prepared track, one level at a time.
#include "brightwake/core/windows/track/track_levels.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace bw::core {

namespace {

// Samples of the median interval: about this many differences per log, whatever its length.
constexpr std::uint64_t kMedianSampleTarget = 600;

// A row counts only when position and time are both finite, since one NaN would make every
// distance or gap comparison with it false.
bool usable(double x, double y, double ts) { return std::isfinite(x) && std::isfinite(y) && std::isfinite(ts); }

}  // namespace

// Levels past the end of the table get the tolerance of the last level instead of reading outside
// it.
double track_level_tolerance(std::uint32_t level) {
  return kTrackLevelToleranceMeters[std::min<std::uint32_t>(level, kTrackLevelCount - 1)];
}

// Stores just the count and no row list, so the full level costs no memory per row.
TrackLevelRows TrackLevelRows::every_row(std::uint32_t level, std::uint64_t row_count) {
  TrackLevelRows rows;
  rows.level_ = level;
  rows.every_row_ = true;
  rows.row_count_ = row_count;
  return rows;
}

TrackLevelRows TrackLevelRows::listed(std::uint32_t level, std::vector<std::uint32_t> kept) {
  TrackLevelRows rows;
  rows.level_ = level;
  rows.rows_ = std::move(kept);
  return rows;
}

// Goes through size() and the index operator, so callers get plain row numbers whichever of the
// two forms is held.
std::vector<std::uint64_t> TrackLevelRows::to_vector() const {
  std::vector<std::uint64_t> out(size());
  for (std::uint64_t i = 0; i < out.size(); ++i) out[i] = (*this)[i];
  return out;
}

double track_median_sample_interval(const TrackColumnView& ts, std::uint64_t n) {
  if (n < 3) return kTrackDefaultSampleIntervalMs;
  // The lower limit of one matters for short logs: 599 / 600 is 0, and a step of 0 would never
  // move the loop on.
  const std::uint64_t step = std::max<std::uint64_t>(1, n / kMedianSampleTarget);
  std::vector<double> deltas;
  deltas.reserve(n / step);
  for (std::uint64_t d = step; d < n; d += step) {
    const double a = ts.at(d - step);
    const double b = ts.at(d);
    // Repeated timestamps and unreadable ones are left out, and the sign is dropped, so times that
    // run backwards still count.
    if (std::isfinite(a) && std::isfinite(b) && a != b) deltas.push_back(std::fabs(b - a));
  }
  if (deltas.empty()) return kTrackDefaultSampleIntervalMs;
  // Finding the middle needs no full sort. For an even count this is the upper of the two middle
  // values: with 4 differences, the third smallest.
  const auto middle = deltas.begin() + static_cast<std::ptrdiff_t>(deltas.size() / 2);
  std::nth_element(deltas.begin(), middle, deltas.end());
  return *middle;
}

double track_level_gap_threshold(const TrackColumnView& ts, std::uint64_t row_count) {
  return std::max(kTrackGapIntervalFactor * track_median_sample_interval(ts, row_count), kTrackMinimumGapMs);
}

// Picks the rows to draw, in ascending order: a radial pass thins out close neighbours,
// Douglas-Peucker then drops points near the chords, and row n - 1 is added if it is not there
// yet.
TrackLevelRows track_level_rows(const TrackColumnViews& views, std::uint64_t n, std::uint32_t level,
                                double gap_threshold_ms) {
  if (level == 0) return TrackLevelRows::every_row(level, n);
  std::vector<std::uint32_t> rows;
  // This also takes n == 0, which must not reach the n - 1 at the end, where it would wrap around.
  if (n <= 2) {
    for (std::uint64_t r = 0; r < n; ++r) rows.push_back(static_cast<std::uint32_t>(r));
    return TrackLevelRows::listed(level, std::move(rows));
  }
  const double tolerance = track_level_tolerance(level);
  const double tolerance_squared = tolerance * tolerance;

  // Radial pre-filter; the positions of what it keeps are gathered for the second pass.
  std::vector<double> xs, ys;
  double last_x = 0, last_y = 0, last_ts = 0;
  std::uint64_t last_usable = n;  // none yet
  double usable_x = 0, usable_y = 0;
  for (std::uint64_t r = 0; r < n; ++r) {
    const double x = views.x.at(r), y = views.y.at(r), ts = views.ts.at(r);
    if (!usable(x, y, ts)) continue;
    last_usable = r;
    usable_x = x;
    usable_y = y;
    // Distance and time are measured from the last kept row, not the previous one, so slow drift
    // adds up: at a tolerance of 2 m, steps of 0.5 m keep every fourth row. The empty check comes
    // first because last_x and its companions hold nothing meaningful yet.
    const bool keep = rows.empty() || (x - last_x) * (x - last_x) + (y - last_y) * (y - last_y) >= tolerance_squared ||
                      std::fabs(ts - last_ts) >= gap_threshold_ms;
    if (!keep) continue;
    rows.push_back(static_cast<std::uint32_t>(r));
    xs.push_back(x);
    ys.push_back(y);
    last_x = x;
    last_y = y;
    last_ts = ts;
  }
  // The simplification ends at the last row with a position; row n - 1 is appended afterwards when
  // it has none, so no segment ever ends at a point whose distance cannot be measured.
  if (last_usable != n && rows.back() != last_usable) {
    rows.push_back(static_cast<std::uint32_t>(last_usable));
    xs.push_back(usable_x);
    ys.push_back(usable_y);
  }
  const std::size_t c = rows.size();
  if (c > 2) {
    std::vector<std::uint8_t> kept(c, 0);
    kept[0] = kept[c - 1] = 1;
    // Pending chords wait on an explicit stack, so a long track cannot exhaust the call stack as
    // deep recursion might.
    std::vector<std::pair<std::size_t, std::size_t>> stack{{0, c - 1}};
    while (!stack.empty()) {
      const auto [a, b] = stack.back();
      stack.pop_back();
      if (b <= a + 1) continue;
      const double ax = xs[a], ay = ys[a];
      const double dx = xs[b] - ax, dy = ys[b] - ay;
      const double length_squared = dx * dx + dy * dy;
      double farthest = -1;
      std::size_t at = a;
      for (std::size_t p = a + 1; p < b; ++p) {
        const double px = xs[p] - ax, py = ys[p] - ay;
        double d;
        // A chord of nearly no length, as when a boat returns to its starting point, would divide
        // by about zero, so plain distance to its start is used.
        if (length_squared <= kTrackDegenerateChordSquared) {
          d = px * px + py * py;
        } else {
          // Clamping measures to the segment and not the endless line. For the chord (0,0)-(10,0)
          // and the point (13,4), t is held at 1 and the squared distance is 25, not 16.
          const double t = std::clamp((px * dx + py * dy) / length_squared, 0.0, 1.0);
          const double ex = px - t * dx, ey = py - t * dy;
          d = ex * ex + ey * ey;
        }
        if (d > farthest) {
          farthest = d;
          at = p;
        }
      }
      if (at != a && farthest > tolerance_squared) {
        kept[at] = 1;
        stack.emplace_back(a, at);
        stack.emplace_back(at, b);
      }
    }
    std::size_t out = 0;
    // Compacts in place: out never runs ahead of p, so no entry is overwritten before it is read.
    for (std::size_t p = 0; p < c; ++p) {
      if (kept[p]) rows[out++] = rows[p];
    }
    rows.resize(out);
  }
  // When no row had a usable position, the result is this one row.
  if (rows.empty() || rows.back() != n - 1) rows.push_back(static_cast<std::uint32_t>(n - 1));
  rows.shrink_to_fit();
  return TrackLevelRows::listed(level, std::move(rows));
}

TrackLevelRows track_level_rows_from_payload(ByteSpan packed, const TrackPreparedLog& log, std::uint32_t level) {
  if (level == 0) return TrackLevelRows::every_row(level, log.row_count);
  const auto views = resolve_track_column_views(packed, log);
  // Columns that cannot be resolved give an empty list, whereas level 0 answers above without
  // looking at the payload.
  if (!views) return TrackLevelRows::listed(level, {});
  return track_level_rows(*views, log.row_count, level, track_level_gap_threshold(views->ts, log.row_count));
}

}  // namespace bw::core
