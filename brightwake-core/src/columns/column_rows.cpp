// Column rows read in place or copied.
#include "brightwake/core/columns/column_rows.h"

#include <bit>
#include <cmath>
#include <limits>

namespace bw::core {

namespace {

// The one NaN `column_values` writes; a buffer holding any other non-finite value is copied.
constexpr std::uint64_t kRowNanBits = std::bit_cast<std::uint64_t>(std::numeric_limits<double>::quiet_NaN());

constexpr std::uint64_t kExponentBits = 0x7ff0000000000000ull;

// Not finite: all exponent bits set.
std::uint64_t stray_bits(double v) {
  const std::uint64_t b = std::bit_cast<std::uint64_t>(v);
  return static_cast<std::uint64_t>(((b & kExponentBits) == kExponentBits) & (b != kRowNanBits));
}

// Every value finite: x * 0 stays zero for a finite x and is NaN otherwise, which then stays in the
// sum. Four sums keep the scan from waiting on one; far fewer instructions than the bit test.
bool all_rows_finite(std::span<const double> values) {
  const double* v = values.data();
  const std::size_t n = values.size();
  double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    s0 += v[i] * 0.0;
    s1 += v[i + 1] * 0.0;
    s2 += v[i + 2] * 0.0;
    s3 += v[i + 3] * 0.0;
  }
  for (; i < n; ++i) s0 += v[i] * 0.0;
  return s0 + s1 + s2 + s3 == 0;
}

// Four independent lanes keep the scan from waiting on one running result; rows that are all finite
// (the usual case) are settled by the cheaper test first.
bool reads_as_column_values(std::span<const double> values) {
  if (all_rows_finite(values)) return true;
  const double* v = values.data();
  const std::size_t n = values.size();
  std::uint64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    s0 |= stray_bits(v[i]);
    s1 |= stray_bits(v[i + 1]);
    s2 |= stray_bits(v[i + 2]);
    s3 |= stray_bits(v[i + 3]);
  }
  for (; i < n; ++i) s0 |= stray_bits(v[i]);
  return (s0 | s1 | s2 | s3) == 0;
}

}  // namespace

ColumnRows::ColumnRows(const ColumnRows& other) : shared_(other.shared_), owned_(other.owned_) {
  rows_ = shared_ ? other.rows_ : std::span<const double>(owned_);
}

ColumnRows::ColumnRows(ColumnRows&& other) noexcept
    : shared_(std::move(other.shared_)), owned_(std::move(other.owned_)) {
  rows_ = shared_ ? other.rows_ : std::span<const double>(owned_);
  other.rows_ = other.owned_;
}

ColumnRows& ColumnRows::operator=(const ColumnRows& other) {
  if (this != &other) *this = ColumnRows(other);
  return *this;
}

ColumnRows& ColumnRows::operator=(ColumnRows&& other) noexcept {
  if (this == &other) return *this;
  shared_ = std::move(other.shared_);
  owned_ = std::move(other.owned_);
  rows_ = shared_ ? other.rows_ : std::span<const double>(owned_);
  other.shared_.reset();
  other.owned_.clear();
  other.rows_ = other.owned_;
  return *this;
}

namespace {

// The stored elements of a dense column of element type T holding at least `rows` rows; empty otherwise.
template <typename T>
std::span<const T> stored_dense_rows(const ResidentColumn& column, std::uint64_t rows) {
  if (column.storage_mode != StorageMode::dense || !column.values || column.row_count < rows) return {};
  const auto* stored = std::get_if<std::vector<T>>(column.values.get());
  if (stored == nullptr || stored->size() < rows) return {};
  return {stored->data(), static_cast<std::size_t>(rows)};
}

std::span<const double> stored_f64_rows(const ResidentColumn& column, std::uint64_t rows) {
  return stored_dense_rows<double>(column, rows);
}

}  // namespace

ColumnRows ColumnRows::of_column(const ResidentColumn& column, std::uint64_t rows) {
  return of_dense_f64(column, rows, true);
}

ColumnRows ColumnRows::of_column_as_stored(const ResidentColumn& column, std::uint64_t rows) {
  return of_dense_f64(column, rows, false);
}

ColumnRows ColumnRows::of_dense_f64(const ResidentColumn& column, std::uint64_t rows, bool only_column_values) {
  const std::span<const double> view = stored_f64_rows(column, rows);
  if (view.size() == rows && view.data() != nullptr && (!only_column_values || reads_as_column_values(view))) {
    ColumnRows out;
    out.shared_ = column.values;
    out.rows_ = view;
    return out;
  }
  return ColumnRows(column_values(column, rows));
}

std::span<const float> stored_f32_rows(const ResidentColumn& column, std::uint64_t rows) {
  return stored_dense_rows<float>(column, rows);
}

std::vector<double>& ColumnRows::owned() {
  if (shared_) {
    owned_.assign(rows_.begin(), rows_.end());
    shared_.reset();
  }
  rows_ = owned_;
  return owned_;
}

void ColumnRows::push_back(double value) {
  owned().push_back(value);
  rows_ = owned_;
}

}  // namespace bw::core
