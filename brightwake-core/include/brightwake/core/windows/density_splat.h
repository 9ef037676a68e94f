// The time-weighted Gaussian splat of the polar and XY density grids.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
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

// Each sample adds exp(-d² / two_variance) x its weight, computed in doubles and added as a 32-bit
// float, to the cells of its window (floor - radius .. ceil + radius along each axis, held to the
// grid) whose squared distance d² = dx² + dy² is at most radius²: the float of that one exponential
// of d², to the bit. A product of per-axis factors rounds differently, so it serves only as an
// estimate: along an axis exp(-(d0 + k)² / v) = exp(-d0² / v)·exp(-2·d0 / v)^k·exp(-k² / v), three
// exponentials a sample and a product a cell. Where no float midpoint lies within the estimate's
// error bound, its float is the exact one (rounding to a float is monotonic); elsewhere, about one
// cell in 16,000, the cell takes its own exponential.
template <std::size_t Radius>
class GaussianSplat {
 public:
  // Cells a window spans along an axis, and the columns a row adds to: whole groups of four.
  static constexpr std::size_t kSpan = 2 * Radius + 2;
  static constexpr std::size_t kLanes = (kSpan + 3) / 4 * 4;

  GaussianSplat(std::size_t width, std::size_t height, double two_variance)
      : width_(width), height_(height), two_variance_(two_variance) {
    for (std::size_t k = 0; k < kLanes; ++k) steps_[k] = std::exp(-static_cast<double>(k * k) / two_variance);
    // A cell within the radius gains at least this share of the weight.
    const double least_share = std::exp(-kRadiusSquared / two_variance);
    if (estimate_holds(two_variance)) least_weight_ = 0x1p-125 / least_share;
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
    return apply(grid, k);
  }

  // Adds the samples in order, as `add` one by one would, and answers how many reached a cell. Each
  // batch's kernels are worked out first, in a loop of their own, so that the exponentials of many
  // samples are under way at once; their cells are then added in sample order, so every cell takes
  // the same additions in the same order and the grid is the same to the bit.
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
  // Samples whose kernels are worked out before their cells are added: a few KiB, in the L1 cache.
  static constexpr std::size_t kBatch = 16;
  static constexpr double kRadiusSquared = static_cast<double>(Radius * Radius);

  // The estimate's relative error against the exact double, bounded generously. Both come from
  // exponentials within an ulp (2u, u = 2^-53) of arguments that carry a few roundings each, under 6u
  // times the argument (the corner's and the steps' powers are large and cancel, so their errors
  // count), and from products of half an ulp; power k of the step carries k times the step's error.
  static constexpr double kEstimateError = 1e-12;

  // A float keeps the top 23 of a double's 52 fraction bits; rounding goes up from the pattern 2^28
  // of the 29 dropped. kEstimateError of a double is under 9,008 of its last bits, so an estimate
  // whose dropped bits lie kDoubt or more from that pattern has the exact double's float, as long as
  // both are among the normal floats.
  static constexpr std::uint32_t kDropped = (1u << 29) - 1, kHalfway = 1u << 28, kDoubt = 1u << 14;

  static bool in_doubt(double v) {
    const auto low = static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(v));
    return ((low + kDoubt - kHalfway) & kDropped) < 2 * kDoubt;
  }

  // Samples weighing up to half the largest float fill no cell with a float past it; from
  // least_weight_ on their cells are normal floats, and every factor being within e^±150, none of
  // the estimate's doubles leaves the normal doubles.
  static constexpr double kGreatestWeight = std::numeric_limits<float>::max() / 2;

  // True when the sources above sum to a tenth of kEstimateError at most (under 1e-13 for radius 2
  // or 3 and two variances of 2 or more) and the arguments to 150; a kernel far narrower than its
  // radius takes one exponential a cell.
  static bool estimate_holds(double two_variance) {
    if (!(two_variance > 0) || !std::isfinite(two_variance)) return false;
    constexpr double u = 0x1p-53, a = Radius + 1.0, n = kLanes - 1.0;
    // The arguments: the corner's, the steps' powers and squares along both axes, the cell's own.
    const double arguments = (2 * a * a + 2 * n * 2 * a + 2 * n * n + kRadiusSquared) / two_variance;
    const double exponentials = 3 + 2 * n + 1, products = 2 * (n + 1) + 4;
    return arguments <= 150 && u * (6 * arguments + 2 * exponentials + products) <= kEstimateError / 10;
  }

  // The window's cells along one axis: squared distances and Gaussian factors over the first
  // cell's; past the window a factor is 0 and a distance infinite. Left uninitialised: `axis` writes
  // every lane, and zeroing costs as much as the splat.
  struct Axis {
    std::array<double, kLanes> factor;
    std::array<double, kLanes> square;
    std::size_t first = 0;
    std::size_t count = 0;
  };

  // One sample's part: its two axes, its weight and the estimate of the window's first cell, 0 when
  // every cell takes its own exponential.
  struct Kernel {
    Axis cols;
    Axis rows;
    double weight;
    double corner;
  };

  // False for a sample no cell takes: none within the radius, or its weight nothing.
  bool prepare(double column, double row, double weight, Kernel& k) const {
    if (!std::isfinite(column) || !std::isfinite(row) || !(weight > 0) || !std::isfinite(weight)) return false;
    if (!axis(column, width_, k.cols) || !axis(row, height_, k.rows)) return false;
    if (nearest(k.cols) + nearest(k.rows) > kRadiusSquared) return false;
    k.weight = weight;
    k.corner = weight >= least_weight_ && weight <= kGreatestWeight
                   ? std::exp(-(k.cols.square[0] + k.rows.square[0]) / two_variance_) * weight
                   : 0.0;
    return true;
  }

  // Rows outer, columns inner, ascending; true when some cell gained weight, as every cell of an
  // estimated sample does.
  bool apply(std::span<float> grid, const Kernel& k) const {
    const Axis& cols = k.cols;
    const Axis& rows = k.rows;
    if (k.corner == 0) return apply_exact(grid, k);
    // When kLanes columns fit in the row, every row adds kLanes cells, those past the radius or the
    // window +0, which leaves a cell as it was: four at a time, without a branch per cell.
    const bool whole_lanes = cols.first + kLanes <= width_;
    for (std::size_t i = 0; i < rows.count; ++i) {
      const double dy2 = rows.square[i];
      if (dy2 > kRadiusSquared) continue;
      float* line = grid.data() + (rows.first + i) * width_ + cols.first;
      const double row_weight = rows.factor[i] * k.corner;
      if (whole_lanes) {
        add_lanes(line, cols, dy2, row_weight, k.weight);
      } else {
        for (std::size_t j = 0; j < cols.count; ++j) {
          const double d2 = cols.square[j] + dy2;
          if (d2 <= kRadiusSquared) settle(line[j], d2, cols.factor[j] * row_weight, k.weight);
        }
      }
    }
    return true;
  }

  // Every cell its own exponential, in the same order.
  bool apply_exact(std::span<float> grid, const Kernel& k) const {
    bool gained = false;
    for (std::size_t i = 0; i < k.rows.count; ++i) {
      const double dy2 = k.rows.square[i];
      if (dy2 > kRadiusSquared) continue;
      float* line = grid.data() + (k.rows.first + i) * width_ + k.cols.first;
      for (std::size_t j = 0; j < k.cols.count; ++j) {
        const double d2 = k.cols.square[j] + dy2;
        if (d2 <= kRadiusSquared) gained |= exact(line[j], d2, k.weight);
      }
    }
    return gained;
  }

  // The cell's own exponential; false when the cell gains nothing.
  bool exact(float& cell, double d2, double weight) const {
    const double v = std::exp(-d2 / two_variance_) * weight;
    if (!(v > 0) || !std::isfinite(v)) return false;
    cell += static_cast<float>(v);
    return true;
  }

  // A cell whose estimate is v: its float, else where in doubt its own exponential.
  void settle(float& cell, double d2, double v, double weight) const {
    if (in_doubt(v)) {
      exact(cell, d2, weight);
    } else {
      cell += static_cast<float>(v);
    }
  }

  // kLanes cells of a row from `line` on; a cell past the radius adds 0.
  void add_lanes(float* line, const Axis& cols, double dy2, double row_weight, double weight) const {
#if defined(__SSE2__)
    const __m128d limit = _mm_set1_pd(kRadiusSquared), dy = _mm_set1_pd(dy2), w = _mm_set1_pd(row_weight);
    const __m128i shift = _mm_set1_epi32(static_cast<int>(kDoubt - kHalfway));
    const __m128i sure = _mm_set1_epi32(static_cast<int>(kDropped & ~(2 * kDoubt - 1)));
    for (std::size_t j = 0; j < kLanes; j += 4) {
      const auto part = [&](std::size_t l) {
        const __m128d inside = _mm_cmple_pd(_mm_add_pd(_mm_loadu_pd(cols.square.data() + l), dy), limit);
        return _mm_and_pd(inside, _mm_mul_pd(_mm_loadu_pd(cols.factor.data() + l), w));
      };
      const __m128d v0 = part(j), v1 = part(j + 2);
      // The low words of the four doubles, as in_doubt reads them: in doubt when none of the
      // distance's bits from 2·kDoubt up is set. A lane past the radius is 0, not in doubt.
      const __m128i low = _mm_castps_si128(_mm_shuffle_ps(_mm_castpd_ps(v0), _mm_castpd_ps(v1), _MM_SHUFFLE(2, 0, 2, 0)));
      const __m128i far = _mm_and_si128(_mm_add_epi32(low, shift), sure);
      if (_mm_movemask_epi8(_mm_cmpeq_epi32(far, _mm_setzero_si128())) == 0) {
        const __m128 add = _mm_movelh_ps(_mm_cvtpd_ps(v0), _mm_cvtpd_ps(v1));
        _mm_storeu_ps(line + j, _mm_add_ps(_mm_loadu_ps(line + j), add));
      } else {
        for (std::size_t l = j; l < j + 4; ++l) {
          const double d2 = cols.square[l] + dy2;
          if (d2 <= kRadiusSquared) settle(line[l], d2, cols.factor[l] * row_weight, weight);
        }
      }
    }
#else
    for (std::size_t j = 0; j < kLanes; ++j) {
      const double d2 = cols.square[j] + dy2;
      if (d2 <= kRadiusSquared) settle(line[j], d2, cols.factor[j] * row_weight, weight);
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
  double least_weight_ = std::numeric_limits<double>::infinity();  // none when the bound fails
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
