// The finite value range of a typed column, computed once per value buffer and kept beside it.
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

// A column's cached range. The cell remembers the buffer it was computed for, so a column whose
// values are replaced (or a copy of it given new values) never answers the old buffer's range.
class ColumnValueRangeCell {
 public:
  std::optional<ColumnValueRange> get(const std::shared_ptr<const TypedColumn>& values) const;
  // How often the values were visited (for tests of the cache).
  std::uint64_t computations() const;

 private:
  mutable std::mutex mutex_;
  mutable std::weak_ptr<const TypedColumn> computed_for_;
  mutable std::optional<ColumnValueRange> range_;
  mutable std::uint64_t computations_ = 0;
};

}  // namespace bw::core
