// Sine, cosine and arctangent lane by lane: within an ulp or two of the library's, the library's
// own answers at zeros, infinities and NaN, and every lane of a vector the double's to the bit.
#include "brightwake/core/numeric/lane_trig.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace bw::core::lane_trig_cases {
namespace {

using Pair = double __attribute__((vector_size(2 * sizeof(double))));
using Quad = double __attribute__((vector_size(4 * sizeof(double))));

// Distance in representable doubles; both finite.
std::uint64_t ulps(double a, double b) {
  const auto ordered = [](double x) {
    const auto bits = std::bit_cast<std::int64_t>(x);
    return bits < 0 ? std::numeric_limits<std::int64_t>::min() - bits : bits;
  };
  const std::int64_t d = ordered(a) - ordered(b);
  return static_cast<std::uint64_t>(d < 0 ? -d : d);
}

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNotNumber = std::numeric_limits<double>::quiet_NaN();

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// The angles the model is handed (latitudes and longitudes in radians) and the edges of the octants.
std::vector<double> angles() {
  std::vector<double> xs = {0.0, -0.0, 1e-300, -1e-300, 5e-324, 1e-9, 0.5, 1.0, 3.0};
  for (int k = -4; k <= 4; ++k) {
    const double edge = k * (3.141592653589793 / 4);
    for (double d : {0.0, 1e-16, -1e-16, 1e-9, -1e-9}) xs.push_back(edge + d);
    xs.push_back(std::nextafter(edge, kInfinity));
    xs.push_back(std::nextafter(edge, -kInfinity));
  }
  for (double deg : {90.0, -90.0, 180.0, -180.0, 45.0, 60.0, 30.0}) xs.push_back(deg * 0.017453292519943295);
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> turn(-3.2, 3.2), far(-4e5, 4e5);
  for (int i = 0; i < 200000; ++i) xs.push_back(turn(rng));
  for (int i = 0; i < 2000; ++i) xs.push_back(far(rng));
  return xs;
}

TEST(LaneTrig, sine_and_cosine_within_an_ulp_of_the_library) {
  std::uint64_t worst_sin = 0, worst_cos = 0;
  for (const double x : angles()) {
    double s, c;
    lane_sincos<double>(x, s, c);
    // Near a zero of the function the answer's ulp is tiny: held there to an ulp of 2^-53.
    const double ss = std::sin(x), cc = std::cos(x);
    const std::uint64_t es = std::fabs(ss) < 1e-3 ? (std::fabs(s - ss) <= 0x1p-60 ? 0 : 99) : ulps(s, ss);
    const std::uint64_t ec = std::fabs(cc) < 1e-3 ? (std::fabs(c - cc) <= 0x1p-60 ? 0 : 99) : ulps(c, cc);
    worst_sin = std::max(worst_sin, es);
    worst_cos = std::max(worst_cos, ec);
    ASSERT_LE(es, 1u) << std::hexfloat << x << " sin " << s << " against " << ss;
    ASSERT_LE(ec, 1u) << std::hexfloat << x << " cos " << c << " against " << cc;
  }
  // The points the model's poles and meridians rest on keep their exact answers.
  double s, c;
  lane_sincos<double>(90.0 * 0.017453292519943295, s, c);
  EXPECT_EQ(s, 1.0);
  EXPECT_EQ(c, std::cos(90.0 * 0.017453292519943295));
  lane_sincos<double>(0.0, s, c);
  EXPECT_EQ(bits(s), bits(0.0));
  EXPECT_EQ(c, 1.0);
  lane_sincos<double>(-0.0, s, c);
  EXPECT_EQ(bits(s), bits(-0.0));
}

TEST(LaneTrig, arctangent_within_two_ulps_and_the_library_at_its_edges) {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> unit(-1.0, 1.0), exponent(-40.0, 40.0);
  std::vector<std::pair<double, double>> pairs;
  for (int i = 0; i < 200000; ++i) {
    pairs.push_back({unit(rng) * std::exp2(exponent(rng)), unit(rng) * std::exp2(exponent(rng))});
    pairs.push_back({unit(rng) * 50000, unit(rng) * 50000});  // field components in nT
  }
  // Equal magnitudes, the sixteenths' nodes and the points between them, on every side.
  for (int k = 0; k <= 32; ++k) {
    for (double sy : {1.0, -1.0}) {
      for (double sx : {1.0, -1.0}) {
        const double t = k / 32.0;
        pairs.push_back({sy * t * 3e4, sx * 3e4});
        pairs.push_back({sy * 3e4, sx * t * 3e4});
        pairs.push_back({sy * std::nextafter(t, 2.0), sx * 1.0});
      }
    }
  }
  for (const auto& [y, x] : pairs) {
    double r;
    lane_atan2<double>(y, x, r);
    const double want = std::atan2(y, x);
    if (want == 0) {
      ASSERT_LE(std::fabs(r), 1e-300) << std::hexfloat << y << " " << x;
      continue;
    }
    ASSERT_LE(ulps(r, want), 2u) << std::hexfloat << y << " " << x << " " << r << " against " << want;
  }
  const double edges[] = {0.0, -0.0, kInfinity, -kInfinity, kNotNumber, 1.0, -1.0, 1e-310, -1e-310};
  for (const double y : edges) {
    for (const double x : edges) {
      double r;
      lane_atan2<double>(y, x, r);
      const double want = std::atan2(y, x);
      if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(r)) << y << " " << x;
      } else if (y == 0 || x == 0 || !std::isfinite(y) || !std::isfinite(x)) {
        EXPECT_EQ(bits(r), bits(want)) << y << " " << x;
      } else {
        EXPECT_LE(ulps(r, want), 2u) << y << " " << x;
      }
    }
  }
}

// Every lane equals the double alone, whatever its neighbours hold (a zero, an infinity or a NaN
// in the lane beside included).
template <class V>
void expect_lanes_equal_the_double(const std::vector<double>& xs, const std::vector<double>& ys) {
  constexpr std::size_t L = sizeof(V) / sizeof(double);
  for (std::size_t i = 0; i + L <= xs.size(); i += L) {
    V x, y;
    for (std::size_t l = 0; l < L; ++l) {
      x[l] = xs[i + l];
      y[l] = ys[i + l];
    }
    V s, c, a;
    lane_atan2<V>(y, x, a);
    for (std::size_t l = 0; l < L; ++l) {
      double one;
      lane_atan2<double>(y[l], x[l], one);
      ASSERT_EQ(bits(a[l]), bits(one)) << i + l;
    }
    bool finite = true;  // sine and cosine take finite angles
    for (std::size_t l = 0; l < L; ++l) finite = finite && std::isfinite(x[l]);
    if (!finite) continue;
    lane_sincos<V>(x, s, c);
    for (std::size_t l = 0; l < L; ++l) {
      double s1, c1;
      lane_sincos<double>(x[l], s1, c1);
      ASSERT_EQ(bits(s[l]), bits(s1)) << i + l;
      ASSERT_EQ(bits(c[l]), bits(c1)) << i + l;
    }
  }
}

TEST(LaneTrig, every_lane_of_a_vector_is_the_double_alone) {
  std::vector<double> xs = angles();
  std::vector<double> ys(xs.rbegin(), xs.rend());
  // A few special lanes among ordinary ones.
  for (std::size_t i = 1; i < 64; i += 7) {
    ys[i] = (i % 3 == 0) ? 0.0 : (i % 3 == 1 ? kInfinity : kNotNumber);
    xs[i + 2] = -0.0;
  }
  expect_lanes_equal_the_double<Pair>(xs, ys);
  expect_lanes_equal_the_double<Quad>(xs, ys);
}

}  // namespace
}  // namespace bw::core::lane_trig_cases
