// The density splat: samples added in batches give the grid of samples added one by one, and each
// cell the float of its own exponential, to the bit.
#include "brightwake/core/windows/density_splat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <span>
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

// The rule written out: each sample in order adds to every cell within the radius the float of
// exp(-d² / two_variance) x weight, computed in doubles, where that is above 0 and finite.
template <std::size_t Radius>
std::vector<float> exact_grid(std::size_t width, std::size_t height, double two_variance,
                              std::span<const typename GaussianSplat<Radius>::Point> points, std::uint64_t& reached) {
  constexpr long kRadius = static_cast<long>(Radius);
  std::vector<float> grid(width * height, 0.0f);
  reached = 0;
  for (const auto& p : points) {
    if (!std::isfinite(p.column) || !std::isfinite(p.row) || !(p.weight > 0) || !std::isfinite(p.weight)) continue;
    bool gained = false;
    const long col0 = static_cast<long>(std::floor(p.column)) - kRadius, row0 = static_cast<long>(std::floor(p.row)) - kRadius;
    for (long row = std::max(0L, row0); row <= std::min<long>(height - 1, row0 + 2 * kRadius + 1); ++row) {
      for (long col = std::max(0L, col0); col <= std::min<long>(width - 1, col0 + 2 * kRadius + 1); ++col) {
        const double dx = static_cast<double>(col) - p.column, dy = static_cast<double>(row) - p.row;
        const double d2 = dx * dx + dy * dy;
        if (d2 > static_cast<double>(Radius * Radius)) continue;
        const double v = std::exp(-d2 / two_variance) * p.weight;
        if (!(v > 0) || !std::isfinite(v)) continue;
        grid[row * width + col] += static_cast<float>(v);
        gained = true;
      }
    }
    reached += gained ? 1 : 0;
  }
  return grid;
}

// Samples whose cells the product of per-axis factors cannot settle: values within an ulp or two
// of a float midpoint or of the float overflow, values under the normal floats and doubles.
TEST(DensitySplat, each_cell_takes_the_float_of_its_own_exponential_where_the_estimate_is_unsure) {
  constexpr std::size_t kWidth = 224, kHeight = 192;
  const GaussianSplat<3> splat(kWidth, kHeight, 4.5);
  const struct {
    GaussianSplat<3>::Point point;
    bool reaches;
    const char* why;
  } cases[] = {
      {{10.3, 7.6, 0x1.b9412b04f1c9bp+0}, true, "cell 11,9 a double ulp under 1 + 2^-24, its factors' product over"},
      {{10.3, 7.6, 0x1.b941286f100bcp+128}, true, "cell 11,9 just under the float overflow, its factors' product past it"},
      {{100.5, 50.5, DBL_MAX}, true, "cells past the largest float from a weight near the largest double"},
      {{30.25, 60.75, FLT_MAX}, true, "cells up to the largest float"},
      {{30.25, 60.75, FLT_MAX / 2}, true, "cells up to half the largest float"},
      {{10.3, 7.6, 1e-36}, true, "cells among the least normal floats"},
      {{10.3, 7.6, 0x1.d750662c5d1e3p-133}, true, "cell 11,9 a double ulp under a midpoint of floats under the normal"},
      {{10.3, 7.6, 1e-300}, true, "floats of 0 from normal doubles"},
      {{-1.5, 20.5, 1e-310}, true, "a weight under the normal doubles"},
      {{-1.5, 20.5, std::numeric_limits<double>::denorm_min()}, true, "the nearest cells' values round up to the least double"},
      {{-1.9, 20.5, std::numeric_limits<double>::denorm_min()}, false, "every value rounds to 0"},
  };
  for (const auto& c : cases) {
    std::vector<float> grid(kWidth * kHeight, 0.0f);
    EXPECT_EQ(splat.add(grid, c.point.column, c.point.row, c.point.weight), c.reaches) << c.why;
    std::uint64_t reached = 0;
    const std::vector<float> expected = exact_grid<3>(kWidth, kHeight, 4.5, std::span(&c.point, 1), reached);
    EXPECT_EQ(reached, c.reaches ? 1u : 0u) << c.why;
    for (std::size_t cell = 0; cell < grid.size(); ++cell) {
      ASSERT_EQ(grid[cell], expected[cell]) << c.why << ": cell " << cell % kWidth << "," << cell / kWidth;
    }
  }
}

// Many samples at random places, each on a small grid of its own so that every cell shows, most
// weighing what puts their nearest cell within a few double ulps of a float midpoint: there the
// product of per-axis factors and the exponential often round to floats a step apart.
template <std::size_t Radius>
void expect_random_samples_exact(double two_variance) {
  constexpr std::size_t kSide = 12;
  const GaussianSplat<Radius> splat(kSide, kSide, two_variance);
  std::mt19937_64 random(20261231);
  std::uniform_real_distribution<double> place(-3, kSide + 3.0), decade(-3, 3);
  std::uniform_int_distribution<int> ulps(-4, 4);
  std::vector<float> grid(kSide * kSide);
  std::size_t off = 0;
  for (int n = 0; n < 20000; ++n) {
    typename GaussianSplat<Radius>::Point p{place(random), place(random), std::pow(10.0, decade(random))};
    const double dx = std::clamp(std::round(p.column), 0.0, kSide - 1.0) - p.column;
    const double dy = std::clamp(std::round(p.row), 0.0, kSide - 1.0) - p.row;
    if (n % 8 != 0 && dx * dx + dy * dy <= static_cast<double>(Radius * Radius)) {
      const float f = static_cast<float>(p.weight);
      const double midpoint = (static_cast<double>(f) + std::nextafter(f, FLT_MAX)) / 2;
      p.weight = midpoint / std::exp(-(dx * dx + dy * dy) / two_variance) * (1 + ulps(random) * 0x1p-52);
    }
    std::fill(grid.begin(), grid.end(), 0.0f);
    const bool reached = splat.add(grid, p.column, p.row, p.weight);
    std::uint64_t expected_reached = 0;
    const std::vector<float> expected = exact_grid<Radius>(kSide, kSide, two_variance, std::span(&p, 1), expected_reached);
    if (reached == (expected_reached == 1) && grid == expected) continue;
    if (off++ == 0) ADD_FAILURE() << "sample at " << p.column << "," << p.row << " weighing " << p.weight;
  }
  EXPECT_EQ(off, 0u) << "radius " << Radius;
}

TEST(DensitySplat, random_samples_give_one_exponential_per_cell) {
  expect_random_samples_exact<3>(4.5);  // the XY window's kernel
  expect_random_samples_exact<2>(2.0);  // the polar window's
}

}  // namespace
}  // namespace bw::core
