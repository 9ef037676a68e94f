// Motion alignment: rows of GPS fixes and of motion samples (heel, pitch), each at its own time, become
// rows that all carry a position: heel and pitch smoothed by a centred time-weighted mean, fixes kept
// as recorded, motion rows between two close fixes placed by interpolation, every other row counted.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace bw::core {

struct MotionAlignmentRow {
  std::optional<double> latitude;
  std::optional<double> longitude;
  std::optional<double> sog;  // in the caller's unit, never converted here
  std::optional<double> cog;
  std::optional<double> heel;
  std::optional<double> pitch;
  std::uint64_t sourceIndex = 0;  // the row's position in the caller's list
  std::int64_t timestampMs = 0;
};

// Per-field conflicts met while merging rows of equal time, in field order.
struct MotionFieldConflicts {
  std::uint32_t latitude = 0;
  std::uint32_t longitude = 0;
  std::uint32_t sog = 0;
  std::uint32_t cog = 0;
  std::uint32_t heel = 0;
  std::uint32_t pitch = 0;
};

struct MotionAlignmentResult {
  std::vector<MotionAlignmentRow> rows;  // ascending, unique timestamps
  std::uint32_t parsedSourceRows = 0;
  std::uint32_t uniqueTimestampRows = 0;
  std::uint32_t timestampMerges = 0;
  std::uint32_t timestampConflicts = 0;
  MotionFieldConflicts timestampFieldConflicts;
  std::uint32_t chronologicallyReorderedRows = 0;
  std::uint32_t validGpsAnchors = 0;
  std::uint32_t invalidGpsAnchorRows = 0;
  std::uint32_t exactGpsRows = 0;
  std::uint32_t interpolatedRows = 0;
  std::uint32_t droppedUnbracketedRows = 0;
  std::uint32_t droppedGapRows = 0;
  std::uint32_t droppedInvalidGpsOnlyRows = 0;
  std::uint32_t droppedEmptyRows = 0;
  std::uint32_t sourceHeelSamples = 0;
  std::uint32_t sourcePitchSamples = 0;
  std::uint32_t smoothedHeelSamples = 0;
  std::uint32_t smoothedPitchSamples = 0;
};

// Piecewise-constant form of one smoothed channel with prefix sums over its segments.
struct TimeWeightedSegment {
  double start = 0.0;
  double end = 0.0;
  double value = 0.0;
};
struct TimeWeightedSeries {
  std::vector<TimeWeightedSegment> segments;
  std::vector<double> coveredPrefix;   // summed segment lengths, one more entry than segments
  std::vector<double> integralPrefix;  // summed length x value, one more entry than segments
};

MotionAlignmentResult align_motion_samples(std::vector<MotionAlignmentRow> rows, std::int64_t smoothing_window_ms,
                                           std::int64_t max_interpolation_gap_ms);
// Samples (time ms, value) in ascending time; each holds its value half a window to each side and
// never past the midpoint to a neighbour.
TimeWeightedSeries build_time_weighted_series(const std::vector<std::pair<std::int64_t, double>>& samples,
                                              std::int64_t smoothing_window_ms);
// (covered, integral) from the start of the series up to x.
std::pair<double, double> time_weighted_prefix_at(const TimeWeightedSeries& series, double x);
// The centred mean over the window at each row's time; absent where the window covers no sample.
std::vector<std::optional<double>> smooth_rows_time_weighted(const std::vector<MotionAlignmentRow>& rows,
                                                             const TimeWeightedSeries& series,
                                                             std::int64_t smoothing_window_ms);

}  // namespace bw::core
