// The graph's lines: a run of samples closed into a smoothed segment, the centred moving mean
// (circular for bearings), and the thinning of all segments to the payload's point budget.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace bw::core {

struct GraphPoint {
  double time_ms = 0;
  double value = 0;
  bool operator==(const GraphPoint&) const = default;
};

// A run's points after smoothing, with where they belong and how many the run held.
struct GraphSeriesSegment {
  std::vector<GraphPoint> points;
  std::uint64_t pane_index = 0;
  std::uint64_t log_index = 0;
  std::uint64_t source_point_count = 0;
  // A run's usable rows are consecutive, so a line drawn as stored can leave its points in the log:
  // `points` stays empty and point k is row first_row + k.
  std::uint64_t first_row = 0;
};

// Closes a run: smooths it (more than one point and a positive window), widens the pane's range
// over its values (NaN ignored) and appends it. The run is left empty; an empty run appends nothing.
void finish_graph_series_run(std::vector<GraphSeriesSegment>& segments, std::uint64_t pane_index,
                             std::uint64_t log_index, std::vector<GraphPoint>& run, double smoothing_seconds,
                             bool is_bearing, std::span<double> pane_minimum, std::span<double> pane_maximum);

// Centred moving mean over the window [t − w/2, t + w/2] (ends included) of each point's time;
// the circular mean in [0, 360) for bearings. Times stay; values come from the input only.
std::vector<GraphPoint> smooth_graph_series(std::span<const GraphPoint> points, double window_ms, bool is_bearing);

// Points each segment of these counts keeps under the budget: all when the total fits, else each
// non-empty one its ends when it can and the rest shared by largest remainders.
std::vector<std::uint64_t> graph_segment_quotas(std::span<const std::uint64_t> counts, std::uint64_t budget);
// The k-th of `quota` points kept of `count` (quota ≥ 1): the middle alone, else both ends and
// evenly spaced indices between them.
std::uint64_t graph_thinned_index(std::uint64_t count, std::uint64_t quota, std::uint64_t k);

// Thins the segments in place to at most `budget` points together: each non-empty segment keeps
// its ends when it can, the rest is shared by largest remainders and picked evenly by index.
void decimate_graph_segments(std::vector<GraphSeriesSegment>& segments, std::uint64_t budget);

}  // namespace bw::core
