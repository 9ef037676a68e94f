// Views of resident columns for the derived value kernels.
#include "brightwake/core/wind/wind_source_column.h"

#include <algorithm>
#include <cstring>
#include <variant>

#include "brightwake/core/numeric/numbers.h"

namespace bw::core {

namespace {

// Change columns name their rows as i32, so no row above this begins a value.
constexpr std::uint64_t kChangeRowLimit = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()) + 1;

// The last branch takes whatever type is left, so a new element type needs its own branch or its
// bytes would be read as u8.
template <class T>
constexpr SourceScalar scalar_of() {
  if constexpr (std::is_same_v<T, double>) return SourceScalar::f64;
  else if constexpr (std::is_same_v<T, float>) return SourceScalar::f32;
  else if constexpr (std::is_same_v<T, std::int32_t>) return SourceScalar::i32;
  else if constexpr (std::is_same_v<T, std::uint32_t>) return SourceScalar::u32;
  else return SourceScalar::u8;
}

// Here first counts elements, not bytes. Copying through memcpy means the byte pointer needs no
// alignment for T.
template <class T>
void widen(const std::uint8_t* base, std::uint64_t first, std::size_t count, double* out) {
  const std::uint8_t* at = base + first * sizeof(T);
  for (std::size_t i = 0; i < count; ++i) {
    T v;
    std::memcpy(&v, at + i * sizeof(T), sizeof(T));
    out[i] = static_cast<double>(v);
  }
}

// Chooses the element type once per block, which keeps the switch out of the per-row loop.
void widen_scalars(SourceScalar scalar, const std::uint8_t* base, std::uint64_t first, std::size_t count,
                   double* out) {
  switch (scalar) {
    case SourceScalar::f64: return widen<double>(base, first, count, out);
    case SourceScalar::f32: return widen<float>(base, first, count, out);
    case SourceScalar::i32: return widen<std::int32_t>(base, first, count, out);
    case SourceScalar::u32: return widen<std::uint32_t>(base, first, count, out);
    case SourceScalar::u8: return widen<std::uint8_t>(base, first, count, out);
  }
}

}  // namespace

// Builds a view holding raw pointers into the column's value and index vectors, so those must stay
// alive and unresized while the view is used. A null column, absent values or a change column
// without i32 row indexes gives a default view.
WindSourceColumn resident_source_column(const ResidentColumn* column) {
  if (column == nullptr || !column->values) return {};
  WindSourceColumn out;
  const std::uint64_t elements = std::visit(
      [&out](const auto& values) -> std::uint64_t {
        using T = typename std::decay_t<decltype(values)>::value_type;
        out.scalar = scalar_of<T>();
        out.values = reinterpret_cast<const std::uint8_t*>(values.data());
        return values.size();
      },
      *column->values);
  if (out.values == nullptr) return {};  // an empty buffer holds no row
  if (column->storage_mode == StorageMode::dense) {
    // A row needs both a place in the table and a stored element: row_count 100 with 80 elements
    // leaves 80 readable rows.
    out.rows = std::min(column->row_count, elements);
    return out;
  }
  const auto* rows = column->indexes ? std::get_if<std::vector<std::int32_t>>(column->indexes.get()) : nullptr;
  if (rows == nullptr || rows->empty()) return {};
  out.rows = std::min(column->row_count, kChangeRowLimit);
  out.change_rows = rows->data();
  out.change_count = rows->size();
  // Kept apart from change_count because the two vectors may differ in length; change_at checks
  // against it before loading.
  out.change_values = elements;
  return out;
}

// Leaves next_ as the number of changes that begin at or before row, so the value in force is at
// next_ - 1. With change rows 0, 5, 9 and row 6, next_ stops at 2 and value 1 is loaded. The walk
// relies on ascending change rows, and moving forward continues from where the last call stopped.
double SourceCursor::change_at(std::uint64_t row) {
  if (row < last_row_) next_ = 0;  // a step back walks the changes again from the start
  last_row_ = row;
  // Stored rows above the i32 range never begin a value.
  while (next_ < column_.change_count && column_.change_rows[next_] >= 0 &&
         static_cast<std::uint64_t>(column_.change_rows[next_]) <= row) {
    ++next_;
  }
  // Zero means the row lies before the first change; a count above change_values means the change
  // has no stored value.
  if (next_ == 0 || next_ > column_.change_values) return std::numeric_limits<double>::quiet_NaN();
  return load_source_scalar(column_.scalar, column_.values, next_ - 1);
}

// Fills all count slots of out, with NaN for those past the column's rows. Change columns are
// filled run by run: with 8 rows, changes at 0, 5, 9, first 4 and count 6, slot 0 takes value 0,
// slots 1 to 3 take value 1, and slots 4 and 5 become NaN.
void SourceCursor::read(std::uint64_t first, std::size_t count, double* out) {
  const std::uint64_t readable = first < column_.rows ? std::min<std::uint64_t>(count, column_.rows - first) : 0;
  if (column_.change_rows == nullptr) {
    if (readable > 0) widen_scalars(column_.scalar, column_.values, first, readable, out);
  } else {
    for (std::uint64_t i = 0; i < readable;) {
      const std::uint64_t row = first + i;
      const double v = change_at(row);
      // The value holds until the next stored change begins.
      std::uint64_t run_end = first + readable;
      if (next_ < column_.change_count && column_.change_rows[next_] >= 0) {
        run_end = std::min<std::uint64_t>(run_end, static_cast<std::uint64_t>(column_.change_rows[next_]));
      }
      // Every pass must cover at least one row, or the loop would not end.
      if (run_end <= row) run_end = row + 1;
      std::fill(out + i, out + (run_end - first), v);
      last_row_ = run_end - 1;
      i = run_end - first;
    }
  }
  std::fill(out + readable, out + count, kNan);
}

}  // namespace bw::core
