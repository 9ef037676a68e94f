// Number kernels.
#include "brightwake/core/numeric/numbers.h"

#include <bit>
#include <cstring>
#include <limits>

namespace bw::core {

namespace {

// 2^63 and 2^64 are exact doubles; anything at or above them does not fit.
constexpr double kTwo63 = 9223372036854775808.0;
constexpr double kTwo64 = 18446744073709551616.0;

}  // namespace

std::int64_t saturating_i64(double x) {
  if (std::isnan(x)) return 0;
  if (x >= kTwo63) return std::numeric_limits<std::int64_t>::max();
  if (x < -kTwo63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(x);
}

std::int32_t saturating_i32(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (x <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(x);
}

std::uint32_t saturating_u32(double x) {
  if (std::isnan(x) || x <= 0) return 0;
  if (x >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(x);
}

std::uint64_t saturating_u64(double x) {
  if (std::isnan(x) || x <= 0) return 0;
  if (x >= kTwo64) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(x);
}

std::optional<std::int64_t> floor_to_i64(double x) {
  const double f = std::floor(x);
  if (!(f >= -kTwo63 && f < kTwo63)) return std::nullopt;
  return static_cast<std::int64_t>(f);
}

std::size_t end_of_bit_run(std::span<const double> values, std::size_t from, double pattern) {
  const std::size_t n = values.size();
  const double* v = values.data();
  const std::uint64_t p = std::bit_cast<std::uint64_t>(pattern);
  std::size_t i = from;
  // Eight at a time in pairs of lanes, then four at a time, one branch per block; the block holding
  // the end is then read one by one.
  using BitRunLanes = std::uint64_t __attribute__((vector_size(2 * sizeof(std::uint64_t))));
  const BitRunLanes pattern_lanes = {p, p};
  for (; i + 8 <= n; i += 8) {
    BitRunLanes a, b, c, d;
    std::memcpy(&a, v + i, sizeof a);
    std::memcpy(&b, v + i + 2, sizeof b);
    std::memcpy(&c, v + i + 4, sizeof c);
    std::memcpy(&d, v + i + 6, sizeof d);
    const BitRunLanes differs = (a ^ pattern_lanes) | (b ^ pattern_lanes) | (c ^ pattern_lanes) | (d ^ pattern_lanes);
    if ((differs[0] | differs[1]) != 0) break;
  }
  for (; i + 4 <= n; i += 4) {
    const std::uint64_t differs = (std::bit_cast<std::uint64_t>(v[i]) ^ p) | (std::bit_cast<std::uint64_t>(v[i + 1]) ^ p) |
                                  (std::bit_cast<std::uint64_t>(v[i + 2]) ^ p) | (std::bit_cast<std::uint64_t>(v[i + 3]) ^ p);
    if (differs != 0) break;
  }
  for (; i < n; ++i) {
    if (std::bit_cast<std::uint64_t>(v[i]) != p) return i;
  }
  return n;
}

std::size_t end_of_bit_run(std::span<const float> values, std::size_t from, float pattern) {
  const std::size_t n = values.size();
  const float* v = values.data();
  const std::uint32_t p = std::bit_cast<std::uint32_t>(pattern);
  std::size_t i = from;
  using BitRunLanes = std::uint32_t __attribute__((vector_size(4 * sizeof(std::uint32_t))));
  const BitRunLanes pattern_lanes = {p, p, p, p};
  for (; i + 8 <= n; i += 8) {
    BitRunLanes a, b;
    std::memcpy(&a, v + i, sizeof a);
    std::memcpy(&b, v + i + 4, sizeof b);
    const BitRunLanes differs = (a ^ pattern_lanes) | (b ^ pattern_lanes);
    if ((differs[0] | differs[1] | differs[2] | differs[3]) != 0) break;
  }
  for (; i < n; ++i) {
    if (std::bit_cast<std::uint32_t>(v[i]) != p) return i;
  }
  return n;
}

std::optional<double> nan_min(std::span<const double> values) {
  std::optional<double> best;
  for (double v : values) {
    if (!std::isnan(v) && (!best || v < *best)) best = v;
  }
  return best;
}

std::optional<double> nan_max(std::span<const double> values) {
  std::optional<double> best;
  for (double v : values) {
    if (!std::isnan(v) && (!best || v > *best)) best = v;
  }
  return best;
}

}  // namespace bw::core
