// The XY regression: an exact line, a flat line without correlation, and the cases without a line.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "brightwake/core/windows/xy/xy_regression.h"

namespace bw::core {
namespace {

XyLinearSums xy_sums_of(const std::vector<std::pair<double, double>>& points) {
  XyLinearSums sums;
  for (const auto& [x, y] : points) sums.add(x, y);
  return sums;
}

TEST(XyRegression, fits_a_line_and_its_correlation) {
  const auto line = xy_regression(xy_sums_of({{1, 2}, {2, 4}, {3, 6}}));
  ASSERT_TRUE(line);
  EXPECT_DOUBLE_EQ(line->slope, 2);
  EXPECT_DOUBLE_EQ(line->intercept, 0);
  ASSERT_TRUE(line->correlation);
  EXPECT_DOUBLE_EQ(*line->correlation, 1);
  EXPECT_EQ(line->sample_count, 3u);
  EXPECT_EQ(line->x_min, 1);
  EXPECT_EQ(line->x_max, 3);

  const auto falling = xy_regression(xy_sums_of({{0, 1}, {1, 0}, {2, -1}, {3, -2}}));
  ASSERT_TRUE(falling && falling->correlation);
  EXPECT_DOUBLE_EQ(*falling->correlation, -1);

  // A flat y has a line but no correlation.
  const auto flat = xy_regression(xy_sums_of({{1, 5}, {2, 5}, {3, 5}}));
  ASSERT_TRUE(flat);
  EXPECT_DOUBLE_EQ(flat->slope, 0);
  EXPECT_DOUBLE_EQ(flat->intercept, 5);
  EXPECT_FALSE(flat->correlation);
}

TEST(XyRegression, no_line_without_two_points_or_spread_in_x) {
  EXPECT_FALSE(xy_regression(XyLinearSums{}));
  EXPECT_FALSE(xy_regression(xy_sums_of({{1, 2}})));
  EXPECT_FALSE(xy_regression(xy_sums_of({{4, 1}, {4, 2}, {4, 3}})));
  EXPECT_FALSE(xy_regression(xy_sums_of({{INFINITY, 1}, {1, 2}})));
}

}  // namespace
}  // namespace bw::core
