// Typed number texts of value entry.
#include "brightwake/core/value_entry/number_entry.h"

#include <cmath>
#include <string>

#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Reads one plain decimal number, with an optional sign and either a point or a comma for
// decimals. The text is rebuilt with a point before conversion, and the sign is applied last.
constexpr std::string_view kNumberUnicodeMinus = "\xE2\x88\x92";
constexpr const char* kEnterValue = "Enter a value.";
constexpr const char* kUnknownCharacters = "Enter a number such as 12.5; remove unknown characters.";
constexpr const char* kNumberNotFinite = "Enter a finite number.";

}  // namespace

// Exponents, inner spaces and a second sign are refused as unknown characters.
Result<double> parse_number_text(std::string_view text) {
  const std::string_view trimmed = trim(text);
  if (trimmed.empty()) return fail(kEnterValue);
  std::string number;
  bool negative = false;
  std::string_view rest = trimmed;
  if (rest.starts_with(kNumberUnicodeMinus)) {
    negative = true;
    rest.remove_prefix(kNumberUnicodeMinus.size());
  } else if (rest.front() == '-' || rest.front() == '+') {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  if (rest.empty()) return fail(kUnknownCharacters);
  number.reserve(rest.size() + 1);
  int separators = 0;
  int digits = 0;
  for (const char c : rest) {
    if (c >= '0' && c <= '9') {
      ++digits;
      number.push_back(c);
    } else if (c == '.' || c == ',') {
      ++separators;
      // There is no grouping: "12,5" is 12.5 and "1,234" is 1.234, while "1,234.5" has two
      // separators and is refused.
      number.push_back('.');
    } else {
      return fail(kUnknownCharacters);
    }
  }
  // Also refuses a lone separator.
  if (separators > 1 || digits == 0) return fail(kUnknownCharacters);
  // "12." becomes "12.0", so a digit always follows the point.
  if (number.back() == '.') number.push_back('0');
  double value = 0;
  // Too many digits overflow to infinity; a fraction too small for a double reads as zero.
  from_chars_decimal(number.data(), number.data() + number.size(), value);
  if (!std::isfinite(value)) return fail(kNumberNotFinite);
  // "-0" gives negative zero.
  return negative ? -value : value;
}

}  // namespace bw::core
