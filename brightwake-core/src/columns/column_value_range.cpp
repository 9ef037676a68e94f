// Column value ranges.
#include "brightwake/core/columns/column_value_range.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace bw::core {

std::optional<ColumnValueRange> typed_column_value_range(const TypedColumn& column) {
  double low = std::numeric_limits<double>::infinity();
  double high = -std::numeric_limits<double>::infinity();
  std::visit(
      [&](const auto& values) {
        for (const auto v : values) {
          const double x = static_cast<double>(v);
          if (!std::isfinite(x)) continue;
          low = std::min(low, x);
          high = std::max(high, x);
        }
      },
      column);
  if (!std::isfinite(low)) return std::nullopt;
  return ColumnValueRange{low, high};
}

namespace {

// Every value finite: x * 0 stays zero for a finite x and is NaN otherwise, which then stays in the
// sum. Two sums of 16-byte lanes keep the scan from waiting on one; far fewer instructions than the
// bit test.
using DoubleLanes = double __attribute__((vector_size(16)));
using FloatLanes = float __attribute__((vector_size(16)));

template <class T>
bool all_finite(const T* v, std::size_t n) {
  using Lanes = std::conditional_t<std::is_same_v<T, double>, DoubleLanes, FloatLanes>;
  constexpr std::size_t kLanes = 16 / sizeof(T);
  Lanes s0 = {}, s1 = {};
  std::size_t i = 0;
  for (; i + 2 * kLanes <= n; i += 2 * kLanes) {
    Lanes a, b;
    std::memcpy(&a, v + i, sizeof a);
    std::memcpy(&b, v + i + kLanes, sizeof b);
    s0 += a * T(0);
    s1 += b * T(0);
  }
  T sum = 0;
  for (std::size_t k = 0; k < kLanes; ++k) sum += s0[k] + s1[k];
  for (; i < n; ++i) sum += v[i] * T(0);
  return sum == 0;
}

// Finite or the one quiet NaN; values with gaps (rarer) are settled by the bit test after the
// cheaper one.
template <class T, class Bits>
bool finite_or_quiet_nan(const std::vector<T>& values, Bits exponent) {
  if (all_finite(values.data(), values.size())) return true;
  constexpr Bits kQuiet = std::bit_cast<Bits>(std::numeric_limits<T>::quiet_NaN());
  Bits stray = 0;
  for (const T v : values) {
    const Bits b = std::bit_cast<Bits>(v);
    stray |= static_cast<Bits>(((b & exponent) == exponent) & (b != kQuiet));
  }
  return stray == 0;
}

}  // namespace

bool typed_column_reads_as_rows(const TypedColumn& column) {
  if (const auto* f64 = std::get_if<std::vector<double>>(&column)) {
    return finite_or_quiet_nan(*f64, std::uint64_t{0x7ff0000000000000});
  }
  if (const auto* f32 = std::get_if<std::vector<float>>(&column)) return finite_or_quiet_nan(*f32, std::uint32_t{0x7f800000});
  return true;  // integers are always finite
}

void ColumnValueRangeCell::bind(const std::shared_ptr<const TypedColumn>& values) const {
  if (computed_for_.lock() == values) return;
  computed_for_ = values;
  range_.reset();
  reads_as_rows_.reset();
}

std::optional<ColumnValueRange> ColumnValueRangeCell::get(const std::shared_ptr<const TypedColumn>& values) const {
  // A column without a buffer (deferred) has no range yet; that answer is not kept.
  if (values == nullptr) return std::nullopt;
  std::lock_guard lock(mutex_);
  bind(values);
  if (!range_) {
    range_ = typed_column_value_range(*values);
    ++computations_;
  }
  return *range_;
}

bool ColumnValueRangeCell::reads_as_rows(const std::shared_ptr<const TypedColumn>& values) const {
  if (values == nullptr) return false;
  std::lock_guard lock(mutex_);
  bind(values);
  if (!reads_as_rows_) {
    reads_as_rows_ = typed_column_reads_as_rows(*values);
    ++computations_;
  }
  return *reads_as_rows_;
}

std::uint64_t ColumnValueRangeCell::computations() const {
  std::lock_guard lock(mutex_);
  return computations_;
}

}  // namespace bw::core
