// Dots and density grids of the XY window.
#include "brightwake/core/windows/xy/xy_packing.h"

#include <algorithm>
#include <cmath>

#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/windows/density_splat.h"
#include "brightwake/core/windows/maneuver_visuals/maneuver_trace_kernels.h"

namespace bw::core {
namespace {

// Twice the variance of the Gaussian: a standard deviation of 1.5 cells.
constexpr double kSplatTwoVariance = 4.5;
// Seconds a sample stands for: the gap to its neighbour, held to this range; unknown gaps weigh the least.
constexpr double kMinSampleSeconds = 0.1;
// The cap keeps a pause in the log from weighing heavily on one spot: a gap of 30 seconds counts
// as 2.
constexpr double kMaxSampleSeconds = 2.0;
// Smallest axis span a position is divided by.
constexpr double kMinAxisSpan = 1e-9;
// Positions run over cell indices, so a share of 1 must land on the last index, not on the grid
// width.
constexpr double kLastColumn = static_cast<double>(kXyGridWidth - 1);
constexpr double kLastRow = static_cast<double>(kXyGridHeight - 1);

// The gap to the next point comes first, and the gap from the previous one serves when that is
// unusable, as for the last point. Times are in milliseconds: for points at 0, 500 and 10500 the
// weights are 0.5, 2 and 2 seconds. A lone point weighs 0.1.
double sample_seconds(const std::vector<XyPoint>& points, std::size_t i) {
  // Repeated or backward times give a gap of zero or less, which must not become a weight.
  const auto usable = [](double gap) { return std::isfinite(gap) && gap > 0; };
  double gap = kMinSampleSeconds;
  if (i + 1 < points.size() && usable((points[i + 1].ts - points[i].ts) / 1000.0)) {
    gap = (points[i + 1].ts - points[i].ts) / 1000.0;
  } else if (i > 0 && usable((points[i].ts - points[i - 1].ts) / 1000.0)) {
    gap = (points[i].ts - points[i - 1].ts) / 1000.0;
  }
  return std::clamp(gap, kMinSampleSeconds, kMaxSampleSeconds);
}

// Maps the axis bounds to cell positions: column 0 the X minimum, row 0 the Y maximum.
class DensityPlacement {
 public:
  // The span floor prevents division by zero when an axis has no width. Whether the bounds are
  // finite is settled once here, and place() tests that before it uses the spans.
  explicit DensityPlacement(const XyAxisBounds& b)
      : b_(b),
        finite_(std::isfinite(b.x_min) && std::isfinite(b.x_max) && std::isfinite(b.y_min) && std::isfinite(b.y_max)),
        x_span_(std::max(b.x_max - b.x_min, kMinAxisSpan)),
        y_span_(std::max(b.y_max - b.y_min, kMinAxisSpan)) {}

  // One point's place on the grid, weighing `seconds`; a place that is not finite reaches no cell.
  GaussianSplat<kXySplatRadiusCells>::Point place(float x, float y, double seconds) const {
    if (!finite_ || !std::isfinite(x) || !std::isfinite(y)) return {kNan, kNan, seconds};
    // Points outside the bounds are drawn on the edge, not dropped: with X from 0 to 10, a value
    // of 12 gives 1.2 and lands in the last column, and -3 gives 0.
    const double nx = std::max(0.0, (x - b_.x_min) / x_span_);
    const double ny = std::max(0.0, (y - b_.y_min) / y_span_);
    const double c = nx > 1 ? kLastColumn : nx * kLastColumn;
    // Rows count downward while Y grows upward, hence the flip: the Y minimum lands on the last
    // row and the maximum on row 0.
    const double r = ny > 1 ? 0.0 : (1 - ny) * kLastRow;
    return {c, r, seconds};
  }

 private:
  XyAxisBounds b_;
  bool finite_;
  double x_span_;
  double y_span_;
};

}  // namespace

// Either writes thinned x,y pairs ("dots") or density grids (other modes), and in both cases
// returns the entries in input order with offsets into the packed bytes. total_points must be the
// number of points across all series, since the dot step is worked out from it.
XyPacked pack_xy_window_payload(std::vector<XySeries> series, std::string_view display_mode, std::uint64_t max_points,
                                std::uint64_t total_points, const XyAxisBounds& bounds, Executor& executor) {
  XyPacked out;
  out.series.reserve(series.size());
  if (display_mode == "dots") {
    out.packed_kind = "xy-f32";
    out.packed_offset_unit = "points";
    // One dot is two 4-byte floats, x then y.
    out.packed_point_stride_bytes = 8;
    // At least 1, because the limit is a divisor on the next line.
    const std::uint64_t limit = std::max<std::uint64_t>(max_points, 1);
    // Division rounded up, so the dots never exceed the limit: 2500 points with a limit of 1000
    // give a step of 3 and 834 dots. Testing the remainder avoids the overflow that adding to the
    // total could cause.
    const std::uint64_t step = std::max<std::uint64_t>(1, total_points / limit + (total_points % limit != 0));
    out.render_sample_step = step;
    out.packed.resize((total_points / step + (total_points % step != 0)) * 8);
    // Writes go through this raw pointer, so the buffer must not be resized until the loop is
    // done.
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
      // May be 0 for a boat whose few points all fall between steps; its entry is still returned.
      s.entry.point_count = written - s.entry.point_offset;
      s.points = {};
      out.series.push_back(std::move(s.entry));
    }
    // Cuts off the unused tail if the series held fewer points than total_points announced.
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
  const DensityPlacement placement(bounds);
  const GaussianSplat<kXySplatRadiusCells> splat(kXyGridWidth, kXyGridHeight, kSplatTwoVariance);
  // The callback for a boat reads that boat's points and fills the grid it is handed; placement
  // and splat are shared but only read. The points must stay in place until this call returns, so
  // they are cleared afterwards.
  const DensityGrids grids =
      build_density_grids(executor, series.size(), kXyGridCells, [&](std::size_t b, std::span<float> grid) {
        const std::vector<XyPoint>& points = series[b].points;
        std::vector<GaussianSplat<kXySplatRadiusCells>::Point> places(points.size());
        for (std::size_t i = 0; i < points.size(); ++i) {
          places[i] = placement.place(points[i].x, points[i].y, sample_seconds(points, i));
        }
        return splat.add_all(grid, places);
      });
  heatmap.sample_count = grids.sample_count;
  if (per_boat) out.packed.reserve(series.size() * kXyGridCells * 4);
  for (std::size_t b = 0; b < series.size(); ++b) {
    XySeries& s = series[b];
    if (per_boat) {
      // Counted in floats, not bytes, matching packed_offset_unit. It relies on one entry being
      // pushed per boat: the third boat starts at twice kXyGridCells.
      s.entry.density_offset = kXyGridCells * out.series.size();
      s.entry.density_count = kXyGridCells;
      append_f32_values(out.packed, grids.boats[b]);
    }
    s.points = {};
    out.series.push_back(std::move(s.entry));
  }
  const std::vector<float>& fleet = grids.fleet;
  if (!per_boat) append_f32_values(out.packed, fleet);
  // Taken from the fleet grid in both modes, so in boat_heatmap it is not the peak of a single
  // boat's grid.
  heatmap.max_density = density_grid_max(fleet);
  out.heatmap = heatmap;
  return out;
}

}  // namespace bw::core
