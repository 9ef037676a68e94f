// The finite value range of a typed column and whether its elements read as row values, each computed
// once per value buffer and kept beside it.
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "brightwake/core/columns/typed_column.h"

namespace bw::core {

struct ColumnValueRange {
  double min = 0;
  double max = 0;
  bool operator==(const ColumnValueRange&) const = default;
};

// One pass: the smallest and largest finite element widened to f64; none without a finite element.
std::optional<ColumnValueRange> typed_column_value_range(const TypedColumn& column);

// One pass: every element reads as the value of its row, finite or the one quiet NaN a row without
// a value reads as (widened, for f32), so that readers may take the buffer as it is stored.
bool typed_column_reads_as_rows(const TypedColumn& column);

// A column's cached range and row check. The cell remembers the buffer they were computed for, so a
// column whose values are replaced (or a copy of it given new values) never answers for the old buffer.
class ColumnValueRangeCell {
 public:
  std::optional<ColumnValueRange> get(const std::shared_ptr<const TypedColumn>& values) const;
  // typed_column_reads_as_rows of the buffer; false without one.
  bool reads_as_rows(const std::shared_ptr<const TypedColumn>& values) const;
  // How often the values were visited (for tests of the cache).
  std::uint64_t computations() const;

 private:
  // Forgets what was kept for another buffer; called with the mutex held.
  void bind(const std::shared_ptr<const TypedColumn>& values) const;

  mutable std::mutex mutex_;
  mutable std::weak_ptr<const TypedColumn> computed_for_;
  mutable std::optional<std::optional<ColumnValueRange>> range_;
  mutable std::optional<bool> reads_as_rows_;
  mutable std::uint64_t computations_ = 0;
};

}  // namespace bw::core
