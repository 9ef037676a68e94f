// Furthest row along a direction in the window after a start row.
#include "brightwake/core/legs/extreme_row.h"

#include <cmath>
#include <compare>

namespace bw::core {
namespace {

constexpr double kWindowMs = 120'000;

}  // namespace

std::optional<ExtremeRow> extreme_row_along_direction(std::span<const double> ts_ms, std::span<const double> x,
                                                      std::span<const double> y, std::size_t start, double dx,
                                                      double dy) {
  const double window_end = ts_ms[start] + kWindowMs;
  std::optional<ExtremeRow> best;
  for (std::size_t i = start; i < ts_ms.size(); ++i) {
    // A NaN time or window end fails the comparison and so ends the walk.
    if (!(ts_ms[i] <= window_end)) break;
    if (i >= x.size() || i >= y.size()) continue;
    if (!std::isfinite(x[i]) || !std::isfinite(y[i])) continue;
    const double projection = dx * x[i] + dy * y[i];
    if (!best || std::strong_order(projection, best->projection) >= 0) best = ExtremeRow{projection, x[i], y[i]};
  }
  return best;
}

std::optional<ExtremeRow> extreme_row_along_direction(std::span<const LegLogColumns> logs, std::size_t k,
                                                      std::size_t start, double dx, double dy) {
  return extreme_row_along_direction(logs[k].ts_ms, logs[k].x, logs[k].y, start, dx, dy);
}

}  // namespace bw::core
