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

// Truncates toward zero, with NaN as 0. The range tests must precede the cast, since casting a
// double that does not fit is undefined.
std::int64_t saturating_i64(double x) {
  if (std::isnan(x)) return 0;
  if (x >= kTwo63) return std::numeric_limits<std::int64_t>::max();
  // Strictly less, because -2^63 itself fits and casts exactly.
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
  // Values between -1 and 0 would truncate to 0 anyway, so one test covers them and the larger
  // negatives.
  if (std::isnan(x) || x <= 0) return 0;
  if (x >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(x);
}

std::uint64_t saturating_u64(double x) {
  if (std::isnan(x) || x <= 0) return 0;
  if (x >= kTwo64) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(x);
}

// Rounds down where saturating_i64 truncates, so -0.5 gives -1, and reports a value out of range
// instead of clamping it.
std::optional<std::int64_t> floor_to_i64(double x) {
  const double f = std::floor(x);
  // Written as a negated range so that NaN, which fails both comparisons, is refused too.
  if (!(f >= -kTwo63 && f < kTwo63)) return std::nullopt;
  return static_cast<std::int64_t>(f);
}

namespace {

using DoubleBitLanes = std::uint64_t __attribute__((vector_size(2 * sizeof(std::uint64_t))));
using FloatBitLanes = std::uint32_t __attribute__((vector_size(4 * sizeof(std::uint32_t))));

// Four 16-byte lanes at a time, one branch per block; the block holding the end is then read one by
// one. `Bits` is the unsigned integer of T's size, `Lanes` 16 bytes of it.
template <class T, class Bits, class Lanes>
std::size_t end_of_bits(std::span<const T> values, std::size_t from, T pattern) {
  constexpr std::size_t kLanes = sizeof(Lanes) / sizeof(Bits);
  const std::size_t n = values.size();
  const T* v = values.data();
  // Comparing bits lets a NaN match a NaN with the same bits, and keeps 0.0 apart from -0.0.
  const Bits p = std::bit_cast<Bits>(pattern);
  Lanes pattern_lanes;
  for (std::size_t k = 0; k < kLanes; ++k) pattern_lanes[k] = p;
  std::size_t i = from;
  // A block is 8 doubles or 16 floats. Shorter input goes straight to the single steps below.
  for (; i + 4 * kLanes <= n; i += 4 * kLanes) {
    Lanes a, b, c, d;
    // memcpy is used because the values need not lie on a 16-byte boundary.
    std::memcpy(&a, v + i, sizeof a);
    std::memcpy(&b, v + i + kLanes, sizeof b);
    std::memcpy(&c, v + i + 2 * kLanes, sizeof c);
    std::memcpy(&d, v + i + 3 * kLanes, sizeof d);
    // XOR leaves zero only where the bits agree, so a single differing value makes the combined
    // lanes nonzero.
    const Lanes differs = (a ^ pattern_lanes) | (b ^ pattern_lanes) | (c ^ pattern_lanes) | (d ^ pattern_lanes);
    Bits any = 0;
    for (std::size_t k = 0; k < kLanes; ++k) any |= differs[k];
    // Leaves i at the start of the block, so the next loop can find the exact index.
    if (any != 0) break;
  }
  for (; i < n; ++i) {
    if (std::bit_cast<Bits>(v[i]) != p) return i;
  }
  // The run reaches the end, or from was already at or past it.
  return n;
}

}  // namespace

std::size_t end_of_bit_run(std::span<const double> values, std::size_t from, double pattern) {
  return end_of_bits<double, std::uint64_t, DoubleBitLanes>(values, from, pattern);
}

std::size_t end_of_bit_run(std::span<const float> values, std::size_t from, float pattern) {
  return end_of_bits<float, std::uint32_t, FloatBitLanes>(values, from, pattern);
}

// Empty or all-NaN input gives nullopt. Infinities count as values, and the first of equal values
// is kept.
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
