// Distribution window: the request check, the kernel density with its peak, the grid size.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "brightwake/core/windows/distribution/distribution_density.h"

namespace bw::core {
namespace {

DistributionWindowRequest valid_request() {
  DistributionWindowRequest r;
  r.contract_name = "BrightwakeDistributionWindowRequest";
  r.contract_version = 2;
  r.fleet_role_scope = default_fleet_role_scope();
  r.speed_unit = "kn";
  r.metric_key = "Boat Speed";
  r.bearing_reference = "true";
  r.crop_low_pct = 0;
  r.crop_high_pct = 100;
  r.bandwidth_multiplier = 1;
  r.manual_grid_points = 200;
  return r;
}

std::vector<std::string> codes(const DistributionWindowRequest& r) {
  std::vector<std::string> out;
  for (const auto& d : validate_distribution_window_request(r).second) out.push_back(d.code);
  return out;
}

TEST(DistributionRequestCheck, every_rule_in_order) {
  auto [key, diagnostics] = validate_distribution_window_request(valid_request());
  EXPECT_EQ(key, "boat_speed");
  EXPECT_TRUE(diagnostics.empty());

  auto two = valid_request();
  two.contract_version = 1;
  two.metric_key = "   ";
  const auto both = validate_distribution_window_request(two).second;
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0], core_error_with_detail("distribution_window_request_contract_version",
                                            "Expected Distribution request version 2, got 1"));
  EXPECT_EQ(both[1], core_error_with_detail("distribution_window_metric_key", "Distribution metricKey must not be empty"));

  const struct {
    const char* name;
    void (*change)(DistributionWindowRequest&);
    const char* code;  // nullptr: passes
  } cases[] = {
      {"crop 50 50", [](auto& r) { r.crop_low_pct = r.crop_high_pct = 50; }, "distribution_window_crop"},
      {"crop 10 100.5", [](auto& r) { r.crop_low_pct = 10, r.crop_high_pct = 100.5; }, "distribution_window_crop"},
      {"crop NaN", [](auto& r) { r.crop_low_pct = NAN; }, "distribution_window_crop"},
      {"grid 55", [](auto& r) { r.manual_grid_points = 55; }, "distribution_window_grid_points"},
      {"grid 45", [](auto& r) { r.manual_grid_points = 45; }, "distribution_window_grid_points"},
      {"grid 510", [](auto& r) { r.manual_grid_points = 510; }, "distribution_window_grid_points"},
      {"grid 50", [](auto& r) { r.manual_grid_points = 50; }, nullptr},
      {"grid 500", [](auto& r) { r.manual_grid_points = 500; }, nullptr},
      {"bearing with blanks", [](auto& r) { r.bearing_reference = " magnetic "; }, nullptr},
      {"bearing capital", [](auto& r) { r.bearing_reference = "Magnetic"; }, "distribution_window_bearing_reference"},
      {"bandwidth 0.1", [](auto& r) { r.bandwidth_multiplier = 0.1; }, "distribution_window_bandwidth"},
      {"bandwidth 5", [](auto& r) { r.bandwidth_multiplier = 5; }, nullptr},
      {"speed unit", [](auto& r) { r.speed_unit = "mph"; }, "distribution_window_speed_unit"},
      {"scope", [](auto& r) { r.fleet_role_scope.contract_version = 3; }, "distribution_window_fleet_role_scope"},
      {"name", [](auto& r) { r.contract_name = "X"; }, "distribution_window_request_contract_name"},
  };
  for (const auto& c : cases) {
    auto r = valid_request();
    c.change(r);
    EXPECT_EQ(codes(r), c.code ? std::vector<std::string>{c.code} : std::vector<std::string>{}) << c.name;
  }
  auto scope = valid_request();
  scope.fleet_role_scope.contract_version = 3;
  EXPECT_EQ(validate_distribution_window_request(scope).second[0].message, "fleet role scope contract is incompatible");
}

TEST(DistributionDensity, gaussian_kernel_with_circular_wrap_and_first_peak) {
  const std::vector<double> one = {0}, grid = {-1, 0, 1};
  const DistributionDensity d = distribution_kernel_density(one, grid, 1, false);
  EXPECT_NEAR(d.densities[1], 0.39894f, 1e-5);
  EXPECT_EQ(d.peak_position, 0);
  EXPECT_NEAR(d.peak_density, 0.3989422804014327, 1e-12);

  const std::vector<double> at_one = {1}, near_top = {359};
  const DistributionDensity c = distribution_kernel_density(at_one, near_top, 1, true);
  EXPECT_NEAR(c.densities[0], std::exp(-2.0) / 2.5066282746310002, 1e-7);
  EXPECT_EQ(distribution_kernel_density(at_one, near_top, 1, false).densities[0], 0.0f);

  const std::vector<double> none, two_points = {3, 4};
  const DistributionDensity empty = distribution_kernel_density(none, two_points, 1, false);
  EXPECT_EQ(empty.densities, (std::vector<float>{0, 0}));
  EXPECT_EQ(empty.peak_position, 3);
  EXPECT_EQ(empty.peak_density, 0);
  // Samples spread over far more bandwidths than boxes can be counted are summed one by one.
  const std::vector<double> far_apart = {0, 1e20}, ends = {0, 1e20};
  const DistributionDensity wide = distribution_kernel_density(far_apart, ends, 1, false);
  EXPECT_NEAR(wide.densities[0], 0.5 * 0.3989422804014327, 1e-7);
  EXPECT_NEAR(wide.densities[1], 0.5 * 0.3989422804014327, 1e-7);
  const DistributionDensity no_grid = distribution_kernel_density(one, none, 1, false);
  EXPECT_TRUE(no_grid.densities.empty());
  EXPECT_EQ(no_grid.peak_position, 0);
}

TEST(DistributionDensity, the_fast_sum_keeps_the_direct_sum_to_float_precision) {
  // Clustered and spread samples, bandwidths from a fraction of the spacing to wider than the data,
  // and grid points inside, between and beyond the clusters, on a line and on the circle: within a
  // millionth of each density, or of a 1e-12 share of the curve's peak far out in its tails.
  std::vector<double> samples;
  std::uint64_t state = 12345;
  const auto uniform = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  for (int i = 0; i < 3000; ++i) samples.push_back(10 + 2 * uniform() * uniform());
  for (int i = 0; i < 500; ++i) samples.push_back(25 + uniform());
  samples.push_back(60);
  std::sort(samples.begin(), samples.end());
  std::vector<double> grid;
  for (int k = 0; k < 91; ++k) grid.push_back(-20 + k);
  for (const bool circular : {false, true}) {
    for (const double h : {0.003, 0.05, 0.4, 3.0, 40.0}) {
      const DistributionDensity d = distribution_kernel_density(samples, grid, h, circular);
      const double tail = 1e-12 * d.peak_density;
      for (std::size_t k = 0; k < grid.size(); ++k) {
        double direct = 0;
        for (const double v : samples) {
          for (const double shift : circular ? std::vector<double>{0, -360, 360} : std::vector<double>{0}) {
            const double z = (grid[k] - (v + shift)) / h;
            direct += std::exp(-0.5 * z * z);
          }
        }
        direct /= static_cast<double>(samples.size()) * h * 2.5066282746310002;
        EXPECT_NEAR(d.densities[k], direct, 1e-6 * direct + tail) << "h " << h << " x " << grid[k];
      }
    }
  }
}

// The density as written: the samples summed in their order, each adding its terms at v, v - 360
// and v + 360 on the circle, and the first grid point of the largest density.
DistributionDensity plain_density(const std::vector<double>& samples, const std::vector<double>& grid, double h,
                                  bool circular) {
  DistributionDensity out;
  for (std::size_t k = 0; k < grid.size(); ++k) {
    double s = 0;
    for (const double v : samples) {
      for (const double at : circular ? std::vector<double>{v, v - 360, v + 360} : std::vector<double>{v}) {
        const double z = (grid[k] - at) / h;
        s += std::exp(-0.5 * z * z);
      }
    }
    double density = s / (static_cast<double>(samples.size()) * h * 2.5066282746310002);
    if (!std::isfinite(density)) density = 0;
    out.densities.push_back(static_cast<float>(density));
    if (k == 0) out.peak_position = grid[k];
    if (density > out.peak_density) out.peak_density = density, out.peak_position = grid[k];
  }
  return out;
}

TEST(DistributionDensity, sums_the_samples_in_order_bit_for_bit) {
  std::uint64_t state = 99;
  const auto uniform = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  const auto cluster = [&](std::vector<double>& out, double centre, double spread, int count) {
    for (int i = 0; i < count; ++i) out.push_back(centre + spread * (uniform() - 0.5));
  };
  const auto steps = [](double from, double to, double step) {
    std::vector<double> out;
    for (double x = from; x <= to; x += step) out.push_back(x);
    return out;
  };
  // Two clusters 18 bandwidths apart: far enough that one's terms vanish into the other's, near
  // enough that they are not 0.
  std::vector<double> apart;
  cluster(apart, 10, 2, 400);
  cluster(apart, 30, 2, 400);
  std::sort(apart.begin(), apart.end());
  std::vector<double> shuffled = apart;
  std::swap(shuffled.front(), shuffled[500]);
  std::vector<double> lone = apart;
  lone.push_back(55);  // a far sample whose terms are absorbed but not 0 from the clusters' points
  std::vector<double> ties;  // symmetric: points 24 and 25 tie, the first keeps the peak
  for (int i = 0; i < 50; ++i) ties.push_back(i);
  std::vector<double> dense;  // many samples a bandwidth: long blocks of terms far below the total
  cluster(dense, 10, 3, 20000);
  std::sort(dense.begin(), dense.end());
  std::vector<double> bearings;
  cluster(bearings, 5, 10, 300);
  cluster(bearings, 350, 12, 300);
  std::sort(bearings.begin(), bearings.end());
  const struct {
    const char* name;
    const std::vector<double>& samples;
    double h;
    bool circular;
    std::vector<double> grid;
  } cases[] = {
      {"clusters apart", apart, 1.0, false, steps(-30, 70, 0.37)},
      {"clusters, wide kernel", apart, 30.0, false, steps(-30, 70, 1.3)},
      {"clusters, narrow kernel", apart, 0.01, false, steps(8.9, 11.1, 0.011)},
      {"unsorted", shuffled, 1.0, false, steps(-5, 45, 0.7)},
      {"lone far sample", lone, 1.0, false, steps(0, 60, 0.5)},
      {"ties", ties, 14.43, false, steps(0, 49, 1)},
      {"dense", dense, 0.05, false, steps(8, 12.2, 0.013)},
      {"dense, wide kernel", dense, 2.0, false, steps(0, 20, 0.3)},
      {"circle", bearings, 3.0, true, steps(-5, 365, 1.7)},
      {"circle, wide kernel", bearings, 20.0, true, steps(0, 359, 7)},
  };
  for (const auto& c : cases) {
    const DistributionDensity fast = distribution_kernel_density(c.samples, c.grid, c.h, c.circular);
    const DistributionDensity plain = plain_density(c.samples, c.grid, c.h, c.circular);
    EXPECT_EQ(fast.densities, plain.densities) << c.name;
    EXPECT_EQ(fast.peak_density, plain.peak_density) << c.name;
    EXPECT_EQ(fast.peak_position, plain.peak_position) << c.name;
  }
}

// Every density and the peak of `fast` are those of `plain`, bit for bit.
void expect_same_bits(const DistributionDensity& fast, const DistributionDensity& plain, std::span<const double> grid,
                      const std::string& name) {
  ASSERT_EQ(fast.densities.size(), plain.densities.size()) << name;
  for (std::size_t k = 0; k < plain.densities.size(); ++k) {
    ASSERT_EQ(std::bit_cast<std::uint32_t>(fast.densities[k]), std::bit_cast<std::uint32_t>(plain.densities[k]))
        << name << " at grid point " << grid[k];
  }
  EXPECT_EQ(std::bit_cast<std::uint64_t>(fast.peak_density), std::bit_cast<std::uint64_t>(plain.peak_density)) << name;
  EXPECT_EQ(std::bit_cast<std::uint64_t>(fast.peak_position), std::bit_cast<std::uint64_t>(plain.peak_position))
      << name;
}

// Densities settled by the bounded approximation and those summed exactly must together match the
// plain sum to the bit, most of all where the f32 rounding or the first peak sits on a knife edge.
TEST(DistributionDensity, approximate_sums_keep_every_bit_of_the_plain_sum) {
  std::uint64_t state = 7;
  const auto uniform = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  const auto steps = [](double from, double to, double step) {
    std::vector<double> out;
    for (double x = from; x <= to; x += step) out.push_back(x);
    return out;
  };
  const auto sorted = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  std::vector<double> twin_peaks;  // mirror images: grid points 10 and 30 tie exactly
  for (const double v : {8.0, 9.5, 10.0, 10.5, 12.0}) twin_peaks.push_back(v), twin_peaks.push_back(40 - v);
  std::vector<double> near_twins = twin_peaks;  // one peak higher by a hair
  near_twins.back() += 1e-9;
  std::vector<double> duplicates;  // a few values repeated thousands of times
  for (int i = 0; i < 6000; ++i) duplicates.push_back(static_cast<double>(i % 5) * 0.25 + 3);
  std::vector<double> gaps;  // clusters hundreds of bandwidths apart
  for (int i = 0; i < 300; ++i) gaps.push_back(-500 + uniform()), gaps.push_back(uniform()), gaps.push_back(900 + uniform());
  std::vector<double> bearings;  // across north, with a tie at 0 and 360 in the grid
  for (int i = 0; i < 400; ++i) bearings.push_back(uniform() < 0.5 ? 355 + 10 * uniform() - 5 : 10 * uniform());
  std::vector<double> speeds;  // a large random set, skewed like boat speeds
  for (int i = 0; i < 30000; ++i) speeds.push_back(6 + 4 * std::sqrt(-2 * std::log(uniform() + 1e-300)) * uniform());
  const struct {
    const char* name;
    std::vector<double> samples;
    double h;
    bool circular;
    std::vector<double> grid;
  } cases[] = {
      {"exact tie", sorted(twin_peaks), 1.0, false, steps(0, 40, 0.5)},
      {"near tie", sorted(near_twins), 1.0, false, steps(0, 40, 0.5)},
      {"duplicates", duplicates, 0.1, false, steps(2, 5, 0.01)},
      {"duplicates, one point per sample", duplicates, 0.25, false, {3, 3.25, 3.5, 3.75, 4}},
      {"wide gaps", sorted(gaps), 0.5, false, steps(-520, 920, 0.7)},
      {"circle", sorted(bearings), 2.0, true, steps(0, 360, 1)},
      {"circle, narrow kernel", sorted(bearings), 0.05, true, steps(-2, 362, 0.25)},
      {"large random set", sorted(speeds), 0.08, false, steps(0, 25, 0.05)},
      {"large random set, wide kernel", sorted(speeds), 1.5, false, steps(-5, 30, 0.17)},
      {"far from zero", sorted(std::vector<double>{1e7 + 0.5, 1e7 + 1, 1e7 + 1, 1e7 + 2.25}), 0.3, false,
       steps(1e7 - 1, 1e7 + 4, 0.05)},
  };
  for (const auto& c : cases) {
    const DistributionDensity fast = distribution_kernel_density(c.samples, c.grid, c.h, c.circular);
    const DistributionDensity plain = plain_density(c.samples, c.grid, c.h, c.circular);
    expect_same_bits(fast, plain, c.grid, c.name);
  }
}

// Random shapes on the line and the circle, each against the plain sum to the bit: where the bounds
// settle a density, where boxes are split or summed term by term, where the exact sum takes over,
// and where the peak is a near tie.
// Widened bounds move points to the exact sums without changing a value.
TEST(DistributionDensity, settled_and_exact_points_agree_with_the_plain_sum_over_many_shapes) {
  std::uint64_t state = 2024;
  const auto uniform = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  const auto normal = [&] {
    return std::sqrt(-2 * std::log(uniform() + 1e-300)) * std::cos(6.283185307179586 * uniform());
  };
  const auto steps = [](double from, double to, std::size_t count) {
    std::vector<double> out;
    for (std::size_t k = 0; k < count; ++k) {
      out.push_back(from + (to - from) * static_cast<double>(k) / static_cast<double>(count - 1));
    }
    return out;
  };
  const auto sorted = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  std::vector<double> clustered;
  for (int i = 0; i < 2500; ++i) clustered.push_back(5 + 0.7 * normal());
  for (int i = 0; i < 600; ++i) clustered.push_back(9 + 0.2 * normal());
  for (int i = 0; i < 40; ++i) clustered.push_back(14 + uniform());
  std::vector<double> ties;  // a few hundred distinct values, each repeated many times
  for (int i = 0; i < 5000; ++i) ties.push_back(std::round(10 * (7 + 1.5 * normal())) / 10);
  std::vector<double> gaps;  // clusters thousands of bandwidths apart: most points far out in a tail
  for (int i = 0; i < 1500; ++i) {
    gaps.push_back(uniform() < 0.5 ? normal() : (uniform() < 0.5 ? 50 + normal() : 5000 + 3 * uniform()));
  }
  std::vector<double> twins;  // mirror images about 20: grid points 20 - k and 20 + k tie
  for (int i = 0; i < 1000; ++i) {
    const double v = 12 + 2 * normal();
    twins.push_back(v), twins.push_back(40 - v);
  }
  std::vector<double> near_twins = twins;  // the upper peak higher by a hair
  const auto from_28 = [](double a, double b) { return std::abs(a - 28) < std::abs(b - 28); };
  *std::min_element(near_twins.begin(), near_twins.end(), from_28) += 1e-9;
  std::vector<double> flat;
  for (int i = 0; i < 3000; ++i) flat.push_back(10 * uniform());
  std::vector<double> tiny;  // subnormal samples and zeros beside ordinary ones
  for (int i = 0; i < 1500; ++i) tiny.push_back(i % 3 == 0 ? 0.0 : (i % 3 == 1 ? 5e-324 * i : 0.4 * normal()));
  std::vector<double> bearings;  // on the circle, across north
  for (int i = 0; i < 1500; ++i) bearings.push_back(std::fmod(360 + 350 + 25 * uniform() * uniform(), 360.0));
  for (int i = 0; i < 300; ++i) bearings.push_back(180 + 5 * normal());
  std::vector<double> speeds;
  for (int i = 0; i < 12000; ++i) speeds.push_back(6 + 4 * std::sqrt(-2 * std::log(uniform() + 1e-300)) * uniform());
  const struct {
    const char* name;
    std::vector<double> samples;
    double h;
    std::vector<double> grid;
    double widen;
    bool circular = false;
  } cases[] = {
      {"clustered", sorted(clustered), 0.2, steps(0, 17, 300), 1},
      {"clustered, bounds widened 30,000 times", sorted(clustered), 0.2, steps(0, 17, 300), 3e4},
      {"clustered, bounds widened a thousandfold", sorted(clustered), 0.2, steps(0, 17, 300), 1e3},
      {"heavy ties", sorted(ties), 0.05, steps(1, 13, 200), 1},
      {"wide gaps", sorted(gaps), 0.3, steps(-10, 5010, 400), 1},
      {"exact twin peaks", sorted(twins), 0.4, steps(0, 40, 201), 1},
      {"near twin peaks", sorted(near_twins), 0.4, steps(0, 40, 201), 1},
      {"tiny bandwidth", sorted(flat), 1e-3, steps(-0.01, 10.01, 250), 1},
      {"huge bandwidth", sorted(flat), 1e4, steps(-5, 15, 100), 1},
      {"subnormal samples", sorted(tiny), 0.5, steps(-3, 3, 121), 1},
      {"tails to f32 subnormals", sorted(clustered), 0.1, steps(-2, 20, 400), 1},
      {"skewed speeds", sorted(speeds), 0.08, steps(0, 25, 300), 1},
      {"bearings", sorted(bearings), 1.5, steps(0, 360, 361), 1, true},
      {"bearings, widest kernel with one term a sample", sorted(bearings), 4.6, steps(-10, 370, 200), 1, true},
      {"bearings, bounds widened a thousandfold", sorted(bearings), 1.2, steps(0, 360, 500), 1e3, true},
  };
  for (const auto& c : cases) {
    DistributionDensityWork work;
    work.widen = c.widen;
    const DistributionDensity fast = distribution_kernel_density(c.samples, c.grid, c.h, c.circular, &work);
    const DistributionDensity plain = plain_density(c.samples, c.grid, c.h, c.circular);
    expect_same_bits(fast, plain, c.grid, c.name);
    EXPECT_LE(work.exact_densities, work.summed_exactly) << c.name;
    if (c.widen > 1) {
      // Both kinds of point are in play.
      EXPECT_GT(work.exact_densities, 0u) << c.name;
      EXPECT_LT(work.exact_densities, c.grid.size()) << c.name;
    }
  }
  // Twin peaks over many draws: which of two mirrored modes the bounds favour changes from draw to
  // draw, and the plain sums of every point that may hold the peak must decide it each time.
  for (int draw = 0; draw < 24; ++draw) {
    std::vector<double> mirrored;  // modes at -3 and +3, mirror images about 0
    for (int i = 0; i < 600; ++i) {
      const double v = -3 + 0.8 * normal();
      mirrored.push_back(v), mirrored.push_back(-v);
    }
    std::vector<double> nudged = mirrored;  // the upper mode higher by a hair
    const auto from_3 = [](double a, double b) { return std::abs(a - 3) < std::abs(b - 3); };
    *std::min_element(nudged.begin(), nudged.end(), from_3) += 1e-9;
    const std::vector<double> grid = steps(-8, 8, 161);
    for (const auto& [name, samples] : {std::pair{"mirrored modes", sorted(mirrored)}, std::pair{"nudged modes", sorted(nudged)}}) {
      const DistributionDensity fast = distribution_kernel_density(samples, grid, 0.3, false);
      expect_same_bits(fast, plain_density(samples, grid, 0.3, false), grid,
                       std::string(name) + ", draw " + std::to_string(draw));
    }
  }
}

// Two clusters beyond each other's kernel reach give their centres the same sum to the bit (the far
// terms add exactly 0): a tie the first of the two keeps, on the fast path as on the plain one.
TEST(DistributionDensity, a_tie_keeps_the_first_peak_on_the_fast_path) {
  const struct {
    const char* name;
    double first, second;  // the clusters' centres, both grid points
  } cases[] = {{"0 before 100", 0, 100}, {"-40 before 60", -40, 60}};
  for (const auto& c : cases) {
    std::vector<double> samples;
    for (const double centre : {c.first, c.second}) {
      for (int i = 0; i < 300; ++i) samples.push_back(centre + 0.01 * static_cast<double>(i % 7 - 3));
    }
    std::sort(samples.begin(), samples.end());
    std::vector<double> grid;
    for (double x = c.first - 10; x <= c.second + 10; x += 0.5) grid.push_back(x);
    DistributionDensityWork work;
    const DistributionDensity fast = distribution_kernel_density(samples, grid, 0.5, false, &work);
    EXPECT_GT(work.summed_exactly, 0u) << c.name << ": the fast path";
    EXPECT_EQ(fast.peak_position, c.first) << c.name;
    expect_same_bits(fast, plain_density(samples, grid, 0.5, false), grid, c.name);
  }
}

// The point of the bounds: on a large set almost no grid point needs the exact walk over the samples.
TEST(DistributionDensity, a_large_set_leaves_only_the_peak_to_the_exact_sums) {
  std::uint64_t state = 31;
  const auto uniform = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  std::vector<double> speeds;
  for (int i = 0; i < 100000; ++i) speeds.push_back(6 + 4 * std::sqrt(-2 * std::log(uniform() + 1e-300)) * uniform());
  std::sort(speeds.begin(), speeds.end());
  std::vector<double> grid;
  for (int k = 0; k < 500; ++k) grid.push_back(speeds.front() + (speeds.back() - speeds.front()) * k / 499.0);
  DistributionDensityWork work;
  const DistributionDensity d = distribution_kernel_density(speeds, grid, 0.06, false, &work);
  EXPECT_GT(d.peak_density, 0);
  EXPECT_LE(work.summed_exactly, 6u);
  EXPECT_LE(work.refined, 25u);
}

TEST(DistributionDensity, distribution_auto_grid_points) {
  EXPECT_EQ(distribution_auto_grid_points(10, 1), 90u);
  EXPECT_EQ(distribution_auto_grid_points(1, 1), 50u);
  EXPECT_EQ(distribution_auto_grid_points(1000, 1), 500u);
  EXPECT_EQ(distribution_auto_grid_points(10, 0), 200u);
  EXPECT_EQ(distribution_auto_grid_points(NAN, 1), 200u);
  EXPECT_EQ(distribution_auto_grid_points(1e300, 1e-300), 500u);
  // The smallest subnormal numbers are finite and above 0.
  EXPECT_EQ(distribution_auto_grid_points(5e-324, 1), 50u);
  EXPECT_EQ(distribution_auto_grid_points(1, 5e-324), 500u);
}

}  // namespace
}  // namespace bw::core
