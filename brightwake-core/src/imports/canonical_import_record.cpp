// Column encoders and builders of the canonical import record.
#include "brightwake/core/imports/canonical_import_record.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "brightwake/core/imports/csv/csv_header.h"

namespace bw::core {

namespace {

// Packs typed columns into raw little-endian bytes and reads them back by index. Value columns
// keep one entry for each row, while change series keep an entry only where the value differs from
// the last one seen. The lookups match columns by cleaned header name and yield finite numbers
// only. Expanding a record reverses the change form, carrying each value forward until the next
// change.
template <class T>
Bytes encode_le(std::span<const T> values) {
  static_assert(std::endian::native == std::endian::little, "column bytes are written in native order");
  // Copied in one pass: a sized vector would be zero-filled first.
  const auto* first = reinterpret_cast<const std::uint8_t*>(values.data());
  return Bytes(first, first + values.size() * sizeof(T));
}

// Copies the bytes out because the buffer need not be aligned for T. A partial value at the end is
// out of range: ten bytes hold two floats, so index 2 gives nothing.
template <class T>
std::optional<T> read_le(const Bytes& bytes, std::size_t index) {
  if (index >= bytes.size() / sizeof(T)) return std::nullopt;
  T value;
  std::memcpy(&value, bytes.data() + index * sizeof(T), sizeof(T));
  return value;
}

}  // namespace

// Made from a fixed bit pattern, so absent entries have the same bytes in each encoded column.
float absent_f32() { return std::bit_cast<float>(kAbsentF32Bits); }
double absent_f64() { return std::bit_cast<double>(kAbsentF64Bits); }

Bytes encode_f32_column_bytes(std::span<const float> values) { return encode_le(values); }
Bytes encode_f64_column_bytes(std::span<const double> values) { return encode_le(values); }
Bytes encode_i32_column_bytes(std::span<const std::int32_t> values) { return encode_le(values); }

std::optional<double> f64_at(const Bytes& bytes, std::size_t index) { return read_le<double>(bytes, index); }
std::optional<float> f32_at(const Bytes& bytes, std::size_t index) { return read_le<float>(bytes, index); }

void add_float32_value_column(std::string key, std::vector<float> values, std::vector<std::string>& schema,
                              std::vector<Kf2ValueColumnBytes>& columns) {
  bool any_finite = std::any_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
  // A column that is empty or has no finite number is left out of both lists, so schema and
  // columns gain entries together.
  if (!any_finite) return;
  schema.push_back(key);
  Kf2ValueColumnBytes column;
  column.key = std::move(key);
  column.type = "float32";
  column.bytes = encode_f32_column_bytes(values);
  column.length = static_cast<std::uint32_t>(values.size());
  columns.push_back(std::move(column));
}

void add_optional_float32_value_column(std::string key, std::span<const std::optional<double>> values,
                                       std::vector<std::string>& schema, std::vector<Kf2ValueColumnBytes>& columns) {
  std::vector<float> narrowed(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    // A missing value still takes its slot, which keeps the index equal to the row number.
    narrowed[i] = values[i] ? static_cast<float>(*values[i]) : absent_f32();
  }
  add_float32_value_column(std::move(key), std::move(narrowed), schema, columns);
}

// The length is taken from the rows alone, so the three vectors must be equally long, as
// build_change_series makes them.
Kf2ChangeSeriesBytes encode_change_series(const ChangeSeries& series) {
  Kf2ChangeSeriesBytes out;
  out.key = series.key;
  out.idxBytes = encode_i32_column_bytes(series.rows);
  out.tsBytes = encode_f64_column_bytes(series.times);
  out.valBytes = encode_f32_column_bytes(series.values);
  out.length = static_cast<std::uint32_t>(series.rows.size());
  return out;
}

// Values 5, none, 5, 6 in rows 0 to 3 give points at rows 0 and 3: a gap adds no point and does
// not reset the comparison. A series without points is not added.
void build_change_series(std::string key, std::span<const std::optional<float>> values,
                         std::span<const double> row_times, std::vector<ChangeSeries>& out) {
  ChangeSeries series;
  series.key = std::move(key);
  std::optional<std::uint32_t> previous;
  for (std::size_t row = 0; row < values.size(); ++row) {
    if (!values[row]) continue;
    // Compares bits because NaN never equals itself and would add a point for each row. It also
    // keeps 0.0 and -0.0 apart.
    std::uint32_t bits = std::bit_cast<std::uint32_t>(*values[row]);
    if (previous && *previous == bits) continue;
    previous = bits;
    series.rows.push_back(static_cast<std::int32_t>(row));
    series.times.push_back(row < row_times.size() ? row_times[row] : absent_f64());
    series.values.push_back(*values[row]);
  }
  if (!series.rows.empty()) out.push_back(std::move(series));
}

// Both names are cleaned before comparing, and the first match wins. The pointer refers to the
// caller's columns and is valid only as long as they are.
const Kf2ValueColumnBytes* find_import_value_column(std::span<const Kf2ValueColumnBytes> columns,
                                                    std::string_view name) {
  const std::string wanted = clean_csv_header(name);
  for (const auto& column : columns) {
    if (clean_csv_header(column.key) == wanted) return &column;
  }
  return nullptr;
}

// A null column, a row past the end and a non-finite value all give nothing, so a failed lookup
// can be passed in directly.
std::optional<float> finite_import_value_at(const Kf2ValueColumnBytes* column, std::size_t row) {
  const std::optional<float> v = column != nullptr ? f32_at(column->bytes, row) : std::nullopt;
  return v && std::isfinite(*v) ? v : std::nullopt;
}

std::optional<float> import_value_at_row(std::span<const Kf2ValueColumnBytes> columns, std::string_view name,
                                         std::size_t row) {
  return finite_import_value_at(find_import_value_column(columns, name), row);
}

bool value_column_has_finite_at(std::span<const Kf2ValueColumnBytes> columns, std::string_view key,
                                std::size_t row) {
  return import_value_at_row(columns, key, row).has_value();
}

std::unordered_map<std::string, std::vector<std::optional<float>>> expand_change_columns_by_row(
    const CanonicalImportRecord& record) {
  std::unordered_map<std::string, std::vector<std::optional<float>>> out;
  for (const auto& series : record.changeSeries) {
    std::string key = clean_csv_header(series.key);
    if (key.empty()) continue;
    // The smallest of the three counts bounds the loop, so both reads below have a value to
    // dereference.
    std::size_t n = std::min<std::size_t>({series.length, series.idxBytes.size() / 4, series.valBytes.size() / 4});
    std::vector<std::pair<std::uint32_t, float>> points;
    points.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      std::int32_t index = static_cast<std::int32_t>(*read_le<std::uint32_t>(series.idxBytes, i));
      float value = *f32_at(series.valBytes, i);
      if (index < 0 || !std::isfinite(value)) continue;
      points.emplace_back(static_cast<std::uint32_t>(index), value);
    }
    // The sort must be stable: of two points for the same row, the one later in the series is
    // applied last and wins.
    std::stable_sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::optional<float>> rows(record.rowCount);
    std::size_t next = 0;
    // Holds the latest value reached. Points 5 at row 2 and 7 at row 4 fill six rows as none,
    // none, 5, 5, 7, 7; points past the last row are not used.
    std::optional<float> current;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      while (next < points.size() && points[next].first <= r) current = points[next++].second;
      rows[r] = current;
    }
    // If two series have keys that clean alike, the later one replaces the earlier.
    out[key] = std::move(rows);
  }
  return out;
}

}  // namespace bw::core
