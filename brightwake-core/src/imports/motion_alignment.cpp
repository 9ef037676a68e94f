// Motion alignment of separately timed GPS and motion rows.
#include "brightwake/core/imports/motion_alignment.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "brightwake/core/numeric/angles.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// NaN and infinity become absent here, so the later has-value tests and range checks deal only
// with finite numbers.
void drop_non_finite(std::optional<double>& v) {
  if (v && !std::isfinite(*v)) v.reset();
}

// Takes the incoming value when the kept row lacks one; counts a conflict when both differ bit for bit.
void merge_field(std::optional<double>& kept, const std::optional<double>& incoming, std::uint32_t& field_conflicts,
                 std::uint32_t& conflicts) {
  if (!incoming) return;
  if (!kept) {
    kept = incoming;
    return;
  }
  // Comparing bits makes 0.0 and -0.0 a conflict although == calls them equal. The kept value
  // stands either way.
  if (std::bit_cast<std::uint64_t>(*kept) != std::bit_cast<std::uint64_t>(*incoming)) {
    saturating_bump(field_conflicts);
    saturating_bump(conflicts);
  }
}

// Half the smoothing window; windows below 2 ms count as 1 ms.
double half_window(std::int64_t window_ms) { return static_cast<double>(window_ms < 2 ? 1 : window_ms) * 0.5; }

// x mod 360 with the sign of x (truncated division), then shifted into [0, 360).
double wrap_remainder_360(double x) {
  double r = std::fmod(x, 360.0);
  return r < 0.0 ? r + 360.0 : r;
}

// Signed turn in [-180, 180), so interpolation crosses north or the date line the short way. From
// 350 to 10: 10 - 350 + 180 = -160, wrapped to 200, less 180 gives 20. Exactly opposite directions
// give -180.
double shortest_arc(double from, double to) { return wrap_remainder_360(to - from + 180.0) - 180.0; }

// An anchor needs both coordinates in range and not both exactly zero. A NaN would slip through
// the fabs comparisons, so non-finite values must have been dropped before.
bool is_anchor(const MotionAlignmentRow& row) {
  if (!row.latitude || !row.longitude) return false;
  if (std::fabs(*row.latitude) > 90.0 || std::fabs(*row.longitude) > 180.0) return false;
  return !(*row.latitude == 0.0 && *row.longitude == 0.0);
}

// Position, speed and course come from the neighbours p and n; heel and pitch stay the row's own.
// Both neighbours must be anchors, since their coordinates are read unchecked. Any speed or course
// on the row itself is discarded, and each stays empty unless both neighbours have it.
MotionAlignmentRow interpolate(const MotionAlignmentRow& row, const MotionAlignmentRow& p,
                               const MotionAlignmentRow& n, double f) {
  MotionAlignmentRow out;
  out.latitude = *p.latitude + (*n.latitude - *p.latitude) * f;
  // From 179 to -179 the arc is 2, so halfway gives 1 + 179 + 180 = 360, which wraps to 0 and ends
  // as -180 rather than a jump through longitude 0.
  const double d_lon = shortest_arc(*p.longitude, *n.longitude);
  // norm360 for the same reason as the course: a remainder a hair below zero stays in [-180, 180).
  out.longitude = norm360(d_lon * f + *p.longitude + 180.0) - 180.0;
  if (p.sog && n.sog) out.sog = *p.sog + (*n.sog - *p.sog) * f;
  // norm360, not the plain wrap: a course a hair below north is north, never 360.
  if (p.cog && n.cog) out.cog = norm360(shortest_arc(*p.cog, *n.cog) * f + *p.cog);
  out.heel = row.heel;
  out.pitch = row.pitch;
  out.sourceIndex = row.sourceIndex;
  out.timestampMs = row.timestampMs;
  return out;
}

// Replaces one channel of every row by its smoothed value; returns how many rows then hold a value.
template <class Field>
std::uint32_t smooth_channel(std::vector<MotionAlignmentRow>& rows, Field field, std::int64_t window_ms) {
  std::vector<std::pair<std::int64_t, double>> samples;
  for (const auto& row : rows) {
    if (row.*field) samples.emplace_back(row.timestampMs, *(row.*field));
  }
  const TimeWeightedSeries series = build_time_weighted_series(samples, window_ms);
  // All averages are computed before any row is overwritten, so a smoothed value never feeds into
  // another. A row without a sample can gain one from samples nearby.
  std::vector<std::optional<double>> smoothed = smooth_rows_time_weighted(rows, series, window_ms);
  std::uint32_t present = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    rows[i].*field = smoothed[i];
    if (smoothed[i]) saturating_bump(present);
  }
  return present;
}

}  // namespace

// Gives each sample the stretch of time it stands for: half a window either side, cut at the
// midpoint to its neighbours so that segments never overlap. Samples must be in ascending time.
// With a 1000 ms window, samples at 0 and 400 cover [-500, 200] and [200, 900].
TimeWeightedSeries build_time_weighted_series(const std::vector<std::pair<std::int64_t, double>>& samples,
                                              std::int64_t smoothing_window_ms) {
  const double h = half_window(smoothing_window_ms);
  TimeWeightedSeries series;
  series.segments.reserve(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double t = static_cast<double>(samples[i].first);
    double start = t - h;
    double end = t + h;
    if (i > 0) start = std::max(start, (static_cast<double>(samples[i - 1].first) + t) * 0.5);
    if (i + 1 < samples.size()) end = std::min(end, (t + static_cast<double>(samples[i + 1].first)) * 0.5);
    if (end > start) series.segments.push_back({start, end, samples[i].second});
  }
  // Entry k sums the first k segments, hence the leading zero and one entry more than there are
  // segments.
  series.coveredPrefix.reserve(series.segments.size() + 1);
  series.integralPrefix.reserve(series.segments.size() + 1);
  series.coveredPrefix.push_back(0.0);
  series.integralPrefix.push_back(0.0);
  for (const auto& s : series.segments) {
    const double length = s.end - s.start;
    series.coveredPrefix.push_back(series.coveredPrefix.back() + length);
    series.integralPrefix.push_back(series.integralPrefix.back() + length * s.value);
  }
  return series;
}

// Returns the covered time and the value integral from the start of the series up to x. Segments
// ending by x come from the prefix sums, and the next one adds the part before x. If the example
// samples are 2 and 6, x = 300 gives 700 + 100 = 800 covered and 1400 + 600 = 2000.
std::pair<double, double> time_weighted_prefix_at(const TimeWeightedSeries& series, double x) {
  const auto& segments = series.segments;
  const std::size_t b = static_cast<std::size_t>(
      std::partition_point(segments.begin(), segments.end(), [x](const TimeWeightedSegment& s) { return s.end <= x; }) -
      segments.begin());
  double covered = series.coveredPrefix.empty() ? 0.0 : series.coveredPrefix[b];
  double integral = series.integralPrefix.empty() ? 0.0 : series.integralPrefix[b];
  if (b < segments.size()) {
    // When x lies in a gap before this segment the difference is negative, and the clamp makes it
    // add nothing.
    const double part = std::max(0.0, std::min(x, segments[b].end) - segments[b].start);
    covered += part;
    integral += part * segments[b].value;
  }
  return {covered, integral};
}

// Each average is the integral across the row's window divided by the covered time in it, so gaps
// do not count as zero. In the same example a row at 0 gets 3200 / 1000 = 3.2. A window touching
// no segment leaves the row empty.
std::vector<std::optional<double>> smooth_rows_time_weighted(const std::vector<MotionAlignmentRow>& rows,
                                                             const TimeWeightedSeries& series,
                                                             std::int64_t smoothing_window_ms) {
  std::vector<std::optional<double>> out(rows.size());
  if (series.segments.empty()) return out;
  const double h = half_window(smoothing_window_ms);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const double t = static_cast<double>(rows[i].timestampMs);
    const auto [covered_hi, integral_hi] = time_weighted_prefix_at(series, t + h);
    const auto [covered_lo, integral_lo] = time_weighted_prefix_at(series, t - h);
    const double covered = covered_hi - covered_lo;
    if (covered > 0.0) out[i] = (integral_hi - integral_lo) / covered;
  }
  return out;
}

// Cleans, sorts and merges the rows, smooths heel and pitch, then walks them once: anchors pass
// through, motion rows between two anchors get an interpolated position, and the rest are dropped
// and counted. Merging relies on the sort, and the output keeps ascending, unique timestamps.
MotionAlignmentResult align_motion_samples(std::vector<MotionAlignmentRow> rows, std::int64_t smoothing_window_ms,
                                           std::int64_t max_interpolation_gap_ms) {
  MotionAlignmentResult result;
  result.parsedSourceRows = static_cast<std::uint32_t>(std::min<std::size_t>(rows.size(), UINT32_MAX));
  for (auto& row : rows) {
    drop_non_finite(row.latitude);
    drop_non_finite(row.longitude);
    drop_non_finite(row.sog);
    drop_non_finite(row.cog);
    drop_non_finite(row.heel);
    drop_non_finite(row.pitch);
  }
  // Ties go to the lower sourceIndex, which decides whose values survive the merge below.
  std::stable_sort(rows.begin(), rows.end(), [](const MotionAlignmentRow& a, const MotionAlignmentRow& b) {
    if (a.timestampMs != b.timestampMs) return a.timestampMs < b.timestampMs;
    return a.sourceIndex < b.sourceIndex;
  });
  for (std::size_t p = 0; p < rows.size(); ++p) {
    // Counts each row whose sorted position differs from its sourceIndex, so one late row also
    // counts those it displaces: order 2, 0, 1 counts three.
    if (rows[p].sourceIndex != p) saturating_bump(result.chronologicallyReorderedRows);
  }

  std::vector<MotionAlignmentRow> kept;
  kept.reserve(rows.size());
  MotionFieldConflicts& fc = result.timestampFieldConflicts;
  for (auto& row : rows) {
    // Sorting puts equal timestamps side by side, so checking the last kept row is enough. That
    // row keeps its sourceIndex and only has its empty fields filled.
    if (!kept.empty() && kept.back().timestampMs == row.timestampMs) {
      MotionAlignmentRow& k = kept.back();
      saturating_bump(result.timestampMerges);
      merge_field(k.latitude, row.latitude, fc.latitude, result.timestampConflicts);
      merge_field(k.longitude, row.longitude, fc.longitude, result.timestampConflicts);
      merge_field(k.sog, row.sog, fc.sog, result.timestampConflicts);
      merge_field(k.cog, row.cog, fc.cog, result.timestampConflicts);
      merge_field(k.heel, row.heel, fc.heel, result.timestampConflicts);
      merge_field(k.pitch, row.pitch, fc.pitch, result.timestampConflicts);
      continue;
    }
    kept.push_back(std::move(row));
  }
  // Swapping with an empty vector frees the memory, which clear() would not have to do.
  std::vector<MotionAlignmentRow>().swap(rows);
  result.uniqueTimestampRows = static_cast<std::uint32_t>(std::min<std::size_t>(kept.size(), UINT32_MAX));

  // Motion is decided before smoothing: smoothing never turns a row without samples into a motion row.
  std::vector<bool> has_motion(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    has_motion[i] = kept[i].heel || kept[i].pitch;
    if (kept[i].heel) saturating_bump(result.sourceHeelSamples);
    if (kept[i].pitch) saturating_bump(result.sourcePitchSamples);
  }
  result.smoothedHeelSamples = smooth_channel(kept, &MotionAlignmentRow::heel, smoothing_window_ms);
  result.smoothedPitchSamples = smooth_channel(kept, &MotionAlignmentRow::pitch, smoothing_window_ms);

  std::vector<std::size_t> anchors;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (is_anchor(kept[i])) {
      anchors.push_back(i);
    } else if (kept[i].latitude || kept[i].longitude) {
      // Counts half positions, out-of-range ones and 0, 0; a row with no coordinates at all is not
      // counted.
      saturating_bump(result.invalidGpsAnchorRows);
    }
  }
  result.validGpsAnchors = static_cast<std::uint32_t>(std::min<std::size_t>(anchors.size(), UINT32_MAX));

  result.rows.reserve(kept.size());
  std::size_t next_anchor = 0;  // first anchor at or after the current row
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const MotionAlignmentRow& row = kept[i];
    // An anchor is kept even without motion. After the increment, next_anchor - 1 is the last
    // anchor passed and next_anchor the one ahead.
    if (next_anchor < anchors.size() && anchors[next_anchor] == i) {
      ++next_anchor;
      result.rows.push_back(row);
      saturating_bump(result.exactGpsRows);
      continue;
    }
    if (!has_motion[i]) {
      // A row holding only speed or course counts as empty.
      saturating_bump(row.latitude || row.longitude ? result.droppedInvalidGpsOnlyRows : result.droppedEmptyRows);
      continue;
    }
    // Before the first anchor or after the last there is nothing to interpolate between, and
    // positions are not extrapolated.
    if (next_anchor == 0 || next_anchor >= anchors.size()) {
      saturating_bump(result.droppedUnbracketedRows);
      continue;
    }
    const MotionAlignmentRow& p = kept[anchors[next_anchor - 1]];
    const MotionAlignmentRow& n = kept[anchors[next_anchor]];
    const std::int64_t gap = saturating_sub_i64(n.timestampMs, p.timestampMs);
    // The limit applies to the whole span between anchors, not the distance to the nearer one, and
    // a span equal to it still passes. Refusing zero or less protects the division below.
    if (gap > max_interpolation_gap_ms || gap <= 0) {
      saturating_bump(result.droppedGapRows);
      continue;
    }
    // Anchors at 1000 and 3000 with a row at 1500 give 500 / 2000 = 0.25.
    const double f = static_cast<double>(saturating_sub_i64(row.timestampMs, p.timestampMs)) / static_cast<double>(gap);
    result.rows.push_back(interpolate(row, p, n, f));
    saturating_bump(result.interpolatedRows);
  }
  return result;
}

}  // namespace bw::core
