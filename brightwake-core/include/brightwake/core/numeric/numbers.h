// Number kernels: the rounding rules, saturating float-to-integer conversions, NaN-ignoring
// extremes and the IEEE total order used wherever floats are sorted.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <type_traits>

namespace bw::core {

inline constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();
inline constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
// The largest u32, as a u64 for clamping wider counts.
inline constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

// Halves away from zero (2.5 -> 3, -2.5 -> -3, -0.3 -> -0), as std::round, but inline: the leg
// kernels round every sample. Below 2^52 the fraction x - trunc(x) is exact.
inline double round_half_away(double x) {
  constexpr double kFractionFree = 4503599627370496.0;  // 2^52: every double this large is whole
  if (!(std::fabs(x) < kFractionFree)) return x;         // also NaN and infinities
  const double whole = static_cast<double>(static_cast<std::int64_t>(x));
  const double fraction = x - whole;
  if (fraction >= 0.5) return whole + 1;
  if (fraction <= -0.5) return whole - 1;
  return std::copysign(whole, x);
}
// floor(x + 0.5): halves up (-2.5 -> -2).
inline double round_half_up(double x) { return std::floor(x + 0.5); }
// round_half_away(x * 10) / 10.
inline double round1(double x) { return std::round(x * 10.0) / 10.0; }

// True for no value or a finite one.
inline bool finite_or_absent(const std::optional<double>& value) { return !value || std::isfinite(*value); }

// NaN gives 0; values beyond the range give its nearest end. Never undefined behaviour.
std::int64_t saturating_i64(double x);
std::int32_t saturating_i32(double x);
std::uint32_t saturating_u32(double x);
std::uint64_t saturating_u64(double x);

// floor(x) as a signed 64-bit integer when it is representable; none for NaN, infinities and
// absurd magnitudes, which callers treat as out of range.
std::optional<std::int64_t> floor_to_i64(double x);

// Smallest and largest value ignoring NaN; none when no value is left. Infinities count.
std::optional<double> nan_min(std::span<const double> values);
std::optional<double> nan_max(std::span<const double> values);

// The first index from `from` on whose value is not bit for bit `pattern` (values.size() when none):
// the end of a run of one stored value, read in blocks. -0 ends a run of 0, and a NaN continues
// a run of the same NaN, so callers check the value found with their own comparison.
std::size_t end_of_bit_run(std::span<const double> values, std::size_t from, double pattern);
// The same over float values.
std::size_t end_of_bit_run(std::span<const float> values, std::size_t from, float pattern);

// IEEE 754 total order: -NaN < -inf < ... < -0.0 < +0.0 < ... < +inf < +NaN.
inline std::int64_t total_order_key(double x) {
  std::int64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}
inline bool total_order_less(double a, double b) { return total_order_key(a) < total_order_key(b); }
// -1, 0 or 1 by the total order.
inline int compare_total(double a, double b) {
  const std::int64_t ka = total_order_key(a), kb = total_order_key(b);
  return ka < kb ? -1 : (ka > kb ? 1 : 0);
}

// The same order as unsigned keys, for radix sorts: negatives' bits reversed, the sign bit set on
// the rest. `float_of_total_order_bits` turns a key back into its value.
template <class Float>
using TotalOrderBits = std::conditional_t<sizeof(Float) == 4, std::uint32_t, std::uint64_t>;
template <class Float>
TotalOrderBits<Float> total_order_bits(Float v) {
  using Key = TotalOrderBits<Float>;
  constexpr Key sign = Key{1} << (sizeof(Key) * 8 - 1);
  const Key bits = std::bit_cast<Key>(v);
  return (bits & sign) ? ~bits : bits | sign;
}
template <class Float>
Float float_of_total_order_bits(TotalOrderBits<Float> key) {
  using Key = TotalOrderBits<Float>;
  constexpr Key sign = Key{1} << (sizeof(Key) * 8 - 1);
  return std::bit_cast<Float>((key & sign) ? key & ~sign : ~key);
}

}  // namespace bw::core
