// Dots and density grids of the XY window.
#include "brightwake/core/windows/xy/xy_packing.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "brightwake/core/windows/maneuver_visuals/maneuver_trace_kernels.h"

namespace bw::core {
namespace {

constexpr double kSplatRadius = static_cast<double>(kXySplatRadiusCells);
// Twice the variance of the Gaussian: a standard deviation of 1.5 cells.
constexpr double kSplatTwoVariance = 4.5;
// Seconds a sample stands for: the gap to its neighbour, held to this range; unknown gaps weigh the least.
constexpr double kMinSampleSeconds = 0.1;
constexpr double kMaxSampleSeconds = 2.0;
// Smallest axis span a position is divided by.
constexpr double kMinAxisSpan = 1e-9;
constexpr double kLastColumn = static_cast<double>(kXyGridWidth - 1);
constexpr double kLastRow = static_cast<double>(kXyGridHeight - 1);
// Cells a splat window can span along one axis: 2 x radius + 2.
constexpr std::size_t kSplatSpan = 2 * kXySplatRadiusCells + 2;

double sample_seconds(const std::vector<XyPoint>& points, std::size_t i) {
  const auto usable = [](double gap) { return std::isfinite(gap) && gap > 0; };
  double gap = kMinSampleSeconds;
  if (i + 1 < points.size() && usable((points[i + 1].ts - points[i].ts) / 1000.0)) {
    gap = (points[i + 1].ts - points[i].ts) / 1000.0;
  } else if (i > 0 && usable((points[i].ts - points[i - 1].ts) / 1000.0)) {
    gap = (points[i].ts - points[i - 1].ts) / 1000.0;
  }
  return std::clamp(gap, kMinSampleSeconds, kMaxSampleSeconds);
}

// exp(-(first + k)² / 4.5) for k = 0 .. n-1 by a ratio recurrence: two exponentials per axis
// instead of one per cell, which is where the splatting spends its time.
void axis_gaussian(double first, std::size_t n, std::array<double, kSplatSpan>& weight, std::array<double, kSplatSpan>& d2) {
  static const double kStepRatio = std::exp(-2.0 / kSplatTwoVariance);
  double e = std::exp(-first * first / kSplatTwoVariance);
  double ratio = std::exp(-(2.0 * first + 1.0) / kSplatTwoVariance);
  for (std::size_t k = 0; k < n; ++k) {
    const double offset = first + static_cast<double>(k);
    d2[k] = offset * offset;
    weight[k] = e;
    e *= ratio;
    ratio *= kStepRatio;
  }
}

class DensitySplat {
 public:
  explicit DensitySplat(const XyAxisBounds& b)
      : b_(b),
        finite_(std::isfinite(b.x_min) && std::isfinite(b.x_max) && std::isfinite(b.y_min) && std::isfinite(b.y_max)),
        x_span_(std::max(b.x_max - b.x_min, kMinAxisSpan)),
        y_span_(std::max(b.y_max - b.y_min, kMinAxisSpan)) {}

  // Adds one point's Gaussian to the grid; true when some cell took a part of it.
  bool add(std::vector<float>& grid, float x, float y, double seconds) {
    if (!finite_ || !std::isfinite(x) || !std::isfinite(y)) return false;
    const double nx = std::max(0.0, (x - b_.x_min) / x_span_);
    const double ny = std::max(0.0, (y - b_.y_min) / y_span_);
    const double c = nx > 1 ? kLastColumn : nx * kLastColumn;
    const double r = ny > 1 ? 0.0 : (1 - ny) * kLastRow;
    const double col_lo = std::max(0.0, std::floor(c) - kSplatRadius);
    const double col_hi = std::min(kLastColumn, std::ceil(c) + kSplatRadius);
    const double row_lo = std::max(0.0, std::floor(r) - kSplatRadius);
    const double row_hi = std::min(kLastRow, std::ceil(r) + kSplatRadius);
    if (col_lo > col_hi || row_lo > row_hi) return false;
    const auto cols = static_cast<std::size_t>(col_hi - col_lo) + 1;
    const auto rows = static_cast<std::size_t>(row_hi - row_lo) + 1;
    axis_gaussian(col_lo - c, cols, col_w_, col_d2_);
    axis_gaussian(row_lo - r, rows, row_w_, row_d2_);
    if (!(seconds > 0) || !std::isfinite(seconds)) return false;
    constexpr double kRadius2 = kSplatRadius * kSplatRadius;
    const double nearest_col_d2 = *std::min_element(col_d2_.begin(), col_d2_.begin() + static_cast<std::ptrdiff_t>(cols));
    bool added = false;
    const auto first_col = static_cast<std::size_t>(col_lo);
    for (std::size_t i = 0; i < rows; ++i) {
      const double row_d2 = row_d2_[i];
      if (row_d2 > kRadius2) continue;
      added |= nearest_col_d2 + row_d2 <= kRadius2;
      float* line = grid.data() + (static_cast<std::size_t>(row_lo) + i) * kXyGridWidth + first_col;
      const double row_weight = row_w_[i] * seconds;
      // Cells beyond the radius add +0, which changes no cell: the loop stays free of branches.
      for (std::size_t j = 0; j < cols; ++j) {
        const double v = col_d2_[j] + row_d2 <= kRadius2 ? col_w_[j] * row_weight : 0.0;
        line[j] += static_cast<float>(v);
      }
    }
    return added;
  }

 private:
  XyAxisBounds b_;
  bool finite_;
  double x_span_;
  double y_span_;
  std::array<double, kSplatSpan> col_w_{}, col_d2_{}, row_w_{}, row_d2_{};
};

}  // namespace

XyPacked pack_xy_window_payload(std::vector<XySeries> series, std::string_view display_mode, std::uint64_t max_points,
                                std::uint64_t total_points, const XyAxisBounds& bounds) {
  XyPacked out;
  out.series.reserve(series.size());
  if (display_mode == "dots") {
    out.packed_kind = "xy-f32";
    out.packed_offset_unit = "points";
    out.packed_point_stride_bytes = 8;
    const std::uint64_t limit = std::max<std::uint64_t>(max_points, 1);
    const std::uint64_t step = std::max<std::uint64_t>(1, total_points / limit + (total_points % limit != 0));
    out.render_sample_step = step;
    out.packed.resize((total_points / step + (total_points % step != 0)) * 8);
    std::uint8_t* at = out.packed.data();
    std::uint64_t counter = 0, written = 0;
    for (XySeries& s : series) {
      s.entry.point_offset = written;
      for (const XyPoint& p : s.points) {
        // One counter across the fleet: a boat keeps every step-th point counted from the fleet's first.
        if (counter++ % step == 0 && written < out.packed.size() / 8) {
          put_point_f32(at, p.x);
          put_point_f32(at, p.y);
          ++written;
        }
      }
      s.entry.point_count = written - s.entry.point_offset;
      s.points = {};
      out.series.push_back(std::move(s.entry));
    }
    out.packed.resize(written * 8);
    return out;
  }

  const bool per_boat = display_mode == "boat_heatmap";
  out.packed_kind = per_boat ? "boat-density-f32" : "fleet-density-f32";
  out.packed_offset_unit = "float32-scalars";
  XyDensityGrid heatmap;
  heatmap.grid_width = kXyGridWidth;
  heatmap.grid_height = kXyGridHeight;
  heatmap.radius_cells = kXySplatRadiusCells;
  DensitySplat splat(bounds);
  std::vector<float> fleet(kXyGridCells, 0.0f), grid(kXyGridCells);
  if (per_boat) out.packed.reserve(series.size() * kXyGridCells * 4);
  for (XySeries& s : series) {
    std::fill(grid.begin(), grid.end(), 0.0f);
    for (std::size_t i = 0; i < s.points.size(); ++i) {
      if (splat.add(grid, s.points[i].x, s.points[i].y, sample_seconds(s.points, i))) ++heatmap.sample_count;
    }
    for (std::size_t c = 0; c < kXyGridCells; ++c) fleet[c] += grid[c];
    if (per_boat) {
      s.entry.density_offset = kXyGridCells * out.series.size();
      s.entry.density_count = kXyGridCells;
      append_f32_values(out.packed, grid);
    }
    s.points = {};
    out.series.push_back(std::move(s.entry));
  }
  if (!per_boat) append_f32_values(out.packed, fleet);
  heatmap.max_density = density_grid_max(fleet);
  out.heatmap = heatmap;
  return out;
}

}  // namespace bw::core
