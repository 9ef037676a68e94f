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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "brightwake/core/windows/window_shared.h"

namespace bw::core {

// Each sample adds exp(-d² / two_variance) x its weight, as a 32-bit float, to the cells of its
// window (floor - radius .. ceil + radius along each axis, held to the grid) whose squared distance
// d² is at most radius². The kernel is separable, exp(-(dx² + dy²) / v) = exp(-dx² / v)·exp(-dy² / v),
// and along an axis exp(-(d0 + k)² / v) = exp(-d0² / v)·exp(-2·d0 / v)^k·exp(-k² / v), so a sample
// costs three exponentials and a product per cell.
template <std::size_t Radius>
class GaussianSplat {
 public:
  // Cells a window spans along an axis, and the columns a row adds to: whole groups of four.
  static constexpr std::size_t kSpan = 2 * Radius + 2;
  static constexpr std::size_t kLanes = (kSpan + 3) / 4 * 4;

  GaussianSplat(std::size_t width, std::size_t height, double two_variance)
      : width_(width), height_(height), two_variance_(two_variance) {
    for (std::size_t k = 0; k < kLanes; ++k) steps_[k] = std::exp(-static_cast<double>(k * k) / two_variance);
  }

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
    apply(grid, k);
    return true;
  }

  // Adds the samples in order, as `add` one by one would, and answers how many reached a cell. Each
  // batch's kernels are worked out first, in a loop of their own, so that the exponentials and
  // distances of many samples are under way at once; their cells are then added in sample order, so
  // every cell takes the same additions in the same order and the grid is the same to the bit.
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
      for (std::size_t i = 0; i < kept; ++i) apply(grid, kernels[i]);
      reached += kept;
    }
    return reached;
  }

 private:
  // Samples whose kernels are worked out before their cells are added: a few KiB, in the L1 cache.
  static constexpr std::size_t kBatch = 16;

  // The window's cells along one axis: squared distances and Gaussian factors over the first
  // cell's; past the window a factor is 0 and a distance infinite. Left uninitialised: `axis` writes
  // every lane, and zeroing costs as much as the splat.
  struct Axis {
    std::array<double, kLanes> factor;
    std::array<double, kLanes> square;
    std::size_t first = 0;
    std::size_t count = 0;
  };

  // One sample's part: its two axes and the weight of the window's first cell.
  struct Kernel {
    Axis cols;
    Axis rows;
    double corner;
  };

  bool prepare(double column, double row, double weight, Kernel& k) const {
    if (!std::isfinite(column) || !std::isfinite(row) || !(weight > 0) || !std::isfinite(weight)) return false;
    if (!axis(column, width_, k.cols) || !axis(row, height_, k.rows)) return false;
    constexpr double kRadiusSquared = static_cast<double>(Radius * Radius);
    if (nearest(k.cols) + nearest(k.rows) > kRadiusSquared) return false;
    k.corner = std::exp(-(k.cols.square[0] + k.rows.square[0]) / two_variance_) * weight;
    return true;
  }

  void apply(std::span<float> grid, const Kernel& k) const {
    constexpr double kRadiusSquared = static_cast<double>(Radius * Radius);
    const Axis& cols = k.cols;
    const Axis& rows = k.rows;
    // When kLanes columns fit in the row, every row adds kLanes cells, those past the radius or the
    // window +0, which leaves a cell as it was: four at a time, without a branch per cell.
    const bool whole_lanes = cols.first + kLanes <= width_;
    for (std::size_t i = 0; i < rows.count; ++i) {
      const double dy2 = rows.square[i];
      if (dy2 > kRadiusSquared) continue;
      float* line = grid.data() + (rows.first + i) * width_ + cols.first;
      const double row_weight = rows.factor[i] * k.corner;
      if (whole_lanes) {
        add_lanes(line, cols, dy2, row_weight);
      } else {
        for (std::size_t j = 0; j < cols.count; ++j) {
          if (cols.square[j] + dy2 <= kRadiusSquared) line[j] += static_cast<float>(cols.factor[j] * row_weight);
        }
      }
    }
  }

  // kLanes cells of a row from `line` on; a cell past the radius adds 0.
  static void add_lanes(float* line, const Axis& cols, double dy2, double row_weight) {
    constexpr double kRadiusSquared = static_cast<double>(Radius * Radius);
#if defined(__SSE2__)
    const __m128d limit = _mm_set1_pd(kRadiusSquared), dy = _mm_set1_pd(dy2), w = _mm_set1_pd(row_weight);
    for (std::size_t j = 0; j < kLanes; j += 4) {
      const auto part = [&](std::size_t k) {
        const __m128d inside = _mm_cmple_pd(_mm_add_pd(_mm_loadu_pd(cols.square.data() + k), dy), limit);
        return _mm_cvtpd_ps(_mm_and_pd(inside, _mm_mul_pd(_mm_loadu_pd(cols.factor.data() + k), w)));
      };
      const __m128 add = _mm_movelh_ps(part(j), part(j + 2));
      _mm_storeu_ps(line + j, _mm_add_ps(_mm_loadu_ps(line + j), add));
    }
#else
    for (std::size_t j = 0; j < kLanes; ++j) {
      const double v = cols.square[j] + dy2 <= kRadiusSquared ? cols.factor[j] * row_weight : 0.0;
      line[j] += static_cast<float>(v);
    }
#endif
  }

  // The smallest squared distance of an axis, free of branches: which cell is nearest changes from
  // sample to sample and would defeat the branch predictor.
  static double nearest(const Axis& a) {
    double m = a.square[0];
    for (std::size_t k = 1; k < kLanes; ++k) m = std::min(m, a.square[k]);
    return m;
  }

  bool axis(double centre, std::size_t cells, Axis& a) const {
    constexpr double kRadius = static_cast<double>(Radius);
    const double lo = std::max(0.0, std::floor(centre) - kRadius);
    const double hi = std::min(static_cast<double>(cells) - 1, std::ceil(centre) + kRadius);
    if (lo > hi) return false;
    a.first = static_cast<std::size_t>(lo);
    a.count = std::min(kSpan, static_cast<std::size_t>(hi - lo) + 1);
    const double step = std::exp(2 * (centre - lo) / two_variance_);
    double power = 1.0;
    for (std::size_t k = 0; k < kLanes; ++k) {
      const double d = lo + static_cast<double>(k) - centre;
      const bool inside = k < a.count;
      a.square[k] = inside ? d * d : std::numeric_limits<double>::infinity();
      a.factor[k] = inside ? power * steps_[k] : 0.0;
      power *= step;
    }
    return true;
  }

  std::size_t width_;
  std::size_t height_;
  double two_variance_;
  std::array<double, kLanes> steps_{};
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
