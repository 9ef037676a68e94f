// Continuous paths, range intersection and colour break points of track levels.
#include "brightwake/core/windows/track/track_ranges.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/windows/track/track_levels.h"

namespace bw::core {

namespace {

// Steps of the gap threshold's median: about this many per column.
constexpr std::size_t kGapSampleTarget = 600;
// Applied to the median row interval: a median of 1000 ms allows gaps up to 6000 ms.
constexpr double kGapIntervalFactor = 6;
// Takes over when the median interval is under about 333 ms; a 100 ms median would otherwise give
// 600 ms.
constexpr double kGapFloorMs = 2000;
// Used when there are fewer than two times or no positive finite interval to take a median from.
constexpr double kGapDefaultMs = 6000;
// A colour-break piece ends at most this many rows after its first row.
constexpr std::uint64_t kBreakPieceRows = 255;
// Rank deviation above which a row is kept.
constexpr double kBreakRankTolerance = 4;
constexpr std::int32_t kTrackI32Max = std::numeric_limits<std::int32_t>::max();

// Adding one to the largest value would be signed overflow, so it stays put; two neighbouring rows
// both at the maximum therefore count as consecutive.
std::int32_t saturating_next(std::int32_t v) { return v == kTrackI32Max ? v : v + 1; }

// Columns may be shorter than the row range, so a row past a column's end counts as missing, just
// like NaN or infinity.
template <class T>
bool finite_level_value(const std::vector<T>& column, std::size_t i) {
  return i < column.size() && std::isfinite(static_cast<double>(column[i]));
}

}  // namespace

double track_gap_threshold(std::span<const double> ts) {
  const std::size_t n = ts.size();
  if (n < 2) return kGapDefaultMs;
  // With 1500 rows the step is 2 and 749 intervals are sampled; below 1200 rows the step is 1.
  const std::size_t step = std::max<std::size_t>(1, n / kGapSampleTarget);
  std::vector<double> deltas;
  for (std::size_t k = step; k < n; k += step) {
    // Dividing by the step gives the mean interval per row, the same scale as the row-to-row
    // differences this threshold is compared with.
    const double d = std::fabs(ts[k] - ts[k - step]) / static_cast<double>(step);
    // Repeated times carry no interval, and a non-finite value must not enter the median.
    if (std::isfinite(ts[k]) && std::isfinite(ts[k - step]) && d > 0) deltas.push_back(d);
  }
  if (deltas.empty()) return kGapDefaultMs;
  // For an even count this is the upper of the two middle values: with four intervals, the third
  // smallest.
  const auto middle = deltas.begin() + static_cast<std::ptrdiff_t>(deltas.size() / 2);
  std::nth_element(deltas.begin(), middle, deltas.end());
  return std::max(kGapIntervalFactor * *middle, kGapFloorMs);
}

// Returns flat pairs of first row and end row (exclusive). Input ranges are walked one by one in
// the order given, so touching ranges are not joined and overlapping ones repeat rows. An odd last
// entry is ignored.
std::vector<std::uint32_t> split_continuous_paths(const TrackLevelPoints& level, std::span<const std::int32_t> ranges,
                                                  std::uint64_t row_limit) {
  const double gap = track_gap_threshold(level.ts);
  const auto usable = [&](std::uint64_t j) {
    return finite_level_value(level.x, j) && finite_level_value(level.y, j) && finite_level_value(level.ts, j);
  };
  const auto seq_at = [&](std::uint64_t j, std::int32_t missing) {
    return j < level.seq.size() ? level.seq[j] : missing;
  };
  std::vector<std::uint32_t> out;
  const auto close = [&](std::uint64_t from, std::uint64_t to) {
    if (to > from) {
      out.push_back(static_cast<std::uint32_t>(from));
      out.push_back(static_cast<std::uint32_t>(to));
    }
  };
  for (std::size_t p = 0; p + 1 < ranges.size(); p += 2) {
    const std::int64_t s0 = ranges[p], e0 = ranges[p + 1];
    // Negative starts are raised to 0 while still signed; cast directly, they would wrap to huge
    // row numbers.
    const std::uint64_t s = std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max<std::int64_t>(s0, 0)), row_limit);
    const std::uint64_t e =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max<std::int64_t>(std::max(e0, s0), 0)), row_limit);
    bool in_path = false;
    std::uint64_t path_start = 0;
    for (std::uint64_t j = s; j < e; ++j) {
      const bool ok = usable(j);
      if (in_path) {
        // Row j - 1 exists and is usable here, because being in a path means the previous row was
        // accepted.
        const double dt = ok ? level.ts[j] - level.ts[j - 1] : kNan;
        const bool continues =
            ok && dt > 0 && dt <= gap && seq_at(j, -1) == saturating_next(seq_at(j - 1, 0));
        if (continues) continue;
        // The breaking row ends the old path and, if usable, starts the next one. Times 0, 1000,
        // 2000, 9000 with consecutive numbers have a threshold of 6000, so the 7000 step yields
        // 0,3 and 3,4.
        close(path_start, j);
        in_path = false;
      }
      if (ok) in_path = true, path_start = j;
    }
    if (in_path) close(path_start, e);
  }
  return out;
}

// Walks both lists once, which relies on each being ascending and free of overlaps. For a =
// 0,10,20,30 and b = 5,25 the result is 5,10,20,25.
std::vector<std::uint32_t> intersect_range_lists(std::span<const std::int32_t> a, std::span<const std::int32_t> b,
                                                 std::uint64_t limit) {
  const std::int64_t l = static_cast<std::int64_t>(std::min<std::uint64_t>(limit, kTrackI32Max));
  const auto pair_at = [l](std::span<const std::int32_t> list, std::size_t i) {
    const std::int64_t start = std::clamp<std::int64_t>(list[i], 0, l);
    // A reversed pair collapses to an empty one at its start and yields nothing.
    const std::int64_t end = std::max(std::clamp<std::int64_t>(list[i + 1], 0, l), start);
    return std::make_pair(start, end);
  };
  std::vector<std::uint32_t> out;
  std::size_t i = 0, j = 0;
  while (i + 1 < a.size() && j + 1 < b.size()) {
    const auto [a0, a1] = pair_at(a, i);
    const auto [b0, b1] = pair_at(b, j);
    const std::int64_t from = std::max(a0, b0), to = std::min(a1, b1);
    if (from < to) {
      out.push_back(static_cast<std::uint32_t>(from));
      out.push_back(static_cast<std::uint32_t>(to));
    }
    // The pair that ends first cannot meet anything later in the other list, so it is the one to
    // leave behind.
    if (b1 < a1) {
      j += 2;
    } else {
      i += 2;
    }
  }
  return out;
}

void append_colour_break_points(const TrackLevelPoints& level, std::optional<std::span<const std::uint8_t>> ranks,
                                std::uint64_t start, std::uint64_t end, std::span<const std::int32_t> break_sources,
                                std::vector<std::uint64_t>& out) {
  if (!ranks || end <= start) return;
  const auto source_of = [&](std::uint64_t row) -> std::uint64_t {
    const std::int32_t s = row < level.source_index.size() ? level.source_index[row] : 0;
    return static_cast<std::uint64_t>(std::max(s, 0));
  };
  if (end - start == 1) {
    out.push_back(source_of(start));
    return;
  }
  const std::span<const std::uint8_t> rank = *ranks;
  const auto value = [](const auto& column, std::uint64_t i) {
    return i < column.size() ? static_cast<double>(column[i]) : kNan;
  };
  std::vector<std::uint64_t> candidates{start, end - 1};
  for (const std::int32_t source : break_sources) {
    if (source < 0) continue;
    // The binary search needs source_index in ascending order. A source row absent from this level
    // is skipped, not moved to a neighbour.
    const auto found = std::lower_bound(level.source_index.begin(), level.source_index.end(), source);
    if (found == level.source_index.end() || *found != source) continue;
    const std::uint64_t row = static_cast<std::uint64_t>(found - level.source_index.begin());
    if (row > start && row < end - 1) candidates.push_back(row);
  }
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

  std::vector<std::uint8_t> kept;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> stack;
  // Works like Douglas-Peucker line simplification, but on rank: the interior row whose rank
  // strays furthest from a straight blend between the ends is kept, and both halves are examined
  // again. Kept flags are offset by p and read out in row order, so the order of work on the stack
  // does not matter.
  const auto refine_piece = [&](const auto& x_at, const auto& y_at, const auto& rank_at, std::uint64_t p, std::uint64_t q) {
    kept.assign(q - p + 1, 0);
    kept.front() = kept.back() = 1;
    stack.assign(1, {p, q});
    while (!stack.empty()) {
      const auto [i, k] = stack.back();
      stack.pop_back();
      if (k <= i + 1) continue;
      const double xi = x_at(i), yi = y_at(i);
      const double dx = x_at(k) - xi, dy = y_at(k) - yi;
      const double h = dx * dx + dy * dy;
      const double ri = rank_at(i), rk = rank_at(k);
      double largest = -1;
      std::uint64_t at = i;
      // When the ends nearly coincide, dividing by h would be meaningless, so rows are compared
      // with the first end's rank. A NaN h fails the test too.
      const bool chord = h > kTrackDegenerateChordSquared;
      for (std::uint64_t r = i + 1; r < k; ++r) {
        double expected = ri;
        if (chord) {
          // The row's projection on the chord, held between its ends. With ranks 10 and 30, a row
          // a quarter of the way along is expected at 15; a rank of 20 is off by 5 and is kept.
          const double u = std::clamp(((x_at(r) - xi) * dx + (y_at(r) - yi) * dy) / h, 0.0, 1.0);
          expected = ri + u * (rk - ri);
        }
        const double d = std::fabs(rank_at(r) - expected);
        if (d > largest) {
          largest = d;
          at = r;
        }
      }
      if (largest > kBreakRankTolerance) {
        // The chosen row lies strictly between i and k, so both halves are shorter and the loop
        // ends.
        kept[at - p] = 1;
        stack.emplace_back(i, at);
        stack.emplace_back(at, k);
      }
    }
    for (std::uint64_t r = p; r <= q; ++r) {
      if (kept[r - p]) out.push_back(source_of(r));
    }
  };
  // Within every column the values are read unchecked; past one, as missing.
  const bool inside = end <= std::min({level.x.size(), level.y.size(), rank.size()});
  const auto unchecked = [](const auto& column) {
    return [&column](std::uint64_t i) { return static_cast<double>(column[i]); };
  };
  const auto checked = [&](const auto& column) { return [&column, &value](std::uint64_t i) { return value(column, i); }; };
  const auto refine = [&](std::uint64_t p, std::uint64_t q) {
    if (inside) refine_piece(unchecked(level.x), unchecked(level.y), unchecked(rank), p, q);
    else refine_piece(checked(level.x), checked(level.y), checked(rank), p, q);
  };
  // Neighbouring pieces share a boundary row, which both append. Rows 0 to 600 without inner
  // candidates become pieces 0-255, 255-510 and 510-600.
  for (std::size_t c = 0; c + 1 < candidates.size(); ++c) {
    std::uint64_t p = candidates[c];
    const std::uint64_t b = candidates[c + 1];
    while (p < b) {
      const std::uint64_t q = std::min(p + kBreakPieceRows, b);
      refine(p, q);
      p = q;
    }
  }
}

}  // namespace bw::core
