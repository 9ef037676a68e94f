// Furthest row along a direction in the window after a start row.
#include "brightwake/core/legs/extreme_row.h"

#include <cmath>
#include <compare>

namespace bw::core {
namespace {

constexpr double kWindowMs = 120'000;

}  // namespace

std::optional<ExtremeRow> extreme_row_along_direction(std::span<const LegLogColumns> logs, std::size_t k,
                                                      std::size_t start, double dx, double dy) {
  const LegLogColumns& log = logs[k];
  const double window_end = log.ts_ms[start] + kWindowMs;
  std::optional<ExtremeRow> best;
  for (std::size_t i = start; i < log.ts_ms.size(); ++i) {
    // A NaN time or window end fails the comparison and so ends the walk.
    if (!(log.ts_ms[i] <= window_end)) break;
    if (i >= log.x.size() || i >= log.y.size()) continue;
    const double x = log.x[i];
    const double y = log.y[i];
    if (!std::isfinite(x) || !std::isfinite(y)) continue;
    const double projection = dx * x + dy * y;
    if (!best || std::strong_order(projection, best->projection) >= 0) best = ExtremeRow{projection, x, y};
  }
  return best;
}

}  // namespace bw::core
