// Fields of a universal CSV mapping: the cells a field mapping names, whether they are missing, and their
// reading as an angle or position under one of the position and angle formats.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/imports/universal_csv/csv_text.h"
#include "brightwake/core/text/line_split.h"
#include "brightwake/json/value.h"

namespace bw::core {

// A member of a mapping or field mapping; null when absent or when `object` is not an object.
const json::Value& csv_member(const json::Value& object, std::string_view key);
// Finite decimal number after trimming, with "," read as the decimal point ("1,5" is 1.5).
std::optional<double> parse_csv_number(std::string_view text);
// The same reading into `value`, false when the text is no number: the form for loops over many cells,
// where building and copying an optional through memory costs more than reading the digits.
bool read_csv_number(std::string_view text, double& value);
// The plain decimal "[+|-]digits[(.|,)digits]" of at most 15 digits that `text` begins with
// (`scan_decimal_parts`; "," is a point only when `comma_is_point`): its length, with its value as the
// signed integer of its digits in `digits_value` over `kExactPowersOfTen[fraction_digits]`; 0 (and both
// untouched) when the text begins with no such decimal.
inline std::size_t read_csv_decimal_parts(std::string_view text, bool comma_is_point, double& digits_value,
                                          std::size_t& fraction_digits) {
  const char* const stop =
      scan_decimal_parts(text.data(), text.data() + text.size(), comma_is_point, digits_value, fraction_digits);
  return stop == nullptr ? 0 : static_cast<std::size_t>(stop - text.data());
}

// The same decimal read into `value`.
inline std::size_t read_csv_decimal_prefix(std::string_view text, bool comma_is_point, double& value) {
  double digits_value = 0;
  std::size_t fraction_digits = 0;
  const std::size_t length = read_csv_decimal_parts(text, comma_is_point, digits_value, fraction_digits);
  if (length != 0) value = digits_value / kExactPowersOfTen[fraction_digits];
  return length;
}

// The elements of "columns" that are integers of 0 or more, in order.
std::vector<std::size_t> csv_field_columns(const json::Value& field_mapping);
// The field's cells joined by one space; none when a column lies beyond the row.
std::optional<std::string> csv_field_text(const json::Value& field_mapping, CsvCells row);
// A cell of the field inside the row that is empty, "null", "n/a", "nan" or "na" (any ASCII case).
bool csv_field_is_missing(const json::Value& field_mapping, CsvCells row);
// Degrees under the field's position or angle format; none when the text does not read.
std::optional<double> parse_csv_angle_field(const json::Value& field_mapping, CsvCells row);

// The columns of a field mapping, read once for many rows.
struct CsvFieldCells {
  std::vector<std::size_t> columns;

  explicit CsvFieldCells(const json::Value& field_mapping) : columns(csv_field_columns(field_mapping)) {}
  // The cells joined by one space (put together in `scratch`; a single cell is viewed as it stands);
  // none when a column lies beyond the row.
  std::optional<std::string_view> text(CsvCells row, std::string& scratch) const;
  bool missing(CsvCells row) const;
};

enum class CsvAngleFormat : std::uint8_t {
  unknown, degrees, radians, e7, e6, semicircles, dms, nmea, degrees_hemisphere, first_of_two, second_of_two,
};

// A position or angle field mapping read once, for many rows.
struct CsvAngleField {
  CsvFieldCells cells;
  CsvAngleFormat format = CsvAngleFormat::unknown;

  explicit CsvAngleField(const json::Value& field_mapping);
  std::optional<double> read(CsvCells row, std::string& scratch) const;
};

// {"columns": [...], "format": name} and nothing else.
json::Value make_csv_field_spec(std::span<const std::size_t> columns, std::string_view format);
// Whether a header name speaks of "latitude", "longitude" or "timestamp".
bool csv_header_matches_role(std::string_view header, std::string_view role);

}  // namespace bw::core
