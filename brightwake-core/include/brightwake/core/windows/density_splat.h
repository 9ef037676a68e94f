// The time-weighted Gaussian splat of the polar and XY density grids.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "brightwake/core/windows/window_shared.h"

namespace bw::core {

// Each sample adds exp(-d² / two_variance) x its weight, computed in doubles and added as a 32-bit
// float, to the cells of its window (floor - radius .. ceil + radius along each axis, held to the
// grid) whose squared distance d² = dx² + dy² is at most radius². One exponential per cell, of d² as
// it is: a product of per-axis factors rounds differently and moves some cells by a float step.
template <std::size_t Radius>
class GaussianSplat {
 public:
  // Cells a window spans along an axis.
  static constexpr std::size_t kSpan = 2 * Radius + 2;

  GaussianSplat(std::size_t width, std::size_t height, double two_variance)
      : width_(width), height_(height), two_variance_(two_variance) {}

  // A sample's place on the grid in cell units (column, row) and its weight.
  struct Point {
    double column;
    double row;
    double weight;
  };

  // Adds one sample at (column, row) in cell units; true when some cell took a part of it.
  bool add(std::span<float> grid, double column, double row, double weight) const {
    Kernel k;
    if (!prepare(column, row, weight, k)) return false;
    return apply(grid, k);
  }

  // Adds the samples in order, as `add` one by one would, and answers how many reached a cell. Each
  // batch's windows are worked out first, in a loop of their own; their cells are then added in
  // sample order, so every cell takes the same additions in the same order and the grid is the same
  // to the bit.
  std::uint64_t add_all(std::span<float> grid, std::span<const Point> points) const {
    std::array<Kernel, kBatch> kernels;
    std::uint64_t reached = 0;
    for (std::size_t first = 0; first < points.size(); first += kBatch) {
      const std::size_t n = std::min(kBatch, points.size() - first);
      std::size_t kept = 0;
      for (std::size_t i = 0; i < n; ++i) {
        const Point& p = points[first + i];
        kept += prepare(p.column, p.row, p.weight, kernels[kept]) ? 1 : 0;
      }
      for (std::size_t i = 0; i < kept; ++i) reached += apply(grid, kernels[i]) ? 1 : 0;
    }
    return reached;
  }

 private:
  // Samples whose windows are worked out before their cells are added.
  static constexpr std::size_t kBatch = 16;

  // The window's cells along one axis and their squared distances from the centre.
  struct Axis {
    std::array<double, kSpan> square;
    std::size_t first = 0;
    std::size_t count = 0;
  };

  // One sample's part: its two axes and its weight.
  struct Kernel {
    Axis cols;
    Axis rows;
    double weight;
  };

  bool prepare(double column, double row, double weight, Kernel& k) const {
    if (!std::isfinite(column) || !std::isfinite(row) || !(weight > 0) || !std::isfinite(weight)) return false;
    if (!axis(column, width_, k.cols) || !axis(row, height_, k.rows)) return false;
    k.weight = weight;
    return true;
  }

  // Rows outer, columns inner, ascending; true when some cell gained weight.
  bool apply(std::span<float> grid, const Kernel& k) const {
    constexpr double kRadiusSquared = static_cast<double>(Radius * Radius);
    bool gained = false;
    for (std::size_t i = 0; i < k.rows.count; ++i) {
      const double dy2 = k.rows.square[i];
      if (dy2 > kRadiusSquared) continue;
      float* line = grid.data() + (k.rows.first + i) * width_ + k.cols.first;
      for (std::size_t j = 0; j < k.cols.count; ++j) {
        const double d2 = k.cols.square[j] + dy2;
        if (d2 > kRadiusSquared) continue;
        const double v = std::exp(-d2 / two_variance_) * k.weight;
        if (!(v > 0) || !std::isfinite(v)) continue;
        line[j] += static_cast<float>(v);
        gained = true;
      }
    }
    return gained;
  }

  bool axis(double centre, std::size_t cells, Axis& a) const {
    constexpr double kRadius = static_cast<double>(Radius);
    const double lo = std::max(0.0, std::floor(centre) - kRadius);
    const double hi = std::min(static_cast<double>(cells) - 1, std::ceil(centre) + kRadius);
    if (lo > hi) return false;
    a.first = static_cast<std::size_t>(lo);
    a.count = std::min(kSpan, static_cast<std::size_t>(hi - lo) + 1);
    for (std::size_t k = 0; k < a.count; ++k) {
      const double d = lo + static_cast<double>(k) - centre;
      a.square[k] = d * d;
    }
    return true;
  }

  std::size_t width_;
  std::size_t height_;
  double two_variance_;
};

// The density grids of a window's boats: each boat's grid, and the fleet's as their sum.
struct DensityGrids {
  std::vector<std::vector<float>> boats;
  std::vector<float> fleet;
  std::uint64_t sample_count = 0;  // samples that reached some cell
};

// `splat(i, grid)` adds boat i's samples to its zeroed grid and answers how many reached a cell.
// The boats run on the executor's parts; the fleet grid adds them in boat order, so it is the same
// whatever the executor.
template <class Splat>
DensityGrids build_density_grids(Executor& executor, std::size_t boats, std::size_t cells, const Splat& splat) {
  DensityGrids out;
  out.boats.resize(boats);
  std::vector<std::uint64_t> counts(boats, 0);
  run_window_items(executor, boats, [&](std::size_t i) {
    out.boats[i].assign(cells, 0.0f);
    counts[i] = splat(i, std::span<float>(out.boats[i]));
  });
  out.fleet.assign(cells, 0.0f);
  for (std::size_t i = 0; i < boats; ++i) {
    const std::vector<float>& grid = out.boats[i];
    for (std::size_t c = 0; c < cells; ++c) out.fleet[c] += grid[c];
    out.sample_count += counts[i];
  }
  return out;
}

}  // namespace bw::core
