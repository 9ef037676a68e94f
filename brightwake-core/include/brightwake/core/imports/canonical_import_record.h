// The canonical import record every reader returns, and the column operations that fill it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "brightwake/core/kf2_v4/columnar_record.h"
#include "brightwake/foundation/bytes.h"
#include "brightwake/json/value.h"

namespace bw::core {

// Value columns one import may create from names the file chooses (unknown fields, free-text
// sensor names); further names are dropped and counted as "skippedExtraValueColumns", so a crafted
// file cannot grow memory with rows times names.
inline constexpr std::size_t kMaxImportValueColumns = 512;

// Columnar, already in byte form: 64-bit core columns, 32-bit value columns, change series, metadata.
struct CanonicalImportRecord {
  std::vector<std::string> schemaColumns;
  Kf2CoreColumnBytes coreColumns;
  std::vector<Kf2ValueColumnBytes> valueColumns;
  std::vector<Kf2ChangeSeriesBytes> changeSeries;
  json::Value meta;
  json::Value diagnostics;
  std::map<std::string, std::string> storageModeByKey;
  std::uint32_t rowCount = 0;
};

// Quiet NaNs that mark an absent value in a column.
inline constexpr std::uint32_t kAbsentF32Bits = 0x7FC00000u;
inline constexpr std::uint64_t kAbsentF64Bits = 0x7FF8000000000000ull;
float absent_f32();
double absent_f64();

Bytes encode_f32_column_bytes(std::span<const float> values);
Bytes encode_f64_column_bytes(std::span<const double> values);
Bytes encode_i32_column_bytes(std::span<const std::int32_t> values);

// Value i of a little-endian column; none past the end of the bytes.
std::optional<double> f64_at(const Bytes& bytes, std::size_t index);
std::optional<float> f32_at(const Bytes& bytes, std::size_t index);

// Appends key and column when at least one value is finite.
void add_float32_value_column(std::string key, std::vector<float> values, std::vector<std::string>& schema,
                              std::vector<Kf2ValueColumnBytes>& columns);
// The same after narrowing to 32 bits (absent values become NaN).
void add_optional_float32_value_column(std::string key, std::span<const std::optional<double>> values,
                                       std::vector<std::string>& schema, std::vector<Kf2ValueColumnBytes>& columns);

// A change-based series before encoding.
struct ChangeSeries {
  std::string key;
  std::vector<std::int32_t> rows;
  std::vector<double> times;
  std::vector<float> values;
};
Kf2ChangeSeriesBytes encode_change_series(const ChangeSeries& series);
// Points at every present value that differs (by bit pattern) from the previous present one; appended
// when there is at least one point.
void build_change_series(std::string key, std::span<const std::optional<float>> values,
                         std::span<const double> row_times, std::vector<ChangeSeries>& out);

// The first column whose cleaned key equals the cleaned name, or null.
const Kf2ValueColumnBytes* find_import_value_column(std::span<const Kf2ValueColumnBytes> columns,
                                                    std::string_view name);
// The column's value at the row when finite; nothing for a null column.
std::optional<float> finite_import_value_at(const Kf2ValueColumnBytes* column, std::size_t row);
// Value of the first column whose cleaned key equals the cleaned name, when finite.
std::optional<float> import_value_at_row(std::span<const Kf2ValueColumnBytes> columns, std::string_view name,
                                         std::size_t row);
bool value_column_has_finite_at(std::span<const Kf2ValueColumnBytes> columns, std::string_view key,
                                std::size_t row);
// Per cleaned series key, the value holding at each row (the last point at or before it).
std::unordered_map<std::string, std::vector<std::optional<float>>> expand_change_columns_by_row(
    const CanonicalImportRecord& record);

}  // namespace bw::core
