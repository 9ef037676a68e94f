// Field texts and angle formats of universal CSV mappings.
#include "brightwake/core/imports/universal_csv/csv_field.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "brightwake/core/imports/csv/csv_header.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Turns the cells named by a field mapping into numbers and into angles in degrees. The mapping's
// columns give one text, joined with spaces when there are several, and its format name selects
// the reader for that text. Unreadable input comes back as an empty optional or false. The free
// functions build the field object and a scratch string on each call, while a caller with many
// rows can keep one CsvAngleField and one scratch string. Number reading tries a short path for
// plain decimals before the general one.
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kE7Scale = 10'000'000;
constexpr double kE6Scale = 1'000'000;
// Semicircles: 2^31 of them make 180 degrees.
constexpr double kDegreesPerSemicircle = 180.0 / 2147483648.0;

// Longest number text converted on the stack when its decimal commas become points.
constexpr std::size_t kShortNumberText = 64;

// "[+|-]digits[(.|,)digits]" of few digits with no white space into `value`; false for anything else,
// which then takes the full reading.
bool short_plain_decimal(std::string_view text, double& value) {
  // A sign, a point and the digits: anything longer has too many digits.
  if (text.size() > kExactDecimalDigits + 2) return false;
  // Read into a local first, so that the caller's value stays untouched when the text is refused.
  double read = 0;
  const std::size_t length = read_csv_decimal_prefix(text, true, read);
  // The prefix must be the whole text; anything left over, such as a trailing space, sends the
  // cell to the general reading.
  if (length == 0 || length != text.size()) return false;
  value = read;
  return true;
}

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The name must match exactly. "pair-lat" and "wkt-lon" share one reader because a pair starts
// with the latitude and a WKT point with the longitude; the other two names share the second
// number in the same way.
CsvAngleFormat angle_format_of(std::string_view name) {
  static constexpr std::pair<std::string_view, CsvAngleFormat> kFormats[] = {
      {"degrees", CsvAngleFormat::degrees},
      {"radians", CsvAngleFormat::radians},
      {"e7", CsvAngleFormat::e7},
      {"e6", CsvAngleFormat::e6},
      {"semicircles", CsvAngleFormat::semicircles},
      {"dms", CsvAngleFormat::dms},
      {"nmea", CsvAngleFormat::nmea},
      {"degrees-hemisphere", CsvAngleFormat::degrees_hemisphere},
      {"pair-lat", CsvAngleFormat::first_of_two},
      {"wkt-lon", CsvAngleFormat::first_of_two},
      {"pair-lon", CsvAngleFormat::second_of_two},
      {"wkt-lat", CsvAngleFormat::second_of_two},
  };
  for (const auto& [n, format] : kFormats) {
    if (n == name) return format;
  }
  return CsvAngleFormat::unknown;
}

// Numbers of the pieces between characters that are not digits, "," or ".", in order.
std::vector<double> numbers_between_separators(std::string_view text) {
  std::vector<double> numbers;
  std::size_t start = 0;
  // Runs one step past the end so that a number at the end of the text is closed as well.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    // Signs count as separators, so the numbers come out without one and the caller applies it.
    // 48°07'12.5" gives 48, 7 and 12.5; the bytes of the degree sign only leave empty pieces,
    // which are skipped.
    const bool keeps = i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text[i] == ',' || text[i] == '.');
    if (keeps) continue;
    if (i > start) {
      // A piece that is no number, such as "1.2.3", is dropped without ending the scan.
      if (const auto n = parse_csv_number(text.substr(start, i - start))) numbers.push_back(*n);
    }
    start = i + 1;
  }
  return numbers;
}

// "dms" and "nmea": a date-time is never a coordinate; S, W or a leading minus make it negative.
std::optional<double> degrees_minutes(std::string_view cell, bool packed_nmea) {
  const std::string text = to_upper(cell);
  if (text.find_first_of("T:") != std::string::npos) return std::nullopt;
  const bool negative = text.find_first_of("SW") != std::string::npos || trim(text).starts_with('-');
  const std::vector<double> n = numbers_between_separators(text);
  if (n.empty()) return std::nullopt;
  double value = 0;
  if (packed_nmea) {
    // Packed ddmm.mmm: 4807.038 gives 48 degrees and 7.038 minutes, so 48 + 7.038 / 60 = 48.1173.
    // Only the first number of the text is used.
    const double degrees = std::floor(n[0] / 100);
    const double minutes = n[0] - 100 * degrees;
    if (minutes >= 60) return std::nullopt;
    value = degrees + minutes / 60;
  } else {
    // Missing minutes or seconds count as zero: "48 7 12" gives 48 + 7 / 60 + 12 / 3600 = 48.12.
    const double minutes = n.size() > 1 ? n[1] : 0;
    const double seconds = n.size() > 2 ? n[2] : 0;
    if (minutes >= 60 || seconds >= 60) return std::nullopt;
    value = n[0] + minutes / 60 + seconds / 3600;
  }
  return negative ? -value : value;
}

std::optional<double> degrees_with_hemisphere(std::string_view cell) {
  const std::string text = to_upper(cell);
  if (text.find_first_of("T:") != std::string::npos) return std::nullopt;
  // Letters and white space go from both ends; ASCII letters are single bytes, white space is trimmed.
  std::string_view rest = text;
  // Removing a letter can bare white space and the reverse, so passes repeat until one removes
  // nothing: "S 48.1" loses the S first and the space in the next pass.
  for (;;) {
    const std::string_view before = rest;
    rest = trim(rest);
    while (!rest.empty() && is_ascii_letter(rest.front())) rest.remove_prefix(1);
    while (!rest.empty() && is_ascii_letter(rest.back())) rest.remove_suffix(1);
    if (rest.size() == before.size()) break;
  }
  const auto number = parse_csv_number(rest);
  if (!number) return std::nullopt;
  const double value = *number;
  // Taking the magnitude first keeps "-48.1 S" at -48.1 instead of turning it positive. With N or
  // E, a minus in the number stays.
  if (text.find_first_of("SW") != std::string::npos) return -std::fabs(value);
  return value;
}

// Pairs and WKT points: exactly two numbers, latitude first in a pair, longitude first in a point.
std::optional<double> one_of_two(std::string_view cell, bool second) {
  std::string_view text = trim(cell);
  while (text.starts_with("POINT")) text.remove_prefix(5);
  // Brackets and white space may alternate at the ends, so both are removed until the length no
  // longer changes.
  for (;;) {
    const std::size_t before = text.size();
    text = trim(text);
    while (!text.empty() && (text.front() == '(' || text.front() == ')')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == '(' || text.back() == ')')) text.remove_suffix(1);
    if (text.size() == before) break;
  }
  std::string spaced(text);
  for (char& c : spaced) {
    // The comma separates the two numbers here, so it cannot be a decimal sign: "48,1 11,5"
    // becomes four numbers and is refused below.
    if (c == ',') c = ' ';
  }
  std::vector<double> numbers;
  for (const std::string_view piece : split_whitespace(spaced)) {
    if (const auto n = parse_csv_number(piece)) numbers.push_back(*n);
  }
  if (numbers.size() != 2) return std::nullopt;
  return numbers[second ? 1 : 0];
}

}  // namespace

// The result refers either to the member inside the object or to one shared null, so it must not
// be used after the object is gone.
const json::Value& csv_member(const json::Value& object, std::string_view key) {
  static const json::Value kNull;
  const json::Value* v = object.find(key);
  return v != nullptr ? *v : kNull;
}

namespace {

// The general reading of a number cell, kept out of line so that the short path needs no stack buffers.
[[gnu::noinline]] std::optional<double> parse_general_csv_number(std::string_view text) {
  std::string_view number = trim(text);
  char short_copy[kShortNumberText];
  std::string long_copy;
  // A comma is taken as the decimal sign, never as a thousands separator: "1,234.5" becomes
  // "1.234.5" and is refused, as the number ends before the text does.
  if (number.find(',') != std::string_view::npos) {
    char* out = short_copy;
    // Up to 64 characters are converted in the stack buffer, longer texts in a string. Both live
    // until the function returns, which the view into them relies on.
    if (number.size() > sizeof short_copy) {
      long_copy.assign(number);
      out = long_copy.data();
    }
    std::replace_copy(number.begin(), number.end(), out, ',', '.');
    number = std::string_view(out, number.size());
  }
  const char* begin = number.data();
  const char* first = begin;
  const char* last = begin + number.size();
  if (first != last && *first == '+') ++first;
  // Refuses an empty text, a lone plus, and a second sign after a plus as in "+-5". A single
  // leading minus goes through to the conversion.
  if (first == last || *first == '+' || (first != begin && *first == '-')) return std::nullopt;
  double value = 0;
  // A value too small for a double is finite and reads as zero; one too large is infinite.
  const auto r = from_chars_decimal(first, last, value);
  // The whole text must be used up, so "12abc" fails, and infinity and NaN are refused even if
  // they convert.
  if (r.ec != std::errc() || r.ptr != last || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

// Writes the value only on success; on false the caller's variable is as it was.
bool read_csv_number(std::string_view text, double& value) {
  if (short_plain_decimal(text, value)) return true;
  const auto general = parse_general_csv_number(text);
  if (!general) return false;
  value = *general;
  return true;
}

std::optional<double> parse_csv_number(std::string_view text) {
  double value = 0;
  if (!read_csv_number(text, value)) return std::nullopt;
  return value;
}

std::vector<std::size_t> csv_field_columns(const json::Value& field_mapping) {
  std::vector<std::size_t> columns;
  const json::Value* list = field_mapping.find("columns");
  if (list == nullptr || !list->is_array()) return columns;
  for (const json::Value& c : list->as_array()) {
    // Entries that are not unsigned numbers are skipped. A missing or malformed list gives no
    // columns, which CsvAngleField::read treats as unreadable.
    if (c.is_unsigned()) columns.push_back(static_cast<std::size_t>(c.as_unsigned()));
  }
  return columns;
}

std::optional<std::string_view> CsvFieldCells::text(CsvCells row, std::string& scratch) const {
  // A single column is returned as a view of the row's own cell without a copy. Several columns
  // give a view of scratch, which holds only until scratch is changed or destroyed.
  if (columns.size() == 1) {
    if (columns[0] >= row.size()) return std::nullopt;
    return row[columns[0]];
  }
  scratch.clear();
  bool first = true;
  for (const std::size_t column : columns) {
    // One column beyond the end of the row makes the whole text unavailable, rather than a text
    // with a part left out.
    if (column >= row.size()) return std::nullopt;
    if (!first) scratch.push_back(' ');
    scratch += row[column];
    first = false;
  }
  return std::string_view(scratch);
}

bool CsvFieldCells::missing(CsvCells row) const {
  // The missing texts are at most four bytes; a longer cell that begins and ends with a visible ASCII
  // character trims to itself and so is none of them.
  constexpr std::size_t kLongestMissingText = 4;
  const auto visible = [](char c) { return static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x80; };
  for (const std::size_t column : columns) {
    // A column beyond the row does not count as missing here; text() reports that case by
    // returning nothing.
    if (column >= row.size()) continue;
    const std::string_view raw = row[column];
    // "48.137" is passed without trimming, while " null " has a blank at its ends, goes on to the
    // trim and matches. The length test comes first, so front() and back() are not called on an
    // empty cell.
    if (raw.size() > kLongestMissingText && visible(raw.front()) && visible(raw.back())) continue;
    const std::string_view cell = trim(raw);
    if (cell.empty() || ascii_iequals(cell, "null") || ascii_iequals(cell, "n/a") || ascii_iequals(cell, "nan") ||
        ascii_iequals(cell, "na")) {
      // One missing part is enough to make a field of several columns missing.
      return true;
    }
  }
  return false;
}

CsvAngleField::CsvAngleField(const json::Value& field_mapping) : cells(field_mapping) {
  const json::Value* format_value = field_mapping.find("format");
  if (format_value != nullptr && format_value->is_string()) format = angle_format_of(format_value->as_string());
}

std::optional<double> CsvAngleField::read(CsvCells row, std::string& scratch) const {
  // Without columns the joined text would be empty rather than absent, so that case is stopped
  // before the cells are read.
  if (format == CsvAngleFormat::unknown || cells.columns.empty()) return std::nullopt;
  const std::optional<std::string_view> text = cells.text(row, scratch);
  if (!text) return std::nullopt;
  const auto scaled = [&](double factor) -> std::optional<double> {
    const auto n = parse_csv_number(*text);
    return n ? std::optional<double>(*n * factor) : std::nullopt;
  };
  // Dividing by the whole scale gives the double nearest to the decimal value; a factor such as
  // 1e-7 is itself inexact and would add a second rounding.
  const auto divided = [&](double divisor) -> std::optional<double> {
    const auto n = parse_csv_number(*text);
    return n ? std::optional<double>(*n / divisor) : std::nullopt;
  };
  switch (format) {
    case CsvAngleFormat::degrees: return parse_csv_number(*text);
    case CsvAngleFormat::radians: return scaled(kDegreesPerRadian);
    case CsvAngleFormat::e7: return divided(kE7Scale);
    case CsvAngleFormat::e6: return divided(kE6Scale);
    case CsvAngleFormat::semicircles: return scaled(kDegreesPerSemicircle);
    case CsvAngleFormat::dms: return degrees_minutes(*text, false);
    case CsvAngleFormat::nmea: return degrees_minutes(*text, true);
    case CsvAngleFormat::degrees_hemisphere: return degrees_with_hemisphere(*text);
    case CsvAngleFormat::first_of_two: return one_of_two(*text, false);
    case CsvAngleFormat::second_of_two: return one_of_two(*text, true);
    case CsvAngleFormat::unknown: break;
  }
  return std::nullopt;
}

std::optional<std::string> csv_field_text(const json::Value& field_mapping, CsvCells row) {
  std::string scratch;
  const auto text = CsvFieldCells(field_mapping).text(row, scratch);
  // The view may point into the local scratch, so the text is copied before the function returns.
  return text ? std::optional<std::string>(std::string(*text)) : std::nullopt;
}

bool csv_field_is_missing(const json::Value& field_mapping, CsvCells row) { return CsvFieldCells(field_mapping).missing(row); }

std::optional<double> parse_csv_angle_field(const json::Value& field_mapping, CsvCells row) {
  std::string scratch;
  return CsvAngleField(field_mapping).read(row, scratch);
}

json::Value make_csv_field_spec(std::span<const std::size_t> columns, std::string_view format) {
  json::Array list;
  list.reserve(columns.size());
  // Stored as unsigned numbers, the only kind that csv_field_columns accepts when it reads the
  // mapping back.
  for (const std::size_t c : columns) list.emplace_back(static_cast<std::uint64_t>(c));
  json::Object field_mapping;
  field_mapping.insert("columns", std::move(list));
  field_mapping.insert("format", std::string(format));
  return json::Value(std::move(field_mapping));
}

bool csv_header_matches_role(std::string_view header, std::string_view role) {
  const std::string name = clean_csv_header(header);
  const std::string_view n = name;
  if (role == "latitude") {
    // The short form must stand alone or be followed by an underscore: "lat" and "lat_deg" match,
    // "latency" does not.
    return n.find("latitude") != std::string_view::npos || n == "lat" || (n.size() >= 4 && n.starts_with("lat_"));
  }
  if (role == "longitude") {
    return n.find("longitude") != std::string_view::npos || n == "lon" || n == "lng" ||
           (n.size() >= 4 && (n.starts_with("lon_") || n.starts_with("lng_")));
  }
  if (role == "timestamp") {
    // Broad on purpose of scoring: in the candidate search this role only adds points and does not
    // exclude a column.
    return n.find("time") != std::string_view::npos || n.find("date") != std::string_view::npos || n == "utc";
  }
  return false;
}

}  // namespace bw::core
