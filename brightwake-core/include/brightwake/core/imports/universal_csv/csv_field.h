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
#include "brightwake/json/value.h"

namespace bw::core {

// A member of a mapping or field mapping; null when absent or when `object` is not an object.
const json::Value& csv_member(const json::Value& object, std::string_view key);
// Finite decimal number after trimming, with "," read as the decimal point ("1,5" is 1.5).
std::optional<double> parse_csv_number(std::string_view text);
// The same reading into `value`, false when the text is no number: the form for loops over many cells,
// where building and copying an optional through memory costs more than reading the digits.
bool read_csv_number(std::string_view text, double& value);
// Plain decimals of at most this many digits read exactly: the digits as an integer and the power of
// ten are both exact doubles, so the one rounded division gives the correctly rounded value.
inline constexpr std::size_t kCsvExactDecimalDigits = 15;
inline constexpr double kCsvExactPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                  1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// The plain decimal "[+|-]digits[(.|,)digits]" of at most 15 digits that `text` begins with, its digit
// runs taken as far as they go ("," is a point only when `comma_is_point`): its length, with its value
// as the signed integer of its digits (exact) in `digits_value` over the power of ten
// `kCsvExactPowersOfTen[fraction_digits]`; 0 (and both untouched) when the text begins with no such
// decimal. Inline: a table reader calls it for every cell.
inline std::size_t read_csv_decimal_parts(std::string_view text, bool comma_is_point, double& digits_value,
                                          std::size_t& fraction_digits) {
  const char* p = text.data();
  const char* last = p + text.size();
  bool negative = false;
  if (p != last && (*p == '+' || *p == '-')) negative = *p++ == '-';
  const auto is_digit = [](char c) { return static_cast<unsigned char>(c - '0') < 10; };
  std::uint64_t mantissa = 0;
  const char* whole = p;
  while (p != last && is_digit(*p)) mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p++ - '0');
  std::size_t digits = static_cast<std::size_t>(p - whole);
  std::size_t fraction = 0;
  if (p != last && (*p == '.' || (comma_is_point && *p == ','))) {
    const char* fraction_start = ++p;
    while (p != last && is_digit(*p)) mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p++ - '0');
    fraction = static_cast<std::size_t>(p - fraction_start);
    digits += fraction;
  }
  if (digits == 0 || digits > kCsvExactDecimalDigits) return 0;
  // Negating before the division rounds alike: rounding to nearest is symmetric.
  digits_value = negative ? -static_cast<double>(mantissa) : static_cast<double>(mantissa);
  fraction_digits = fraction;
  return static_cast<std::size_t>(p - text.data());
}

// The same decimal read into `value`.
inline std::size_t read_csv_decimal_prefix(std::string_view text, bool comma_is_point, double& value) {
  double digits_value = 0;
  std::size_t fraction_digits = 0;
  const std::size_t length = read_csv_decimal_parts(text, comma_is_point, digits_value, fraction_digits);
  if (length != 0) value = digits_value / kCsvExactPowersOfTen[fraction_digits];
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
json::Value make_csv_field_mapping(std::span<const std::size_t> columns, std::string_view format);
// Whether a header name speaks of "latitude", "longitude" or "timestamp".
bool csv_header_matches_role(std::string_view header, std::string_view role);

}  // namespace bw::core
