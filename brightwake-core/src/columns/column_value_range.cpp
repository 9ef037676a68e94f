// Column value ranges.
#include "brightwake/core/columns/column_value_range.h"

#include <cmath>
#include <limits>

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

std::optional<ColumnValueRange> ColumnValueRangeCell::get(const std::shared_ptr<const TypedColumn>& values) const {
  // A column without a buffer (deferred) has no range yet; that answer is not kept.
  if (values == nullptr) return std::nullopt;
  std::lock_guard lock(mutex_);
  if (computed_for_.lock() != values) {
    range_ = typed_column_value_range(*values);
    computed_for_ = values;
    ++computations_;
  }
  return range_;
}

std::uint64_t ColumnValueRangeCell::computations() const {
  std::lock_guard lock(mutex_);
  return computations_;
}

}  // namespace bw::core
