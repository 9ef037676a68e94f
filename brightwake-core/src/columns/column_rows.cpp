// Column rows read in place or copied.
#include "brightwake/core/columns/column_rows.h"

namespace bw::core {

// Presents column values as one span of doubles, either over a column's shared buffer or over a
// private vector. While shared_ is set, rows_ points into that buffer and shared_ keeps it alive;
// otherwise rows_ must span this object's own owned_. Copies and moves therefore set rows_ again,
// and the first write through owned() turns a shared view into a private copy.
ColumnRows::ColumnRows(const ColumnRows& other) : shared_(other.shared_), owned_(other.owned_) {
  rows_ = shared_ ? other.rows_ : std::span<const double>(owned_);
}

ColumnRows::ColumnRows(ColumnRows&& other) noexcept
    : shared_(std::move(other.shared_)), owned_(std::move(other.owned_)) {
  rows_ = shared_ ? other.rows_ : std::span<const double>(owned_);
  // The source is left with no shared buffer, so its span must match its own vector again.
  other.rows_ = other.owned_;
}

ColumnRows& ColumnRows::operator=(const ColumnRows& other) {
  // The copy is built completely before the move assignment, so a failed allocation leaves this
  // object unchanged.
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

// Shares the buffer only if it holds nothing but finite values and the one quiet NaN; otherwise
// the rows are copied with non-finite values turned into NaN.
ColumnRows ColumnRows::of_column(const ResidentColumn& column, std::uint64_t rows) {
  return of_dense_f64(column, rows, true);
}

// Skips that check, so a shared view can show infinities as stored. A column that cannot be shared
// still goes through the copy, which turns them into NaN.
ColumnRows ColumnRows::of_column_as_stored(const ResidentColumn& column, std::uint64_t rows) {
  return of_dense_f64(column, rows, false);
}

ColumnRows ColumnRows::of_dense_f64(const ResidentColumn& column, std::uint64_t rows, bool only_column_values) {
  const std::span<const double> view = stored_f64_rows(column, rows);
  // The buffer's check is kept with it: a column read again is not scanned again.
  if (view.size() == rows && view.data() != nullptr && (!only_column_values || column_reads_as_rows(column))) {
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
    // Copy first, release after: rows_ points into the shared buffer, which the reset may free.
    owned_.assign(rows_.begin(), rows_.end());
    shared_.reset();
  }
  rows_ = owned_;
  return owned_;
}

void ColumnRows::push_back(double value) {
  owned().push_back(value);
  // Appending can reallocate the vector, so the span is taken again for both its address and its
  // new length.
  rows_ = owned_;
}

}  // namespace bw::core
