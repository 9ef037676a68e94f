// Line and cell splitting of delimited text, and the number-cell rule every tabular reader uses.
#pragma once

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <cstdint>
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

// The same lines one at a time, for a reader that goes through them once and needs no list of them.
class TextLineCursor {
 public:
  explicit TextLineCursor(std::string_view text) : text_(text) {}
  // The next line into `line`; false past the last.
  bool next(std::string_view& line) {
    if (at_ >= text_.size()) return false;
    const std::size_t rest = text_.size() - at_;
    const void* feed = std::memchr(text_.data() + at_, '\n', rest);
    if (feed == nullptr) {
      line = text_.substr(at_);
      at_ = text_.size();
      return true;
    }
    const auto end = static_cast<std::size_t>(static_cast<const char*>(feed) - text_.data());
    const std::size_t cut = end > at_ && text_[end - 1] == '\r' ? end - 1 : end;
    line = text_.substr(at_, cut - at_);
    at_ = end + 1;
    return true;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};
// How many lines `split_text_lines` cuts the text into.
std::size_t count_text_lines(std::string_view text);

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

// Integers of up to 15 decimal digits and the powers of ten up to 1e15 are exact doubles.
inline constexpr std::size_t kExactDecimalDigits = 15;
inline constexpr double kExactPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                               1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// The usual decimal form, [sign]digits[.digits] with at most 15 digits and no exponent ("," is a point
// too when `comma_is_point`), read from `p` as far as its digit runs go: the signed integer of its digits
// in `digits_value` and the count of fraction digits. Both the integer and the power of ten
// `kExactPowersOfTen[fraction_digits]` are exact doubles, so one division rounds correctly, as from_chars
// does. Answers where the reading stopped, or null when no such form starts there (both outputs then
// untouched). Inline: table readers call it for every cell.
[[gnu::always_inline]] inline const char* scan_decimal_parts(const char* p, const char* end, bool comma_is_point, double& digits_value,
                                      std::size_t& fraction_digits) {
  bool negative = false;
  if (p != end && (*p == '-' || *p == '+')) negative = *p++ == '-';
  std::uint64_t mantissa = 0;
  std::size_t digits = 0;
  std::size_t fraction = 0;
  for (; p != end && static_cast<unsigned char>(*p - '0') < 10; ++p, ++digits) {
    mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
  }
  if (p != end && (*p == '.' || (comma_is_point && *p == ','))) {
    for (++p; p != end && static_cast<unsigned char>(*p - '0') < 10; ++p, ++fraction) {
      mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
    }
  }
  digits += fraction;
  if (digits == 0 || digits > kExactDecimalDigits) return nullptr;
  // Negating before the division rounds alike: rounding to nearest is symmetric.
  digits_value = negative ? -static_cast<double>(mantissa) : static_cast<double>(mantissa);
  fraction_digits = fraction;
  return p;
}

// The same form read into `value` ("." the only point); null when none starts at `p` (`value` then
// untouched). A cell is the short form exactly when the answer is its end.
[[gnu::always_inline]] inline const char* scan_short_decimal(const char* p, const char* end, double& value) {
  double digits_value = 0;
  std::size_t fraction_digits = 0;
  const char* const stop = scan_decimal_parts(p, end, false, digits_value, fraction_digits);
  if (stop != nullptr) value = digits_value / kExactPowersOfTen[fraction_digits];
  return stop;
}

// The whole text in the short form above; false (`value` then unspecified) for any other text.
inline bool read_short_decimal(std::string_view text, double& value) {
  const char* const end = text.data() + text.size();
  const char* const stop = scan_short_decimal(text.data(), end, value);
  return stop != nullptr && stop == end;
}

// `read_decimal_number` for every form.
bool read_decimal_number_any_form(std::string_view text, double& value);

// Decimal number: optional sign, digits with optional point, optional exponent, or inf/infinity/nan.
// The whole text must match; no trimming. False (and `value` unspecified) when it does not. The usual
// form is read inline (this runs per cell), any other by the full reading.
inline bool read_decimal_number(std::string_view text, double& value) {
  return read_short_decimal(text, value) || read_decimal_number_any_form(text, value);
}
// The same as an optional (inline: an optional returned through memory stalls a per-cell loop).
inline std::optional<double> parse_decimal_number(std::string_view text) {
  double value = 0.0;
  if (!read_decimal_number(text, value)) return std::nullopt;
  return value;
}
// The same, present only when finite: "inf", "nan" and a value past a double's range give none.
inline std::optional<double> parse_finite_decimal(std::string_view text) {
  const std::optional<double> value = parse_decimal_number(text);
  return value && std::isfinite(*value) ? value : std::nullopt;
}
// The usual form only, [-]digits[.digits] with at most 15 digits, read in one pass; nullopt for any
// other text. Where it reads a number, it is parse_decimal_number's.
inline std::optional<double> parse_plain_decimal(std::string_view text) {
  double value = 0.0;
  if ((!text.empty() && text.front() == '+') || !read_short_decimal(text, value)) return std::nullopt;
  return value;
}
// Decimal integer: one optional '+' or '-', then only ASCII digits, within the range of `Int`; the
// whole text, no trimming. from_chars takes a '-' of its own, so the digits are checked first.
template <typename Int>
std::optional<Int> parse_signed_decimal_integer(std::string_view text) {
  const bool sign = !text.empty() && (text.front() == '+' || text.front() == '-');
  const std::string_view digits = text.substr(sign ? 1 : 0);
  if (digits.empty()) return std::nullopt;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  const std::string_view number = text.front() == '+' ? digits : text;
  Int value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}
// Trimmed, stripped of surrounding double quotes, trimmed again; present only when finite.
std::optional<double> parse_finite_number_cell(std::string_view cell);

}  // namespace bw::core
