// The row lookups of the cross-log comparison.
#include "brightwake/core/cross_log/cross_log_entry.h"

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <bit>
#include <cmath>

namespace bw::core::crosslog {

namespace {

// Looks up values by row in step series, where a value holds from its index until the next one,
// and supplies the column views and range scan used beside them. step_value searches for a single
// row, while StepCursor remembers its position for rows read in rising order; both cap the row at
// the largest i32 and share value_of, so they agree. Missing and non-finite values read as NaN.
// Series indexes must be in ascending order.
constexpr std::uint64_t kMaxRow = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());

// passed counts the changes at or before the row, so the value in force is at passed - 1. Before
// the first change, or where val is shorter than idx, the result is NaN.
double value_of(const StepSeries& series, std::size_t passed) {
  if (passed == 0 || passed - 1 >= series.val.size()) return kNan;
  const double v = series.val[passed - 1];
  return std::isfinite(v) ? v : kNan;
}

}  // namespace

DoubleColumn& DoubleColumn::operator=(const DoubleColumn& other) {
  if (this == &other) return *this;
  // A column that views its own vector must view the new copy after assignment; keeping the
  // other's span would dangle once that column is gone. A borrowed view is copied as it is.
  const bool owning = other.view_.data() == other.owned_.data() && !other.owned_.empty();
  owned_ = other.owned_;
  view_ = owning ? std::span<const double>(owned_) : other.view_;
  return *this;
}

// Nothing is copied, so the values must outlive the column and its copies.
DoubleColumn DoubleColumn::view_of(std::span<const double> values) {
  DoubleColumn column;
  column.view_ = values;
  return column;
}

// Compares as numbers: a NaN makes two columns unequal, and 0.0 equals -0.0. WideningColumn
// compares bits instead, so there equal NaN patterns match and the two zeros differ.
bool DoubleColumn::operator==(const DoubleColumn& other) const {
  return std::equal(begin(), end(), other.begin(), other.end());
}

WideningColumn WideningColumn::view_of(std::span<const float> values) {
  WideningColumn column;
  column.floats_ = values.data() != nullptr ? values : std::span<const float>();
  return column;
}

bool WideningColumn::operator==(const WideningColumn& other) const {
  if (size() != other.size()) return false;
  for (std::size_t i = 0; i < size(); ++i) {
    if (std::bit_cast<std::uint64_t>((*this)[i]) != std::bit_cast<std::uint64_t>(other[i])) return false;
  }
  return true;
}

std::vector<float> nan_f32_column(std::uint64_t n) {
  return std::vector<float>(n, std::bit_cast<float>(kColumnNanBits));
}

FiniteRange finite_range(std::span<const double> values) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  FiniteRange range;
  const std::size_t n = values.size();
  std::size_t i = 0;
#if defined(__SSE2__)
  // Two values a step, without a branch: non-finite values are masked to the infinity that cannot win.
  // The order of the comparisons cannot change the smallest and largest value.
  const __m128d limit = _mm_set1_pd(std::numeric_limits<double>::max());
  // Clears the sign bit, so one comparison against the largest double rejects both infinities
  // along with NaN.
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
  const __m128d plus = _mm_set1_pd(kInf), minus = _mm_set1_pd(-kInf);
  __m128d lo = plus, hi = minus;
  for (; i + 2 <= n; i += 2) {
    const __m128d t = _mm_loadu_pd(values.data() + i);
    const __m128d finite = _mm_cmple_pd(_mm_and_pd(t, magnitude), limit);  // false for NaN
    lo = _mm_min_pd(lo, _mm_or_pd(_mm_and_pd(finite, t), _mm_andnot_pd(finite, plus)));
    hi = _mm_max_pd(hi, _mm_or_pd(_mm_and_pd(finite, t), _mm_andnot_pd(finite, minus)));
  }
  alignas(16) double l[2], h[2];
  _mm_store_pd(l, lo);
  _mm_store_pd(h, hi);
  range.lo = std::min(l[0], l[1]);
  range.hi = std::max(h[0], h[1]);
#endif
  // Takes the odd last value, or all values without SSE2. For NaN, 3, -2, infinity, 7 the pairs
  // give -2 to 3, and the 7 left over raises the top to 7.
  for (; i < n; ++i) {
    const double t = values[i];
    if (!std::isfinite(t)) continue;
    range.lo = std::min(range.lo, t);
    range.hi = std::max(range.hi, t);
  }
  return range;
}

double step_value(const std::optional<StepSeries>& series, std::uint64_t row) {
  if (!series || series->idx.empty() || series->val.empty()) return kNan;
  const auto r = static_cast<std::int32_t>(std::min(row, kMaxRow));
  // With indexes 0, 10, 20 and row 12 the search stops at 20, so two changes have passed and the
  // second value applies.
  const auto after = std::upper_bound(series->idx.begin(), series->idx.end(), r);
  return value_of(*series, static_cast<std::size_t>(after - series->idx.begin()));
}

// The entry's own ordinal wins where it is finite; a gap or a row past its end falls back to the
// step series.
double leg_at(const CrossLogEntry& entry, std::uint64_t row) {
  if (row < entry.leg_ordinal.size() && std::isfinite(entry.leg_ordinal[row])) return entry.leg_ordinal[row];
  return step_value(entry.leg_series, row);
}

double StepCursor::step(std::uint64_t row) {
  change_row_ = 0;
  // next_ only moves forward, so a smaller row has to start again from the first index.
  if (row < last_row_) next_ = 0;
  last_row_ = row;
  if (series_ == nullptr || series_->idx.empty() || series_->val.empty()) {
    change_row_ = std::numeric_limits<std::uint64_t>::max();  // NaN at every row
    return value_ = kNan;
  }
  const auto r = static_cast<std::int32_t>(std::min(row, kMaxRow));
  const std::vector<std::int32_t>& idx = series_->idx;
  while (next_ < idx.size() && idx[next_] <= r) ++next_;
  value_ = value_of(*series_, next_);
  // The value holds until the next index is passed; rows beyond the 32-bit range read as its last.
  if (row < kMaxRow) {
    // At row 12 of indexes 0, 10, 20 this is 20: until then the value cannot change and a caller
    // need not step. From kMaxRow on it stays 0, which promises nothing.
    change_row_ = next_ < idx.size() ? static_cast<std::uint64_t>(idx[next_]) : kMaxRow;
  }
  return value_;
}

}  // namespace bw::core::crosslog
