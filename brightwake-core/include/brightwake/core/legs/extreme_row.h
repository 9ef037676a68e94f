// The row of a log furthest along a direction within two minutes after a start row, for the leg
// calculation's search of mark roundings.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace bw::core {

// One log as leg calculation prepares it; x and y may be shorter than the timestamps.
struct LegLogColumns {
  std::vector<double> ts_ms;
  std::vector<double> x;
  std::vector<double> y;
};

struct ExtremeRow {
  double projection = 0;
  double x = 0;
  double y = 0;
};

// From `start` (below the timestamp count) within two minutes, the row furthest along (dx, dy)
// among rows with finite x and y; of equal projections (IEEE total order) the later row wins.
std::optional<ExtremeRow> extreme_row_along_direction(std::span<const double> ts_ms, std::span<const double> x,
                                                      std::span<const double> y, std::size_t start, double dx,
                                                      double dy);

// The caller keeps k within the logs and `start` below log k's timestamp count. Of equal
// projections (IEEE total order) the later row wins.
std::optional<ExtremeRow> extreme_row_along_direction(std::span<const LegLogColumns> logs, std::size_t k,
                                                      std::size_t start, double dx, double dy);

}  // namespace bw::core
