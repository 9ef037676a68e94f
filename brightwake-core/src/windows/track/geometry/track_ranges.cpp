// Continuous paths, range intersection and colour break points of track levels.
#include "brightwake/core/windows/track/geometry/track_ranges.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/windows/track/geometry/track_levels.h"

namespace bw::core {

namespace {

// Steps of the gap threshold's median: about this many per column.
constexpr std::size_t kGapSampleTarget = 600;
constexpr double kGapIntervalFactor = 6;
constexpr double kGapFloorMs = 2000;
constexpr double kGapDefaultMs = 6000;
// A colour-break piece ends at most this many rows after its first row.
constexpr std::uint64_t kBreakPieceRows = 255;
// Rank deviation above which a row is kept.
constexpr double kBreakRankTolerance = 4;
constexpr std::int32_t kTrackI32Max = std::numeric_limits<std::int32_t>::max();

std::int32_t saturating_next(std::int32_t v) { return v == kTrackI32Max ? v : v + 1; }

template <class T>
bool finite_level_value(const std::vector<T>& column, std::size_t i) {
  return i < column.size() && std::isfinite(static_cast<double>(column[i]));
}

using BreakLanes = double __attribute__((vector_size(2 * sizeof(double))));
using BreakLaneBits = std::int64_t __attribute__((vector_size(2 * sizeof(std::int64_t))));

// One piece's rows as doubles, read once: dividing it visits every row about log2(rows) times.
struct BreakPiece {
  static constexpr std::size_t kRows = kBreakPieceRows + 1;
  static_assert(kRows % 8 == 0);
  std::array<double, kRows> x, y, rank;
  // The rows' sources, read in order with the rest: read only at the few rows kept, each would
  // wait for its own cache line.
  std::array<std::int32_t, kRows> source;
  std::array<std::uint8_t, kRows> kept;  // all of it cleared, to be read eight at a time
  std::array<double, kRows> deviation;
  std::array<std::pair<std::size_t, std::size_t>, kRows> spans;  // disjoint, so never more than the rows
};

BreakLanes lanes_at(const double* p) {
  BreakLanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

BreakLanes lane_fabs(BreakLanes v) {
  constexpr std::int64_t magnitude = std::numeric_limits<std::int64_t>::max();
  return reinterpret_cast<BreakLanes>(reinterpret_cast<BreakLaneBits>(v) & BreakLaneBits{magnitude, magnitude});
}

// Rows [first, first + held) of a column as doubles, four at a time, then NaN up to `rows`.
using FourDoubles = double __attribute__((vector_size(4 * sizeof(double))));
using FourFloats = float __attribute__((vector_size(4 * sizeof(float))));

template <class Four, class T>
void widen_rows(const T* column, std::size_t held, std::size_t first, std::size_t rows, double* out) {
  const T* from = column + (held != 0 ? first : 0);
  std::size_t r = 0;
  for (; r + 4 <= held; r += 4) {
    Four v;
    std::memcpy(&v, from + r, sizeof v);
    const FourDoubles d = __builtin_convertvector(v, FourDoubles);
    std::memcpy(out + r, &d, sizeof d);
  }
  for (; r < held; ++r) out[r] = static_cast<double>(from[r]);
  for (; r < rows; ++r) out[r] = kNan;
}

// Whether no rank strictly between i and k lies more than the tolerance outside both end ranks:
// the blend stays between them, so no deviation can then exceed it (missing ranks never count).
bool ranks_within_tolerance(const BreakPiece& piece, std::size_t i, std::size_t k) {
  const double inf = std::numeric_limits<double>::infinity();
  BreakLanes least = {inf, inf}, most = {-inf, -inf};
  std::size_t r = i + 1;
  for (; r + 2 <= k; r += 2) {
    const BreakLanes v = lanes_at(&piece.rank[r]);
    least = v < least ? v : least, most = v > most ? v : most;
  }
  double lo = std::min(least[0], least[1]), hi = std::max(most[0], most[1]);
  for (; r < k; ++r) {
    if (piece.rank[r] < lo) lo = piece.rank[r];
    if (piece.rank[r] > hi) hi = piece.rank[r];
  }
  return !(lo < std::max(piece.rank[i], piece.rank[k]) - kBreakRankTolerance) &&
         !(hi > std::min(piece.rank[i], piece.rank[k]) + kBreakRankTolerance);
}

// The deviation of every rank strictly between i and k from the chord's blend (NaN where a value is
// missing), row by row in the arithmetic of one row at a time; answers the largest, -1 without one.
double chord_deviations(BreakPiece& piece, std::size_t i, std::size_t k) {
  const double xi = piece.x[i], yi = piece.y[i];
  const double dx = piece.x[k] - xi, dy = piece.y[k] - yi;
  const double h = dx * dx + dy * dy;
  const double ri = piece.rank[i], rise = piece.rank[k] - ri;
  const bool chord = h > kTrackDegenerateChordSquared;
  const BreakLanes vxi = {xi, xi}, vyi = {yi, yi}, vdx = {dx, dx}, vdy = {dy, dy}, vh = {h, h};
  const BreakLanes vri = {ri, ri}, vrise = {rise, rise}, zero = {0.0, 0.0}, one = {1.0, 1.0};
  BreakLanes most = {-1.0, -1.0};
  std::size_t r = i + 1;
  for (; r + 2 <= k; r += 2) {
    BreakLanes expected = vri;
    if (chord) {
      const BreakLanes t = ((lanes_at(&piece.x[r]) - vxi) * vdx + (lanes_at(&piece.y[r]) - vyi) * vdy) / vh;
      const BreakLanes u = t < zero ? zero : (one < t ? one : t);  // std::clamp's, NaN passing through
      expected = vri + u * vrise;
    }
    const BreakLanes d = lane_fabs(lanes_at(&piece.rank[r]) - expected);
    std::memcpy(&piece.deviation[r], &d, sizeof d);
    most = d > most ? d : most;
  }
  double largest = most[1] > most[0] ? most[1] : most[0];
  for (; r < k; ++r) {
    double expected = ri;
    if (chord) {
      const double u = std::clamp(((piece.x[r] - xi) * dx + (piece.y[r] - yi) * dy) / h, 0.0, 1.0);
      expected = ri + u * rise;
    }
    const double d = std::fabs(piece.rank[r] - expected);
    piece.deviation[r] = d;
    if (d > largest) largest = d;
  }
  return largest;
}

// Keeps a piece's two ends and, dividing each span at its row of largest deviation (the first of
// equals) while that exceeds the tolerance, the rows the blend needs.
void refine_break_piece(BreakPiece& piece, std::size_t rows) {
  piece.kept.fill(0);
  piece.kept[0] = piece.kept[rows - 1] = 1;
  std::size_t depth = 0;
  piece.spans[depth++] = {0, rows - 1};
  while (depth != 0) {
    const auto [i, k] = piece.spans[--depth];
    if (k <= i + 1 || ranks_within_tolerance(piece, i, k)) continue;
    const double largest = chord_deviations(piece, i, k);
    if (!(largest > kBreakRankTolerance)) continue;
    std::size_t at = i + 1;
    while (piece.deviation[at] != largest) ++at;
    piece.kept[at] = 1;
    piece.spans[depth++] = {i, at};
    piece.spans[depth++] = {at, k};
  }
}

}  // namespace

double gap_threshold(std::span<const double> ts) {
  const std::size_t n = ts.size();
  if (n < 2) return kGapDefaultMs;
  const std::size_t step = std::max<std::size_t>(1, n / kGapSampleTarget);
  std::vector<double> deltas;
  for (std::size_t k = step; k < n; k += step) {
    const double d = std::fabs(ts[k] - ts[k - step]) / static_cast<double>(step);
    if (std::isfinite(ts[k]) && std::isfinite(ts[k - step]) && d > 0) deltas.push_back(d);
  }
  if (deltas.empty()) return kGapDefaultMs;
  const auto middle = deltas.begin() + static_cast<std::ptrdiff_t>(deltas.size() / 2);
  std::nth_element(deltas.begin(), middle, deltas.end());
  return std::max(kGapIntervalFactor * *middle, kGapFloorMs);
}

std::vector<std::uint32_t> split_continuous_paths(const TrackLevelPoints& level, std::span<const std::int32_t> ranges,
                                                  std::uint64_t row_limit) {
  const double gap = gap_threshold(level.ts);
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
    const std::uint64_t s = std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max<std::int64_t>(s0, 0)), row_limit);
    const std::uint64_t e =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max<std::int64_t>(std::max(e0, s0), 0)), row_limit);
    bool in_path = false;
    std::uint64_t path_start = 0;
    for (std::uint64_t j = s; j < e; ++j) {
      const bool ok = usable(j);
      if (in_path) {
        const double dt = ok ? level.ts[j] - level.ts[j - 1] : kNan;
        const bool continues =
            ok && dt > 0 && dt <= gap && seq_at(j, -1) == saturating_next(seq_at(j - 1, 0));
        if (continues) continue;
        close(path_start, j);
        in_path = false;
      }
      if (ok) in_path = true, path_start = j;
    }
    if (in_path) close(path_start, e);
  }
  return out;
}

std::vector<std::uint32_t> intersect_range_lists(std::span<const std::int32_t> a, std::span<const std::int32_t> b,
                                                 std::uint64_t limit) {
  const std::int64_t l = static_cast<std::int64_t>(std::min<std::uint64_t>(limit, kTrackI32Max));
  const auto pair_at = [l](std::span<const std::int32_t> list, std::size_t i) {
    const std::int64_t start = std::clamp<std::int64_t>(list[i], 0, l);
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
  std::vector<std::uint64_t> candidates{start, end - 1};
  for (const std::int32_t source : break_sources) {
    if (source < 0) continue;
    const auto found = std::lower_bound(level.source_index.begin(), level.source_index.end(), source);
    if (found == level.source_index.end() || *found != source) continue;
    const std::uint64_t row = static_cast<std::uint64_t>(found - level.source_index.begin());
    if (row > start && row < end - 1) candidates.push_back(row);
  }
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

  BreakPiece piece;
  const auto refine = [&](std::uint64_t p, std::uint64_t q) {
    const std::size_t rows = static_cast<std::size_t>(q - p + 1);
    // Each column's rows up to its end, the rest missing.
    const auto held = [&](std::size_t size) { return p < size ? std::min<std::size_t>(rows, size - p) : 0; };
    widen_rows<FourFloats>(level.x.data(), held(level.x.size()), p, rows, piece.x.data());
    widen_rows<FourFloats>(level.y.data(), held(level.y.size()), p, rows, piece.y.data());
    // Bytes through a table: the machine has no instruction that widens them to doubles.
    static constexpr std::array<double, 256> kByteValues = [] {
      std::array<double, 256> values{};
      for (std::size_t b = 0; b < values.size(); ++b) values[b] = static_cast<double>(b);
      return values;
    }();
    const std::size_t ranked = held(rank.size());
    for (std::size_t r = 0; r < ranked; ++r) piece.rank[r] = kByteValues[rank[p + r]];
    std::fill(piece.rank.data() + ranked, piece.rank.data() + rows, kNan);
    const std::size_t sources = held(level.source_index.size());
    std::copy_n(level.source_index.data() + (sources != 0 ? p : 0), sources, piece.source.data());
    std::fill(piece.source.data() + sources, piece.source.data() + rows, 0);
    refine_break_piece(piece, rows);
    // Few rows are kept: eight flags are tested at once.
    for (std::size_t w = 0; w < rows; w += 8) {
      std::uint64_t flags;
      std::memcpy(&flags, &piece.kept[w], sizeof flags);
      if (flags == 0) continue;
      for (std::size_t r = w; r < std::min(rows, w + 8); ++r) {
        if (piece.kept[r]) out.push_back(static_cast<std::uint64_t>(std::max(piece.source[r], 0)));
      }
    }
  };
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
