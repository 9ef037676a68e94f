// Cell readers and messages of single CSV dialects.
#include "brightwake/core/imports/csv/dialect_cells.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "brightwake/core/imports/canonical_import_record.h"
#include "brightwake/core/text/line_split.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Largest distance from a whole number that a count cell may have.
constexpr double kWholeNumberTolerance = 0.000001;
constexpr double kLatitudeLimit = 90.0;
constexpr double kLongitudeLimit = 180.0;

std::string_view strip_outer_quotes(std::string_view text) {
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return text;
}

// Finite 32-bit value of a finite number, nothing beyond the 32-bit range.
std::optional<float> narrow_finite(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const float narrowed = static_cast<float>(value);
  if (!std::isfinite(narrowed)) return std::nullopt;
  return narrowed;
}

bool valid_position(double lat, double lon) {
  return std::isfinite(lat) && std::isfinite(lon) && std::fabs(lat) <= kLatitudeLimit &&
         std::fabs(lon) <= kLongitudeLimit && !(lat == 0.0 && lon == 0.0);
}

}  // namespace

Result<std::string> require_saillogger2_metadata(std::optional<std::string> value, std::string_view key) {
  if (value) return std::move(*value);
  return fail("SailLogger2 CSV missing required #" + std::string(key) + ": metadata field.");
}

Result<float> read_saillogger2_float_cell(std::span<const std::string> cells, std::size_t line_index,
                                          std::size_t column, std::string_view column_name) {
  std::string_view text = column < cells.size() ? bw::trim(cells[column]) : std::string_view();
  if (text.empty()) return absent_f32();
  std::optional<double> value = parse_decimal_number(text);
  if (value && std::isfinite(*value)) {
    // Rounded once from the text: through the double, a text just past a tie between two floats can
    // land on the tie and round the wrong way.
    const std::string_view number = text.starts_with('+') ? text.substr(1) : text;
    float narrowed = 0;
    from_chars_decimal(number.data(), number.data() + number.size(), narrowed);
    if (std::isfinite(narrowed)) return narrowed;
  }
  return fail("SailLogger2 CSV line " + std::to_string(line_index + 1) + " " + std::string(column_name) +
              " must be a finite number or empty.");
}

std::optional<std::int64_t> parse_positive_boat_number(std::string_view text) {
  const bool negative = text.starts_with('-');
  if (negative || text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || negative || value < 1) return std::nullopt;
  return value;
}

bool has_valid_position(std::span<const double> latitudes, std::span<const double> longitudes) {
  return first_valid_position(latitudes, longitudes).has_value();
}

std::optional<std::pair<double, double>> first_valid_position(std::span<const double> latitudes,
                                                              std::span<const double> longitudes) {
  const std::size_t n = std::min(latitudes.size(), longitudes.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (valid_position(latitudes[i], longitudes[i])) return std::make_pair(latitudes[i], longitudes[i]);
  }
  return std::nullopt;
}

Result<std::size_t> find_velocitek_column(std::span<const std::string> names, std::string_view name) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return i;
  }
  return fail("Velocitek CSV missing " + std::string(name) + " column.");
}

std::optional<std::uint32_t> parse_whole_u32_cell(std::string_view cell) {
  std::string_view text = bw::trim(strip_outer_quotes(bw::trim(cell)));
  if (text.empty()) return std::nullopt;
  std::optional<double> value = parse_decimal_number(text);
  if (!value || !std::isfinite(*value) || *value < 0) return std::nullopt;
  const double rounded = bw::round_half_away(*value);
  if (rounded > static_cast<double>(std::numeric_limits<std::uint32_t>::max())) return std::nullopt;
  if (std::fabs(*value - rounded) > kWholeNumberTolerance) return std::nullopt;
  return static_cast<std::uint32_t>(rounded);
}

float read_float32_cell_or_nan(std::span<const std::string> cells, std::size_t index) {
  if (index >= cells.size()) return absent_f32();
  std::string_view text = bw::trim(strip_outer_quotes(bw::trim(cells[index])));
  if (text.empty()) return absent_f32();
  std::optional<double> value = parse_decimal_number(text);
  if (!value) return absent_f32();
  return narrow_finite(*value).value_or(absent_f32());
}

std::optional<double> parse_compact_degrees_minutes(std::string_view cell, std::size_t degree_digits) {
  std::string_view text = strip_outer_quotes(bw::trim(cell));
  if (text.size() <= degree_digits + 1) return std::nullopt;
  // A UTF-8 continuation byte here would cut a character in two.
  if ((static_cast<unsigned char>(text[degree_digits]) & 0xC0) == 0x80) return std::nullopt;
  char hemisphere = text.back();
  if (hemisphere >= 'a' && hemisphere <= 'z') hemisphere = static_cast<char>(hemisphere - 'a' + 'A');
  double sign = 0;
  if (hemisphere == 'N' || hemisphere == 'E') sign = 1.0;
  if (hemisphere == 'S' || hemisphere == 'W') sign = -1.0;
  if (sign == 0) return std::nullopt;
  std::optional<double> degrees = parse_decimal_number(text.substr(0, degree_digits));
  std::optional<double> minutes = parse_decimal_number(text.substr(degree_digits, text.size() - 1 - degree_digits));
  if (!degrees || !minutes) return std::nullopt;
  return (*degrees + *minutes / 60.0) * sign;
}

std::string invalid_csv_metadata_error(std::string_view reader_error) {
  return "Invalid Brightwake CSV metadata: " + std::string(reader_error);
}

}  // namespace bw::core
