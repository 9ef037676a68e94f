// The XY regression from running sums: the usual n-scaled sums of squares, with a floor below
// which the spread (or the correlation's denominator) counts as none.
#include "brightwake/core/windows/xy/xy_regression.h"

#include <algorithm>
#include <cmath>

namespace bw::core {

namespace {

// Spread below which x (or the product of both spreads) counts as constant.
constexpr double kXySpreadFloor = 1e-12;

}  // namespace

void XyLinearSums::add(double x, double y) {
  ++count;
  sum_x += x;
  sum_y += y;
  sum_xx += x * x;
  sum_yy += y * y;
  sum_xy += x * y;
  x_min = std::min(x_min, x);
  x_max = std::max(x_max, x);
}

void XyLinearSums::merge(const XyLinearSums& other) {
  count += other.count;
  sum_x += other.sum_x;
  sum_y += other.sum_y;
  sum_xx += other.sum_xx;
  sum_yy += other.sum_yy;
  sum_xy += other.sum_xy;
  x_min = std::min(x_min, other.x_min);
  x_max = std::max(x_max, other.x_max);
}

std::optional<XyRegressionStats> xy_regression(const XyLinearSums& sums) {
  if (sums.count < 2 || !std::isfinite(sums.x_min) || !std::isfinite(sums.x_max)) return std::nullopt;
  const double n = static_cast<double>(sums.count);
  const double sxx = n * sums.sum_xx - sums.sum_x * sums.sum_x;
  if (!std::isfinite(sxx) || std::abs(sxx) < kXySpreadFloor) return std::nullopt;
  const double syy = n * sums.sum_yy - sums.sum_y * sums.sum_y;
  const double sxy = n * sums.sum_xy - sums.sum_x * sums.sum_y;
  const double d = std::sqrt(std::max(sxx * syy, 0.0));
  XyRegressionStats stats;
  stats.sample_count = sums.count;
  stats.slope = sxy / sxx;
  stats.intercept = (sums.sum_y - stats.slope * sums.sum_x) / n;
  if (d > kXySpreadFloor) stats.correlation = sxy / d;
  stats.x_min = sums.x_min;
  stats.x_max = sums.x_max;
  return stats;
}

}  // namespace bw::core
