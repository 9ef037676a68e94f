// Kernels that derive one column from a log's value column over the same rows: how fast the value
// travels, its signed rate, and its confirmed turning points.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "brightwake/core/wind/wind_source_column.h"

namespace bw::core {

// One f32 per row, NaN where the row has no value; `count` counts the rows given a value.
struct DerivedSeries {
  std::vector<float> values;
  std::uint64_t count = 0;
};

// Turning-point parameters: minimum size of a turn, minimum time between turns (ms), and the sample
// frequency (Hz) whose 60-fold marks a turn.
struct ChangeMarkerSettings {
  double min_peak = 1.0;
  double min_time_ms = 0.0;
  double frequency = 1.0;
};

// Travel looks back this many rows at most for the previous value.
inline constexpr std::uint64_t kTravelLookBackRows = 19;

// |change| per minute, at the later row of each step; row 0 never has a value.
DerivedSeries derive_travel_series(std::uint64_t rows, const WindSourceColumn& ts, const WindSourceColumn& values,
                                   bool is_360_degrees);
// Signed change per second, at the earlier row of each step; the last row never has a value.
DerivedSeries derive_rate_series(std::uint64_t rows, const WindSourceColumn& ts, const WindSourceColumn& values,
                                 bool is_360_degrees);
// 0 at every row with a value, 60 x frequency at each confirmed peak and trough.
DerivedSeries derive_changes_series(std::uint64_t rows, const WindSourceColumn& ts, const WindSourceColumn& values,
                                    const ChangeMarkerSettings& settings, bool is_360_degrees);
// The changes kernel over a finished f32 column; rows = the smaller of the two lengths.
std::vector<float> derive_changes_series_packed(const WindSourceColumn& ts, std::span<const float> values,
                                                const ChangeMarkerSettings& settings);

}  // namespace bw::core
