// Read access to one input column of the derived value kernels, wherever its values live: a range of
// a packed byte payload, a resident column's dense buffer, or a resident column that stores only its
// changes. Rows are read in ascending order through a cursor, so a change column is walked forward,
// never searched per row.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "brightwake/core/columns/resident_column.h"

namespace bw::core {

enum class SourceScalar : std::uint8_t { f64, f32, i32, u32, u8 };

constexpr std::uint64_t source_scalar_width(SourceScalar scalar) {
  switch (scalar) {
    case SourceScalar::f64: return 8;
    case SourceScalar::f32:
    case SourceScalar::i32:
    case SourceScalar::u32: return 4;
    case SourceScalar::u8: return 1;
  }
  return 8;
}

// A column the kernels read. `rows` counts the rows that can be read: beyond it, and for an absent
// column, every row has no value.
struct WindSourceColumn {
  SourceScalar scalar = SourceScalar::f64;
  const std::uint8_t* values = nullptr;  // nullptr: absent; little-endian elements, any alignment
  std::uint64_t rows = 0;
  // A change column: the row (ascending) at which each stored value begins; nullptr when dense.
  const std::int32_t* change_rows = nullptr;
  std::uint64_t change_count = 0;
  std::uint64_t change_values = 0;  // stored values; a change past them has none

  bool present() const { return values != nullptr; }
};

// The view of a resident column (dense or change based); absent for nullptr, a column without
// loaded values or of an unreadable shape.
WindSourceColumn resident_source_column(const ResidentColumn* column);

inline double load_source_scalar(SourceScalar scalar, const std::uint8_t* base, std::uint64_t index) {
  static_assert(std::endian::native == std::endian::little);
  switch (scalar) {
    case SourceScalar::f64: {
      double v;
      std::memcpy(&v, base + index * 8, 8);
      return v;
    }
    case SourceScalar::f32: {
      float v;
      std::memcpy(&v, base + index * 4, 4);
      return v;
    }
    case SourceScalar::i32: {
      std::int32_t v;
      std::memcpy(&v, base + index * 4, 4);
      return v;
    }
    case SourceScalar::u32: {
      std::uint32_t v;
      std::memcpy(&v, base + index * 4, 4);
      return v;
    }
    case SourceScalar::u8: return base[index];
  }
  return std::numeric_limits<double>::quiet_NaN();
}

// Reads rows, cheapest in ascending order: a change column is walked forward, and walked again from
// its start only when a row lies before the previous one.
// NaN stands for "no value"; callers test finiteness.
class SourceCursor {
 public:
  SourceCursor() = default;
  explicit SourceCursor(const WindSourceColumn& column) : column_(column) {}

  double at(std::uint64_t row) {
    if (row >= column_.rows) return std::numeric_limits<double>::quiet_NaN();
    if (column_.change_rows == nullptr) return load_source_scalar(column_.scalar, column_.values, row);
    return change_at(row);
  }

  // out[i] = at(first + i) for i < count, in one typed pass per stored run: the element type and
  // storage are decided once per call, not per row.
  void read(std::uint64_t first, std::size_t count, double* out);

 private:
  double change_at(std::uint64_t row);

  WindSourceColumn column_;
  std::uint64_t next_ = 0;  // change values that begin at or before the last row read
  std::uint64_t last_row_ = 0;
};

}  // namespace bw::core
