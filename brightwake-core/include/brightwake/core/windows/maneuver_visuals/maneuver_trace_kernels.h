// Numeric kernels of the maneuver windows: one metric sample at a row, sample gaps, bearing
// unwrapping, thin-trace points and their smoothing, the median typical curve, local quadratic
// smoothing on the relative grid, and the packing of points into a payload's byte buffer.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "brightwake/foundation/byte_io.h"
#include "brightwake/foundation/bytes.h"
#include "brightwake/json/record_fwd.h"

namespace bw::core {

struct ResidentColumn;

// `GraphSample`: the graph keeps one value per sample.
struct GraphSample {
  double value = 0;
  double timestamp = 0;  // ms
};

// `RelativePoint`: seconds from the event time and the value.
struct RelativePoint {
  double seconds = 0;
  double value = 0;
};

// `PackedPointRange`: a run of one series' points, counted in points from the buffer's start.
struct PackedPointRange {
  std::uint64_t point_offset = 0;
  std::uint64_t point_count = 0;

  static const json::RecordSpec& json_record();
  bool operator==(const PackedPointRange&) const = default;
};

// Points of all ranges together.
std::uint64_t range_points(std::span<const PackedPointRange> ranges);

// A median curve over the grid: NaN where fewer traces than minimumSupport had a value.
struct TypicalCurve {
  std::vector<double> values;
  std::vector<std::uint64_t> support;
  std::uint64_t minimum_support = 0;
};

// How a bearing reaches the target reference: decided at each row, or once for all rows when the
// references alone settle it (the same reference, or one that cannot convert).
enum class GraphBearingPlan { per_row, unchanged, refused };

// What `read_graph_sample` needs besides the row.
struct GraphSampleSettings {
  const ResidentColumn* column = nullptr;
  double unit_factor = 1.0;
  bool is_bearing = false;
  bool absolute = false;
  std::string source_reference;  // "true", "magnetic" or "unknown"
  std::string target_reference;  // the request's bearing reference, trimmed
  const ResidentColumn* declination = nullptr;
  const ResidentColumn* lat = nullptr;
  const ResidentColumn* lon = nullptr;
  GraphBearingPlan bearing_plan = GraphBearingPlan::per_row;  // see `plan_graph_bearing`
};

// Sets the settings' bearing plan from their references, so rows skip the references' reading.
void plan_graph_bearing(GraphSampleSettings& settings);

// The values of rows [first, last) widened to 64-bit floats into `out` (resized), NaN where a row has
// none; one type dispatch for a dense column instead of one per row.
void read_column_rows(const ResidentColumn& column, std::uint64_t first, std::uint64_t last, std::vector<double>& out);

// Rows [first, last) of the column: a view of its stored 64-bit floats when the column holds them
// for every one of those rows, else the rows read into `scratch` as `read_column_rows` reads them.
// A view may hold infinities where `read_column_rows` gives NaN: callers take finite values only.
std::span<const double> column_rows_view(const ResidentColumn& column, std::uint64_t first, std::uint64_t last,
                                         std::vector<double>& scratch);

// One sample from the row's stored value (NaN for none), already read from the settings' column.
std::optional<GraphSample> read_graph_sample(std::uint64_t row, double stored, double timestamp,
                                             const GraphSampleSettings& settings);
// The sample values of a block of rows starting at `first_row` into `out` (resized): what
// `read_graph_sample` gives for each row with a finite time, NaN for every other row.
void read_graph_sample_block(std::uint64_t first_row, std::span<const double> times, std::span<const double> stored,
                             const GraphSampleSettings& settings, std::vector<double>& out);
// The samples of `rows` (row, time) read straight from the settings' column: their times (ms) and
// values into `times` and `values` (cleared first); rows without a sample are left out.
void read_graph_samples(std::span<const std::pair<std::uint64_t, double>> rows, const GraphSampleSettings& settings,
                        std::vector<double>& times, std::vector<double>& values);
// Gaps between consecutive timestamps in seconds, only the finite positive ones.
std::vector<double> positive_time_gaps(std::span<const double> timestamps_ms);
// Median of the positive gaps; none without one.
std::optional<double> median_sample_cadence(std::span<const double> timestamps_ms);
// The largest gap interpolation bridges: 2.5 cadences held within 0.5 to 5 s; 0.5 s without a cadence.
double maximum_gap_seconds(std::optional<double> cadence);
void unwrap_bearing_samples(std::vector<GraphSample>& samples);
void unwrap_bearing_values(std::span<double> values);
// The samples (times in ms, values) within [start_ms, end_ms] as seconds from `event_ms`.
std::vector<RelativePoint> thin_window_points(std::span<const double> times, std::span<const double> values,
                                              double start_ms, double end_ms, double event_ms);
// The same into `out` (cleared first), so a caller can keep one buffer for every trace.
void thin_window_points(std::span<const double> times, std::span<const double> values, double start_ms, double end_ms,
                        double event_ms, std::vector<RelativePoint>& out);
std::vector<RelativePoint> smooth_thin_points(std::vector<RelativePoint> points, double window_seconds, bool bearing);
// Grid indices whose seconds lie within the focus window (bounds in either order, 1e-8 slack).
std::pair<std::optional<std::size_t>, std::optional<std::size_t>> focus_index_bounds(std::span<const double> grid,
                                                                                     double focus_start,
                                                                                     double focus_end);
std::optional<TypicalCurve> median_typical_curve(std::span<const std::vector<double>> traces,
                                                 std::span<const double> grid, double focus_start, double focus_end);
std::vector<double> local_quadratic_smooth(std::span<const double> values, std::span<const double> grid,
                                           double seconds);
std::vector<double> local_quadratic_smooth_bearing(std::span<const double> values, std::span<const double> grid,
                                                   double seconds);
// Appends the finite points as (seconds, value, support) f32 triples; one range per unbroken run.
std::vector<PackedPointRange> pack_graph_points(Bytes& packed, std::span<const RelativePoint> points,
                                                std::span<const std::uint64_t> support = {});

// Writes the value rounded to a 32-bit float, little-endian, and steps past it. Inline: it runs once
// per packed coordinate.
inline void put_point_f32(std::uint8_t*& at, double v) {
  const auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(v));
  if constexpr (std::endian::native == std::endian::little) std::memcpy(at, &bits, 4);
  else store_u32_le(at, bits);
  at += 4;
}

// Appends the values as little-endian 32-bit floats: a density grid of the polar or XY window.
inline void append_f32_values(Bytes& packed, std::span<const float> values) {
  const std::size_t at = packed.size();
  packed.resize(at + values.size() * 4);
  std::uint8_t* p = packed.data() + at;
  for (float v : values) put_point_f32(p, v);
}

// The largest cell of a density grid, NaN cells ignored; 0 when no cell is above 0.
inline double density_grid_max(std::span<const float> grid) {
  double top = 0;
  for (float v : grid) {
    if (!std::isnan(v) && v > top) top = v;
  }
  return top;
}

// Bytes of one graph point and of one track point.
inline constexpr std::uint64_t kGraphPointStride = 12;
inline constexpr std::uint64_t kTrackPointStride = 16;

}  // namespace bw::core
