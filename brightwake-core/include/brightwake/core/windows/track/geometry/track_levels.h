// Levels of detail of a prepared track: level 0 keeps every row, levels 1 to 4 the rows that keep
// the drawn line within 0.8, 2, 5 and 12 metres of the full track (a radial pre-filter, then
// Douglas-Peucker on what it kept).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "brightwake/core/windows/track/geometry/track_prepared_source.h"

namespace bw::core {

inline constexpr std::uint32_t kTrackLevelCount = 5;
// Tolerance of each level in metres; level 0 keeps every row.
inline constexpr std::array<double, kTrackLevelCount> kTrackLevelToleranceMeters = {0, 0.8, 2, 5, 12};
// Rows further apart in time than this multiple of the median interval start a new stretch.
inline constexpr double kTrackGapIntervalFactor = 6;
// The gap threshold never falls below this many milliseconds.
inline constexpr double kTrackMinimumGapMs = 2000;
// A chord this short (squared metres) counts as a point.
inline constexpr double kTrackDegenerateChordSquared = 1e-12;
// The median interval of a log with too few distinct timestamps.
inline constexpr double kTrackDefaultSampleIntervalMs = 1000;

// The tolerance of a level (levels above 4 use level 4's).
double track_level_tolerance(std::uint32_t level);

// The rows one level keeps, ascending. Level 0 holds every row without listing them, so a log's
// finest level costs nothing beyond its columns.
class TrackLevelRows {
 public:
  TrackLevelRows() = default;
  static TrackLevelRows every_row(std::uint32_t level, std::uint64_t row_count);
  static TrackLevelRows listed(std::uint32_t level, std::vector<std::uint32_t> rows);

  std::uint32_t level() const { return level_; }
  std::uint64_t size() const { return every_row_ ? row_count_ : rows_.size(); }
  bool empty() const { return size() == 0; }
  std::uint64_t operator[](std::uint64_t i) const { return every_row_ ? i : rows_[i]; }
  // Every kept row as a list (for checks and small logs).
  std::vector<std::uint64_t> to_vector() const;
  std::uint64_t heap_bytes() const { return rows_.capacity() * sizeof(std::uint32_t); }

 private:
  std::uint32_t level_ = 0;
  bool every_row_ = false;
  std::uint64_t row_count_ = 0;
  std::vector<std::uint32_t> rows_;
};

using TrackLevelList = std::array<TrackLevelRows, kTrackLevelCount>;

// The upper median of |ts(d) - ts(d - s)| over rows s apart (s = max(1, n / 600)); 1000 ms for
// fewer than 3 rows or no two distinct timestamps.
double track_median_sample_interval(const TrackColumnView& ts, std::uint64_t row_count);
// max(6 x the median interval, 2000) milliseconds.
double track_level_gap_threshold(const TrackColumnView& ts, std::uint64_t row_count);

// The rows level `level` keeps. A row is usable when its x, y and ts are finite. The result starts
// at the first usable row (when there is one) and always ends at row n - 1; when the last rows have
// no position, the simplification ends at the last usable row and row n - 1 is only appended.
TrackLevelRows track_level_rows(const TrackColumnViews& views, std::uint64_t row_count, std::uint32_t level,
                                double gap_threshold_ms);

// Levels 0 to 4 at once: one pass of the pre-filter serves the four simplified levels.
TrackLevelList track_all_level_rows(const TrackColumnViews& views, std::uint64_t row_count, double gap_threshold_ms);

// The same from packed bytes: every row at level 0; the simplified rows above it, or none when the
// log's columns do not resolve.
TrackLevelRows track_level_rows_from_payload(ByteSpan packed, const TrackPreparedLog& log, std::uint32_t level);

}  // namespace bw::core
