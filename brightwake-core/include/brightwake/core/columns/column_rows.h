// Every row of a log's column as 64-bit floats, read in place where the resident buffer already
// holds exactly those values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "brightwake/core/columns/resident_column.h"

namespace bw::core {

// The values `column_values` gives (NaN for gaps, never infinite). A dense f64 buffer that already
// reads so is shared, not copied; anything else is an owned copy. Writing through the non-const
// accessors first turns a shared view into an owned copy, so a session's buffer is never changed.
class ColumnRows {
 public:
  ColumnRows() = default;
  ColumnRows(std::vector<double> values) : owned_(std::move(values)), rows_(owned_) {}  // NOLINT: implicit
  ColumnRows(std::initializer_list<double> values) : owned_(values), rows_(owned_) {}
  ColumnRows(const ColumnRows& other);
  ColumnRows(ColumnRows&& other) noexcept;
  ColumnRows& operator=(const ColumnRows& other);
  ColumnRows& operator=(ColumnRows&& other) noexcept;
  ~ColumnRows() = default;

  // The first `rows` rows of the column.
  static ColumnRows of_column(const ResidentColumn& column, std::uint64_t rows);
  // The same, except that a dense f64 buffer is always shared with its non-finite values as stored:
  // for readers that treat every non-finite value as NaN themselves.
  static ColumnRows of_column_as_stored(const ResidentColumn& column, std::uint64_t rows);

  std::size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  const double* data() const { return rows_.data(); }
  const double& operator[](std::size_t i) const { return rows_[i]; }
  const double* begin() const { return rows_.data(); }
  const double* end() const { return rows_.data() + rows_.size(); }
  std::span<const double> span() const { return rows_; }
  operator std::span<const double>() const { return rows_; }  // NOLINT: implicit
  bool shares_buffer() const { return shared_ != nullptr; }

  double& operator[](std::size_t i) { return owned()[i]; }
  void push_back(double value);

 private:
  // Shares a dense f64 buffer holding `rows` rows (only when they read as `column_values` gives them,
  // if asked), else copies.
  static ColumnRows of_dense_f64(const ResidentColumn& column, std::uint64_t rows, bool only_column_values);
  std::vector<double>& owned();

  TypedBuffer shared_;  // keeps a viewed buffer alive
  std::vector<double> owned_;
  std::span<const double> rows_;
};

// The first `rows` elements of a dense f32 column that holds them, as stored (non-finite values
// included); empty otherwise.
std::span<const float> stored_f32_rows(const ResidentColumn& column, std::uint64_t rows);

}  // namespace bw::core
