// A log's column as the resident session holds it: its typed buffers (shared, never changed in
// place), dense or piecewise constant, possibly still deferred in its saved log; and the reads of a
// row's value that the analyses share.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/columns/column_value_range.h"
#include "brightwake/core/columns/typed_column.h"
#include "brightwake/json/value.h"

namespace bw::core {

struct Kf2V4File;

enum class ColumnKind : std::uint8_t { core = 0, value = 1, derived = 2, subset = 3 };
enum class StorageMode : std::uint8_t { dense = 0, piecewise_constant = 1 };

std::string_view column_kind_name(ColumnKind kind);
std::optional<ColumnKind> column_kind_from_name(std::string_view name);
// Every kind's name, in the order of the enumeration: what column_kind_from_name accepts.
std::span<const std::string_view> column_kind_names();
std::string_view column_storage_mode_name(StorageMode mode);
std::optional<StorageMode> column_storage_mode_from_name(std::string_view name);
// Every storage mode's name, in the order of the enumeration.
std::span<const std::string_view> column_storage_mode_names();

// Immutable once built; shared by every column and multiscale level that refers to it.
using TypedBuffer = std::shared_ptr<const TypedColumn>;

TypedBuffer make_typed_buffer(TypedColumn column);

struct ResidentColumn {
  std::string key;
  std::optional<json::Value> metadata;
  std::uint64_t row_count = 0;
  std::uint64_t sample_count = 0;  // stored elements; equal to row_count when dense
  TypedBuffer values;              // absent while the column is deferred
  TypedBuffer indexes;             // piecewise constant: i32 row where each value begins
  TypedBuffer timestamps;          // piecewise constant: f64 time of each change
  StorageMode storage_mode = StorageMode::dense;
  ColumnKind kind = ColumnKind::value;
  // A deferred column's values still sit in this attached saved log, found again by the key.
  std::shared_ptr<const Kf2V4File> deferred_file;
  // Shared by copies of the column; it answers only for the buffer it was computed from.
  std::shared_ptr<const ColumnValueRangeCell> range_cell = std::make_shared<const ColumnValueRangeCell>();

  bool resident() const { return values != nullptr; }
};

// The finite value range of the column's values, computed on first request.
std::optional<ColumnValueRange> column_value_range(const ResidentColumn& column);
// Whether every stored value reads as its row's value (typed_column_reads_as_rows), checked on first
// request; false while the column is deferred.
bool column_reads_as_rows(const ResidentColumn& column);
// The f32 elements of a buffer nothing else holds, moved out for reuse as fresh memory; none when
// another holder shares it or it holds another type. The buffer is gone either way.
std::optional<std::vector<float>> take_unshared_floats(TypedBuffer buffer);

// Value of one row: none beyond the rows, without values, before the first change, or not finite.
std::optional<double> value_at(const ResidentColumn& column, std::uint64_t row);
// First row in [0, row_count) whose time is absent or not below `bound`, by bisection over the
// ascending time column.
std::uint64_t first_row_not_below(const ResidentColumn& ts, std::uint64_t row_count, double bound);
// Replaces the column's buffers (never changing a buffer in place) and so marks it resident.
void store_hydrated_buffers(ResidentColumn& column, TypedBuffer values, TypedBuffer indexes, TypedBuffer timestamps);

// Every row's value as `value_at` gives it, NaN where it gives none.
std::vector<double> column_values(const ResidentColumn& column, std::uint64_t rows);

}  // namespace bw::core
