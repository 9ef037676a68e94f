// Line and cell splitting of delimited text, and the number-cell rule every tabular reader uses.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/foundation/text.h"

namespace bw::core {

// `bw::trim`, the usual case (a visible ASCII character at both ends: nothing to trim) decided here.
inline std::string_view trim_visible_ends(std::string_view text) {
  auto visible = [](char c) { return c > ' ' && c < '\x7f'; };
  return !text.empty() && visible(text.front()) && visible(text.back()) ? text : bw::trim(text);
}

// Lines cut at line feeds (a carriage return before the feed dropped); a final feed adds no empty line.
// The views point into `text`.
std::vector<std::string_view> split_text_lines(std::string_view text);

// Cells of one line at `delimiter` outside double quotes; each cell unquoted and trimmed; at least one.
std::vector<std::string> split_delimited_line(std::string_view line, char32_t delimiter);
// The same into a reused list (its strings keep their capacity across rows).
void split_delimited_line_into(std::string_view line, char32_t delimiter, std::vector<std::string>& cells);
std::vector<std::string> split_csv_line(std::string_view line);
// The same cells as views into `line` (no copies) for a one-byte delimiter, when the line holds no
// double quote; false when it does (nothing is unquoted here), `cells` then unspecified.
bool split_unquoted_line_views(std::string_view line, char delimiter, std::vector<std::string_view>& cells);
// The candidate giving the most cells; ties go to the later candidate.
char32_t choose_line_delimiter(std::string_view header_line, std::span<const char32_t> candidates);

// Decimal number: optional sign, digits with optional point, optional exponent, or inf/infinity/nan.
// The whole text must match; no trimming. False (and `value` unspecified) when it does not.
bool read_decimal_number(std::string_view text, double& value);
// The same as an optional (inline: an optional returned through memory stalls a per-cell loop).
inline std::optional<double> parse_decimal_number(std::string_view text) {
  double value = 0.0;
  if (!read_decimal_number(text, value)) return std::nullopt;
  return value;
}
// The usual form only, [-]digits[.digits] with at most 15 digits, read in one pass; nullopt for any
// other text. Where it reads a number, it is parse_decimal_number's.
std::optional<double> parse_plain_decimal(std::string_view text);
// Trimmed, stripped of surrounding double quotes, trimmed again; present only when finite.
std::optional<double> parse_finite_number_cell(std::string_view cell);

}  // namespace bw::core
