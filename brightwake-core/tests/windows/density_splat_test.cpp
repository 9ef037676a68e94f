// The density splat: samples added in batches give the grid of samples added one by one, to the bit.
#include "brightwake/core/windows/density_splat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

namespace bw::core {
namespace {

TEST(DensitySplat, samples_added_in_batches_give_the_grid_of_samples_added_one_by_one) {
  constexpr std::size_t kWidth = 40, kHeight = 24;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const GaussianSplat<2> splat(kWidth, kHeight, 2.0);
  // Many samples on the same cells, so that the order of the additions shows in the floats; edges
  // and corners (a row shorter than the lanes); samples no cell takes (not finite, no weight, off
  // the grid) among the others, within a batch and on either side of a batch's end.
  std::vector<GaussianSplat<2>::Point> points;
  for (int i = 0; i < 100; ++i) {
    const double t = i * 0.618034;
    points.push_back({10 + 3 * (t - static_cast<int>(t)), 8 + 0.37 * (i % 9), 0.1 + 0.013 * (i % 17)});
    if (i % 7 == 3) points.push_back({nan, 5, 1});
    if (i % 11 == 5) points.push_back({20, 10, 0});
    if (i % 13 == 8) points.push_back({-40, 10, 1});
  }
  for (const GaussianSplat<2>::Point p : {GaussianSplat<2>::Point{0, 0, 1.3}, {39, 23, 0.7}, {38.6, 0.2, 1},
                                          {-1.5, 12, 1}, {40.8, 12, 1}, {12, 25.9, 1}}) {
    points.push_back(p);
  }
  ASSERT_GT(points.size(), 16u * 3);

  std::vector<float> one_by_one(kWidth * kHeight, 0.0f), batched(kWidth * kHeight, 0.0f);
  std::uint64_t reached = 0;
  for (const auto& p : points) reached += splat.add(one_by_one, p.column, p.row, p.weight) ? 1 : 0;
  EXPECT_EQ(splat.add_all(batched, points), reached);
  EXPECT_EQ(reached, 100u + 5);  // those on the grid and the two just off its sides, not the one past the radius
  EXPECT_EQ(std::memcmp(one_by_one.data(), batched.data(), one_by_one.size() * sizeof(float)), 0);
}

}  // namespace
}  // namespace bw::core
