// Colour ranks of the track's points, the fleet scope's formatting and the colour break rows.
#include "brightwake/core/windows/track/colours/track_colour_ranks.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "brightwake/core/windows/track/geometry/track_ranges.h"

namespace bw::core {

namespace {

// Turns a track log's colour metric into per-row colour ranks, and marks the rows where a
// simplified track must keep a point so that colour changes survive. Selected ranges are flat
// begin, end pairs with the end excluded; finite values gathered from them feed the sorted
// reference that the ranker is built on, and rows outside them are ranked separately. For drawing,
// level_pieces cuts level 0 into unbroken runs, level_break_points collects the run ends and
// colour changes of those runs, and with_break_points puts these rows back into a coarser level.
constexpr std::int32_t kColourI32Max = std::numeric_limits<std::int32_t>::max();
// Equals the highest rank the ranker gives, so subtracting from it maps 0 to 254 onto itself
// reversed.
constexpr double kTopRank = 254;

}  // namespace

// Appends to out without clearing it, so several logs can be gathered into one list. An inverted
// range adds nothing and an unpaired last entry is ignored.
void gather_finite_colour_values(const TrackLogContext& log, std::vector<float>& out) {
  const auto& r = log.selected_ranges;
  std::size_t rows = 0;
  for (std::size_t k = 0; k + 1 < r.size(); k += 2) rows += r[k + 1] > r[k] ? r[k + 1] - r[k] : 0;
  out.reserve(out.size() + std::min<std::size_t>(rows, log.color_metric.size()));
  for (std::size_t k = 0; k + 1 < r.size(); k += 2) {
    for (std::uint64_t row = r[k]; row < r[k + 1] && row < log.color_metric.size(); ++row) {
      if (std::isfinite(log.color_metric[row])) out.push_back(log.color_metric[row]);
    }
  }
}

// Rows of the log's selected ranges are in the reference list (the log's own, or the fleet's,
// which gathers every drawn log's); the rest are ranked in full.
std::vector<std::uint8_t> colour_ranks(const TrackLogContext& log, const TrackColourRanker& ranker, bool lower_better) {
  // Rows with a non-finite metric keep this value, as does every row when the ranker is empty.
  std::vector<std::uint8_t> ranks(log.color_metric.size(), kTrackNoColourRank);
  if (ranker.empty()) return ranks;
  // Carries the last rank from one range to the next as the starting guess of the ranker's search;
  // it affects speed, not the result.
  std::uint8_t last_listed = 0;
  const auto unlisted = [&](std::size_t row) {
    const float v = log.color_metric[row];
    if (!std::isfinite(v)) return;
    const std::uint8_t r = ranker.rank(v);
    // With lower_better, rank 200 becomes 54.
    ranks[row] = static_cast<std::uint8_t>(lower_better ? kTopRank - r : r);
  };
  const std::span<const float> values = log.color_metric;
  std::size_t row = 0;
  const auto& selected = log.selected_ranges;
  for (std::size_t k = 0; k + 1 < selected.size(); k += 2) {
    const std::size_t start = std::min<std::size_t>(selected[k], ranks.size());
    // An end below its start is raised to it, making the range empty instead of letting end - row
    // wrap.
    const std::size_t end = std::min<std::size_t>(std::max(selected[k + 1], selected[k]), ranks.size());
    for (; row < start; ++row) unlisted(row);
    row = std::max(row, start);
    // The cursor only moves forward: after [0, 10), a range [5, 12) ranks just rows 10 and 11.
    if (row < end) {
      ranker.listed_ranks(values.subspan(row, end - row), std::span(ranks).subspan(row, end - row), lower_better, last_listed);
      row = end;
    }
  }
  for (; row < ranks.size(); ++row) unlisted(row);
  return ranks;
}

// Returns the complement of the selected ranges as begin, end pairs: 10 rows with {2, 4, 6, 8}
// selected give {0, 2, 4, 6, 8, 10}. Empty gaps are left out.
std::vector<std::uint32_t> unlisted_colour_rows(const TrackLogContext& log) {
  std::vector<std::uint32_t> out;
  const std::size_t rows = log.color_metric.size();
  const auto add = [&](std::size_t from, std::size_t to) {
    if (from < to) out.push_back(static_cast<std::uint32_t>(from)), out.push_back(static_cast<std::uint32_t>(to));
  };
  std::size_t row = 0;
  const auto& selected = log.selected_ranges;
  for (std::size_t k = 0; k + 1 < selected.size(); k += 2) {
    const std::size_t start = std::min<std::size_t>(selected[k], rows);
    const std::size_t end = std::min<std::size_t>(std::max(selected[k + 1], selected[k]), rows);
    add(row, start);
    // Including row keeps an overlapping or earlier range from moving the cursor back over covered
    // rows.
    row = std::max({row, start, end});
  }
  add(row, rows);
  return out;
}

TrackMetricFormatting colour_formatting(TrackMetricFormatting f, const TrackWindowFeatureSettings& resolved,
                                        const ColourValueOrder* fleet) {
  f.palette_colors = palette_colours(resolved.percentile_palette, resolved.percentile_shades);
  // Without a fleet order, the edges and ticks passed in with f stay as they were.
  if (fleet != nullptr) {
    f.palette_edges = palette_edges(*fleet, resolved.percentile_shades);
    f.palette_ticks = palette_ticks(*fleet, resolved.percentile_rank_direction == "lower_better");
  }
  return f;
}

// Pieces hold inclusive first and last indices. Sequence numbers 5, 6, 8 with steps within gap_ms
// give {0, 1} and {2, 2}; an unusable row ends a piece and belongs to none.
std::vector<TrackLevelPiece> level_pieces(const TrackLevelPoints& level0, std::span<const std::int32_t> ranges,
                                          double gap_ms) {
  std::vector<TrackLevelPiece> out;
  const std::size_t n = std::min({level0.x.size(), level0.y.size(), level0.ts.size(), level0.seq.size()});
  // Without branches: each test is taken first, so the bitwise and never skips a call.
  const auto usable = [&](std::size_t i) -> bool {
    const bool x = std::isfinite(level0.x[i]), y = std::isfinite(level0.y[i]), ts = std::isfinite(level0.ts[i]);
    return (level0.seq[i] >= 0) & x & y & ts;
  };
  // A row that breaks no rule goes on from the row before it, which a usable row never follows
  // otherwise: within a piece the last row is always the one before.
  const auto follows = [&](std::size_t i) -> bool {
    // Holding at the maximum avoids signed overflow.
    const std::int32_t next_seq = level0.seq[i - 1] == kColourI32Max ? kColourI32Max : level0.seq[i - 1] + 1;
    const double step = level0.ts[i] - level0.ts[i - 1];
    return (level0.seq[i] == next_seq) & (step > 0) & (step <= gap_ms);
  };
  for (std::size_t k = 0; k + 1 < ranges.size(); k += 2) {
    const std::size_t end = std::min<std::size_t>(static_cast<std::size_t>(std::max(ranges[k + 1], 0)), n);
    std::size_t i = static_cast<std::size_t>(std::max(ranges[k], 0));
    while (i < end) {
      if (!usable(i)) {
        ++i;
        continue;
      }
      // Stepping past first before testing means follows can read i - 1 even when the piece starts
      // at row 0.
      const std::size_t first = i++;
      while (i < end && usable(i) && follows(i)) ++i;
      out.push_back({first, i - 1});
    }
  }
  return out;
}

// Returns source row numbers, not level-0 indices, ascending and without repeats.
std::vector<std::uint64_t> level_break_points(const TrackLevelPoints& level0, std::span<const TrackLevelPiece> pieces,
                                              std::span<const std::uint8_t> ranks) {
  std::vector<std::uint64_t> out;
  for (const TrackLevelPiece& piece : pieces) {
    out.push_back(static_cast<std::uint64_t>(std::max(level0.source_index[piece.first], 0)));
    out.push_back(static_cast<std::uint64_t>(std::max(level0.source_index[piece.last], 0)));
    // The last index is inclusive in a piece, hence the + 1 for an excluded end.
    append_colour_break_points(level0, ranks, piece.first, piece.last + 1, {}, out);
  }
  std::sort(out.begin(), out.end());
  // A one-row piece adds its row twice above; sorting first brings such repeats together for
  // unique.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// A simplified level with the level-0 point of every break row it lacks added in row order.
TrackLevelPoints with_break_points(const TrackLevelPoints& level, const TrackLevelPoints& level0,
                                   std::span<const std::uint64_t> breaks) {
  const std::size_t n0 = level0.source_index.size();
  std::vector<std::uint64_t> rows;
  rows.reserve(level.source_index.size() + breaks.size());
  for (const std::int32_t s : level.source_index) {
    if (s >= 0) rows.push_back(static_cast<std::uint64_t>(s));
  }
  const std::size_t own = rows.size();
  for (const std::uint64_t b : breaks) {
    // Break rows at or past the level-0 point count are dropped.
    if (b < n0) rows.push_back(b);
  }
  // Both lists ascend as a rule, so one merge sorts them.
  const auto middle = rows.begin() + static_cast<std::ptrdiff_t>(own);
  // inplace_merge needs both halves sorted, so this check must stay ahead of it.
  if (std::is_sorted(rows.begin(), middle) && std::is_sorted(middle, rows.end())) {
    std::inplace_merge(rows.begin(), middle, rows.end());
  } else {
    std::sort(rows.begin(), rows.end());
  }
  // A break the level already has is kept once: 0, 4, 8 with breaks 4, 5 gives 0, 4, 5, 8.
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  TrackLevelPoints out;
  out.lod = level.lod;
  out.x.reserve(rows.size()), out.y.reserve(rows.size()), out.ts.reserve(rows.size());
  out.seq.reserve(rows.size()), out.source_index.reserve(rows.size());
  const auto begin = level0.source_index.begin();
  for (const std::uint64_t row : rows) {
    // The cap keeps the narrowing cast within the signed 32-bit range.
    const std::int32_t wanted = static_cast<std::int32_t>(std::min<std::uint64_t>(row, 2147483647u));
    // Level 0 keeps every source row, so a row is mostly found at its own index.
    std::size_t i = static_cast<std::size_t>(row);
    if (i >= n0 || level0.source_index[i] != wanted) {
      // Reached when rows and indices differ; the binary search relies on level 0's source_index
      // ascending. A row not found is skipped.
      const auto found = std::lower_bound(begin, level0.source_index.end(), wanted);
      if (found == level0.source_index.end() || *found != wanted) continue;
      i = static_cast<std::size_t>(found - begin);
    }
    // Every point is copied from level 0, including those the simplified level already had, so
    // only its row numbers and lod carry over.
    out.x.push_back(level0.x[i]);
    out.y.push_back(level0.y[i]);
    out.ts.push_back(level0.ts[i]);
    out.seq.push_back(level0.seq[i]);
    out.source_index.push_back(level0.source_index[i]);
  }
  return out;
}

}  // namespace bw::core
