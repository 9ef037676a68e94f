// Column kind and storage names, typed buffers and the row reads of a resident column.
#include "brightwake/core/columns/resident_column.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "brightwake/core/numeric/numbers.h"

namespace bw::core {

namespace {

// Row indexes of piecewise constant columns are i32.
constexpr std::uint64_t kMaxPiecewiseRow = 2147483647;

constexpr std::string_view kColumnKindNames[] = {"core", "value", "derived", "subset"};
constexpr std::string_view kStorageModeNames[] = {"dense", "piecewise_constant"};

}  // namespace

std::string_view column_kind_name(ColumnKind kind) { return kColumnKindNames[static_cast<std::size_t>(kind)]; }

std::span<const std::string_view> column_kind_names() { return kColumnKindNames; }

std::optional<ColumnKind> column_kind_from_name(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kColumnKindNames); ++i) {
    if (kColumnKindNames[i] == name) return static_cast<ColumnKind>(i);
  }
  return std::nullopt;
}

std::span<const std::string_view> column_storage_mode_names() { return kStorageModeNames; }

std::string_view column_storage_mode_name(StorageMode mode) { return kStorageModeNames[static_cast<std::size_t>(mode)]; }

std::optional<StorageMode> column_storage_mode_from_name(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kStorageModeNames); ++i) {
    if (kStorageModeNames[i] == name) return static_cast<StorageMode>(i);
  }
  return std::nullopt;
}

// Built as a mutable object behind a const view: take_unshared_floats may move its elements out once
// no one else can read them.
TypedBuffer make_typed_buffer(TypedColumn column) { return std::make_shared<TypedColumn>(std::move(column)); }

std::optional<std::vector<float>> take_unshared_floats(TypedBuffer buffer) {
  // Only the holder of the last reference can copy it, so no reader can appear after this test; the
  // session's buffers come from make_typed_buffer, so the object itself is not const.
  if (buffer == nullptr || buffer.use_count() != 1) return std::nullopt;
  auto* floats = std::get_if<std::vector<float>>(const_cast<TypedColumn*>(buffer.get()));
  if (floats == nullptr) return std::nullopt;
  return std::move(*floats);
}

std::optional<double> value_at(const ResidentColumn& column, std::uint64_t row) {
  if (row >= column.row_count || !column.values) return std::nullopt;
  std::uint64_t position = row;
  if (column.storage_mode == StorageMode::piecewise_constant) {
    const auto* indexes = column.indexes ? std::get_if<std::vector<std::int32_t>>(column.indexes.get()) : nullptr;
    if (indexes == nullptr || indexes->empty() || row > kMaxPiecewiseRow) return std::nullopt;
    const auto after = std::upper_bound(indexes->begin(), indexes->end(), static_cast<std::int32_t>(row));
    if (after == indexes->begin()) return std::nullopt;  // the first change lies after the row
    position = static_cast<std::uint64_t>(after - indexes->begin() - 1);
  }
  // typed_column_value is none beyond the elements and for non-finite values.
  return typed_column_value(*column.values, position);
}

std::uint64_t first_row_not_below(const ResidentColumn& ts, std::uint64_t row_count, double bound) {
  std::uint64_t lo = 0, hi = row_count;
  while (lo < hi) {
    const std::uint64_t mid = lo + (hi - lo) / 2;
    const std::optional<double> t = value_at(ts, mid);
    if (t && *t < bound) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

void store_hydrated_buffers(ResidentColumn& column, TypedBuffer values, TypedBuffer indexes, TypedBuffer timestamps) {
  column.values = std::move(values);
  column.indexes = std::move(indexes);
  column.timestamps = std::move(timestamps);
}

std::optional<ColumnValueRange> column_value_range(const ResidentColumn& column) {
  return column.range_cell->get(column.values);
}

bool column_reads_as_rows(const ResidentColumn& column) { return column.range_cell->reads_as_rows(column.values); }

// Every row's value as `value_at` gives it, NaN where it gives none; dense buffers are widened in
// one pass instead of row by row.
std::vector<double> column_values(const ResidentColumn& column, std::uint64_t rows) {
  std::vector<double> out;
  if (column.storage_mode == StorageMode::dense && column.values) {
    // One widening copy of the stored rows (no filling first), then non-finite values become NaN,
    // tested four at a time where all four are finite (x * 0 is zero only for a finite x), as most
    // are; rows beyond the stored ones are gaps.
    out.reserve(rows);
    const std::uint64_t n = std::min(rows, column.row_count);
    std::visit(
        [&](const auto& v) {
          const std::uint64_t m = std::min<std::uint64_t>(n, v.size());
          out.insert(out.end(), v.begin(), v.begin() + static_cast<std::ptrdiff_t>(m));
          if constexpr (std::is_floating_point_v<typename std::decay_t<decltype(v)>::value_type>) {
            double* x = out.data();
            auto clean = [&](std::size_t r) { x[r] = std::isfinite(x[r]) ? x[r] : kNan; };
            std::size_t r = 0;
            for (; r + 4 <= m; r += 4) {
              if (x[r] * 0.0 + x[r + 1] * 0.0 + x[r + 2] * 0.0 + x[r + 3] * 0.0 == 0) continue;
              for (std::size_t k = r; k < r + 4; ++k) clean(k);
            }
            for (; r < m; ++r) clean(r);
          }
        },
        *column.values);
    out.resize(rows, kNan);
    return out;
  }
  out.assign(rows, kNan);
  const auto* indexes = column.storage_mode == StorageMode::piecewise_constant && column.indexes && column.values
                            ? std::get_if<std::vector<std::int32_t>>(column.indexes.get())
                            : nullptr;
  if (indexes != nullptr && std::is_sorted(indexes->begin(), indexes->end())) {
    // Change by change, each value over the rows up to the next change (a later change at the same row
    // wins, as the search of `value_at` finds the last one): no search per row.
    const std::int64_t n =
        static_cast<std::int64_t>(std::min({rows, column.row_count, kMaxPiecewiseRow + 1}));
    const std::size_t changes = indexes->size();
    for (std::size_t k = 0; k < changes; ++k) {
      const std::int64_t begin = std::max<std::int64_t>((*indexes)[k], 0);
      const std::int64_t end = std::min<std::int64_t>(k + 1 < changes ? (*indexes)[k + 1] : n, n);
      if (begin >= end) continue;
      const double v = typed_column_value(*column.values, k).value_or(kNan);
      std::fill(out.begin() + begin, out.begin() + end, v);
    }
    return out;
  }
  for (std::uint64_t r = 0; r < rows; ++r) out[r] = value_at(column, r).value_or(kNan);
  return out;
}

}  // namespace bw::core
