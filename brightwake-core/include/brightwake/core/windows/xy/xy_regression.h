// The XY window's least-squares line of y on x, from running sums so the points are read once.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "brightwake/core/windows/xy/xy_window_payload.h"

namespace bw::core {

// Sums of one series (or of the whole fleet) over its used points.
struct XyLinearSums {
  std::uint64_t count = 0;
  double sum_x = 0;
  double sum_y = 0;
  double sum_xx = 0;
  double sum_yy = 0;
  double sum_xy = 0;
  double x_min = std::numeric_limits<double>::infinity();
  double x_max = -std::numeric_limits<double>::infinity();

  void add(double x, double y);
  // Adds another series' sums, as if its points were added here.
  void merge(const XyLinearSums& other);
};

// The regression of the sums; none below two points or when every x is the same.
std::optional<XyRegressionStats> xy_regression(const XyLinearSums& sums);

}  // namespace bw::core
