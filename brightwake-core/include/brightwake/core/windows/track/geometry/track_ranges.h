// Row-range lists of the track window: a level cut into continuous paths, the intersection of two
// range lists, and the extra rows a simplified level keeps so that percentile colours still change
// where they should. Range lists are flat [start, end) pairs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "brightwake/core/windows/track/geometry/track_level_points.h"

namespace bw::core {

// The pause between samples above which a track is broken: 6 x the median step (sampled over at
// most 600 steps, each spanning `step` rows and divided by it), at least 2000 ms; 6000 ms when the
// column gives no step.
double gap_threshold(std::span<const double> ts);

// Paths of rows with finite x, y and ts whose times rise by at most the gap and whose seq numbers
// follow on, within each range limited to [0, n).
std::vector<std::uint32_t> split_continuous_paths(const TrackLevelPoints& level, std::span<const std::int32_t> ranges,
                                                  std::uint64_t row_limit);

// The intersection of two ascending range lists, both limited to [0, min(limit, i32 max)].
std::vector<std::uint32_t> intersect_range_lists(std::span<const std::int32_t> a, std::span<const std::int32_t> b,
                                                 std::uint64_t limit);

// For the rows [start, end) of a level: the source indices of the rows to keep so that the colour
// ranks along the drawn line deviate by at most 4 from a straight blend (pieces of at most 256
// rows). Appends to `out`, which may then hold duplicates.
void append_colour_break_points(const TrackLevelPoints& level, std::optional<std::span<const std::uint8_t>> ranks,
                                std::uint64_t start, std::uint64_t end, std::span<const std::int32_t> break_sources,
                                std::vector<std::uint64_t>& out);

}  // namespace bw::core
