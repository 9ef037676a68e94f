// Radial pre-filter and Douglas-Peucker simplification of a prepared track, one level at a time.
#include "brightwake/core/windows/track/geometry/track_levels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace bw::core {

namespace {

// Samples of the median interval: about this many differences per log, whatever its length.
constexpr std::uint64_t kMedianSampleTarget = 600;

bool usable(double x, double y, double ts) { return std::isfinite(x) && std::isfinite(y) && std::isfinite(ts); }

// Reads row r of an f64 column without the view's type dispatch (the columns the session packs).
struct F64Column {
  const std::uint8_t* data;
  double operator()(std::uint64_t r) const {
    double v;
    std::memcpy(&v, data + r * 8, 8);
    return v;
  }
};

struct ViewColumn {
  const TrackColumnView* view;
  double operator()(std::uint64_t r) const { return view->at(r); }
};

}  // namespace

double track_level_tolerance(std::uint32_t level) {
  return kTrackLevelToleranceMeters[std::min<std::uint32_t>(level, kTrackLevelCount - 1)];
}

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

std::vector<std::uint64_t> TrackLevelRows::to_vector() const {
  std::vector<std::uint64_t> out(size());
  for (std::uint64_t i = 0; i < out.size(); ++i) out[i] = (*this)[i];
  return out;
}

double track_median_sample_interval(const TrackColumnView& ts, std::uint64_t n) {
  if (n < 3) return kTrackDefaultSampleIntervalMs;
  const std::uint64_t step = std::max<std::uint64_t>(1, n / kMedianSampleTarget);
  std::vector<double> deltas;
  deltas.reserve(n / step);
  for (std::uint64_t d = step; d < n; d += step) {
    const double a = ts.at(d - step);
    const double b = ts.at(d);
    if (std::isfinite(a) && std::isfinite(b) && a != b) deltas.push_back(std::fabs(b - a));
  }
  if (deltas.empty()) return kTrackDefaultSampleIntervalMs;
  const auto middle = deltas.begin() + static_cast<std::ptrdiff_t>(deltas.size() / 2);
  std::nth_element(deltas.begin(), middle, deltas.end());
  return *middle;
}

double track_level_gap_threshold(const TrackColumnView& ts, std::uint64_t row_count) {
  return std::max(kTrackGapIntervalFactor * track_median_sample_interval(ts, row_count), kTrackMinimumGapMs);
}

namespace {

// One simplified level while it is built: the rows the radial pre-filter kept with their positions.
struct LevelWork {
  std::uint32_t level = 0;
  double tolerance_squared = 0;
  std::vector<std::uint32_t> rows;
  std::vector<double> xs, ys;
  double last_x = 0, last_y = 0, last_ts = 0;
};

// The radial pre-filter of every level in one pass over the rows. Row n - 1 closes each level's
// list when it has a position, usable or not (a missing time does not keep its point out of the
// chords). Without one, the last usable row closes the list instead, so no Douglas-Peucker segment
// ends at a point it cannot measure, and row n - 1 follows the simplified rows.
template <class Column>
void radial_prefilter(Column read_x, Column read_y, Column read_ts, std::uint64_t n, double gap_threshold_ms,
                      std::span<LevelWork> work) {
  std::uint64_t closing = n;  // the row that ends each list; none yet
  double closing_x = 0, closing_y = 0;
  for (std::uint64_t r = 0; r < n; ++r) {
    const double x = read_x(r), y = read_y(r), ts = read_ts(r);
    if (!usable(x, y, ts)) continue;
    closing = r;
    closing_x = x;
    closing_y = y;
    for (LevelWork& w : work) {
      const double dx = x - w.last_x, dy = y - w.last_y;
      if (!w.rows.empty() && dx * dx + dy * dy < w.tolerance_squared && std::fabs(ts - w.last_ts) < gap_threshold_ms) {
        continue;
      }
      w.rows.push_back(static_cast<std::uint32_t>(r));
      w.xs.push_back(x);
      w.ys.push_back(y);
      w.last_x = x;
      w.last_y = y;
      w.last_ts = ts;
    }
  }
  const double end_x = read_x(n - 1), end_y = read_y(n - 1);
  if (std::isfinite(end_x) && std::isfinite(end_y)) {
    closing = n - 1;
    closing_x = end_x;
    closing_y = end_y;
  }
  if (closing == n) return;
  for (LevelWork& w : work) {
    if (!w.rows.empty() && w.rows.back() == closing) continue;
    w.rows.push_back(static_cast<std::uint32_t>(closing));
    w.xs.push_back(closing_x);
    w.ys.push_back(closing_y);
  }
}

// The point strictly between a and b farthest from the chord a-b (the first of equals), with its
// squared distance; a itself and -1 when there is none.
struct Farthest {
  std::size_t at;
  double distance_squared;
};

// Point p's squared distance from the chord: P - (A + t D), not (P - A) - t D, as the two round
// differently and a point at the tolerance is kept or not by the last bit. (Through a reference: by
// value a vector's ABI would depend on the target.)
template <class V>
[[gnu::always_inline]] inline void chord_distance_squared(const V& x, const V& y, double ax, double ay, double dx,
                                                          double dy, double length_squared, V& out) {
  const V px = x - ax, py = y - ay;
  V t = (px * dx + py * dy) / length_squared;
  // std::clamp(t, 0, 1), lane by lane where V is a vector.
  t = t < 0.0 ? V{} + 0.0 : t;
  t = 1.0 < t ? V{} + 1.0 : t;
  const V ex = x - (ax + t * dx), ey = y - (ay + t * dy);
  out = ex * ex + ey * ey;
}

Farthest farthest_from(const double* xs, const double* ys, std::size_t from, std::size_t a, std::size_t b,
                       Farthest best) {
  const double ax = xs[a], ay = ys[a];
  const double dx = xs[b] - ax, dy = ys[b] - ay;
  const double length_squared = dx * dx + dy * dy;
  for (std::size_t p = from; p < b; ++p) {
    double d;
    if (length_squared <= kTrackDegenerateChordSquared) {
      const double px = xs[p] - ax, py = ys[p] - ay;
      d = px * px + py * py;
    } else {
      chord_distance_squared<double>(xs[p], ys[p], ax, ay, dx, dy, length_squared, d);
    }
    if (d > best.distance_squared) best = {p, d};
  }
  return best;
}

#if defined(__x86_64__)
using ChordQuad = double __attribute__((vector_size(4 * sizeof(double))));
using ChordIndexQuad = std::int64_t __attribute__((vector_size(4 * sizeof(std::int64_t))));

// Four points at a time where the processor has 256-bit vectors: the same operations in the same
// order (no fused multiply-add), so each distance is the one-at-a-time distance; each lane keeps its
// first farthest point, and the lanes' first of the farthest is the one-at-a-time answer.
[[gnu::target("avx2")]] Farthest farthest_by_quads(const double* xs, const double* ys, std::size_t a, std::size_t b) {
  const double ax = xs[a], ay = ys[a];
  const double dx = xs[b] - ax, dy = ys[b] - ay;
  const double length_squared = dx * dx + dy * dy;
  std::size_t p = a + 1;
  Farthest best{a, -1.0};
  if (length_squared > kTrackDegenerateChordSquared && b - p >= 8) {
    ChordQuad far = ChordQuad{} - 1.0;
    ChordIndexQuad far_at = ChordIndexQuad{} + static_cast<std::int64_t>(a);
    ChordIndexQuad index = ChordIndexQuad{0, 1, 2, 3} + static_cast<std::int64_t>(p);
    for (; p + 4 <= b; p += 4, index += 4) {
      ChordQuad x, y;
      std::memcpy(&x, xs + p, sizeof x);
      std::memcpy(&y, ys + p, sizeof y);
      ChordQuad d;
      chord_distance_squared<ChordQuad>(x, y, ax, ay, dx, dy, length_squared, d);
      const ChordIndexQuad farther = d > far;
      far = farther ? d : far;
      far_at = farther ? index : far_at;
    }
    for (int l = 0; l < 4; ++l) {
      const auto at = static_cast<std::size_t>(far_at[l]);
      if (far[l] > best.distance_squared || (far[l] == best.distance_squared && at < best.at)) {
        best = {at, far[l]};
      }
    }
  }
  return farthest_from(xs, ys, p, a, b, best);
}
#endif

Farthest farthest_point(const double* xs, const double* ys, std::size_t a, std::size_t b) {
#if defined(__x86_64__)
  static const bool quads = __builtin_cpu_supports("avx2");
  if (quads) return farthest_by_quads(xs, ys, a, b);
#endif
  return farthest_from(xs, ys, a + 1, a, b, Farthest{a, -1.0});
}

// Douglas-Peucker on what the pre-filter kept (an explicit stack, never recursion), then row n - 1.
TrackLevelRows finish_level(LevelWork& w, std::uint64_t n) {
  std::vector<std::uint32_t>& rows = w.rows;
  const std::vector<double>& xs = w.xs;
  const std::vector<double>& ys = w.ys;
  const std::size_t c = rows.size();
  if (c > 2) {
    std::vector<std::uint8_t> kept(c, 0);
    kept[0] = kept[c - 1] = 1;
    std::vector<std::pair<std::size_t, std::size_t>> stack{{0, c - 1}};
    while (!stack.empty()) {
      const auto [a, b] = stack.back();
      stack.pop_back();
      if (b <= a + 1) continue;
      const auto [at, farthest] = farthest_point(xs.data(), ys.data(), a, b);
      if (at != a && farthest > w.tolerance_squared) {
        kept[at] = 1;
        stack.emplace_back(a, at);
        stack.emplace_back(at, b);
      }
    }
    std::size_t out = 0;
    for (std::size_t p = 0; p < c; ++p) {
      if (kept[p]) rows[out++] = rows[p];
    }
    rows.resize(out);
  }
  if (rows.empty() || rows.back() != n - 1) rows.push_back(static_cast<std::uint32_t>(n - 1));
  rows.shrink_to_fit();
  return TrackLevelRows::listed(w.level, std::move(rows));
}

template <class Column>
void simplify_levels(Column read_x, Column read_y, Column read_ts, std::uint64_t n, double gap_threshold_ms,
                     std::span<LevelWork> work) {
  for (LevelWork& w : work) {
    const double tolerance = track_level_tolerance(w.level);
    w.tolerance_squared = tolerance * tolerance;
    // Sized for every row once (untouched capacity costs nothing); the result is trimmed at the end.
    w.rows.reserve(n);
    w.xs.reserve(n);
    w.ys.reserve(n);
  }
  radial_prefilter(read_x, read_y, read_ts, n, gap_threshold_ms, work);
}

// Levels above 0 of one log, in the order asked.
std::vector<TrackLevelRows> simplified_levels(const TrackColumnViews& views, std::uint64_t n,
                                              std::span<const std::uint32_t> levels, double gap_threshold_ms) {
  std::vector<TrackLevelRows> out;
  if (n <= 2) {
    std::vector<std::uint32_t> all;
    for (std::uint64_t r = 0; r < n; ++r) all.push_back(static_cast<std::uint32_t>(r));
    for (const std::uint32_t level : levels) out.push_back(TrackLevelRows::listed(level, all));
    return out;
  }
  std::vector<LevelWork> work(levels.size());
  for (std::size_t i = 0; i < levels.size(); ++i) work[i].level = levels[i];
  const auto plain = [n](const TrackColumnView& v) { return v.type == TrackColumnType::f64 && v.length >= n; };
  if (plain(views.x) && plain(views.y) && plain(views.ts)) {
    simplify_levels(F64Column{views.x.data}, F64Column{views.y.data}, F64Column{views.ts.data}, n, gap_threshold_ms,
                    work);
  } else {
    simplify_levels(ViewColumn{&views.x}, ViewColumn{&views.y}, ViewColumn{&views.ts}, n, gap_threshold_ms, work);
  }
  for (LevelWork& w : work) out.push_back(finish_level(w, n));
  return out;
}

}  // namespace

TrackLevelRows track_level_rows(const TrackColumnViews& views, std::uint64_t n, std::uint32_t level,
                                double gap_threshold_ms) {
  if (level == 0) return TrackLevelRows::every_row(level, n);
  const std::uint32_t one[] = {level};
  return std::move(simplified_levels(views, n, one, gap_threshold_ms).front());
}

TrackLevelList track_all_level_rows(const TrackColumnViews& views, std::uint64_t n, double gap_threshold_ms) {
  constexpr std::uint32_t kSimplified[] = {1, 2, 3, 4};
  std::vector<TrackLevelRows> simplified = simplified_levels(views, n, kSimplified, gap_threshold_ms);
  TrackLevelList levels;
  levels[0] = TrackLevelRows::every_row(0, n);
  for (std::size_t i = 0; i < simplified.size(); ++i) levels[i + 1] = std::move(simplified[i]);
  return levels;
}

TrackLevelRows track_level_rows_from_payload(ByteSpan packed, const TrackPreparedLog& log, std::uint32_t level) {
  if (level == 0) return TrackLevelRows::every_row(level, log.row_count);
  const auto views = resolve_track_column_views(packed, log);
  if (!views) return TrackLevelRows::listed(level, {});
  return track_level_rows(*views, log.row_count, level, track_level_gap_threshold(views->ts, log.row_count));
}

}  // namespace bw::core
