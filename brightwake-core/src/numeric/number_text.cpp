// Numbers written as display text.
#include "brightwake/core/numeric/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace bw::core {

namespace {

// Turns numbers into display text: fixed decimals, shortest plain decimals, clock labels and
// labels in seconds. The two floating-point formatters let to_chars produce the digits and then
// place the point, zeros and sign by hand as string edits. No function keeps state between calls.
// This limit silently caps the decimals a caller may ask for.
constexpr std::uint64_t kMaxDecimals = 8;
// Enough fraction digits to write any double below 1e21 exactly.
constexpr int kExactFractionDigits = 1074;

}  // namespace

std::string format_numeric_presentation(double value, std::uint64_t digits, bool strip_negative_zero) {
  if (!std::isfinite(value)) return "-";
  if (std::fabs(value) >= 1e21) {
    char buf[40];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    return std::string(buf, r.ptr);
  }
  const int d = static_cast<int>(std::min(digits, kMaxDecimals));
  // The exact decimal expansion, then rounded by hand: a remainder of one half or more rounds up.
  char exact[kExactFractionDigits + 32];
  // Below 1e21 the integer part has at most 21 digits, so it fits the buffer together with the
  // point and the fraction. The sign is left out here and added last.
  const auto r = std::to_chars(exact, exact + sizeof exact, std::fabs(value), std::chars_format::fixed,
                               kExactFractionDigits);
  const std::string_view text(exact, static_cast<std::size_t>(r.ptr - exact));
  const std::size_t point = text.find('.');
  std::string integer(text.substr(0, point));
  integer.append(text.substr(point + 1, static_cast<std::size_t>(d)));
  // One digit decides, because the text is exact and not already rounded: 0.125 at two decimals
  // becomes 0.13, while 2.675 is stored slightly lower and gives 2.67.
  if (text[point + 1 + static_cast<std::size_t>(d)] >= '5') {
    // Carries through trailing nines. 9.96 at one decimal holds 99, turns into 00, gains a leading
    // 1 and ends as 10.0.
    std::size_t i = integer.size();
    while (i > 0 && integer[i - 1] == '9') integer[--i] = '0';
    if (i == 0) integer.insert(integer.begin(), '1');
    else ++integer[i - 1];
  }
  // Drop leading zeros of the integer, keeping one.
  const std::size_t first = std::min(integer.find_first_not_of('0'), integer.size() - 1);
  integer.erase(0, first);
  // Tested before the point and padding go in, while a value whose kept digits are all zero is
  // still a single 0. So -0.004 at two decimals gives 0.00 or -0.00, depending on
  // strip_negative_zero.
  const bool rounded_zero = integer == "0";
  if (d > 0) {
    // Puts back zeros stripped above: 0.05 at two decimals is down to 5 here, grows to 005 and
    // becomes 0.05.
    if (integer.size() <= static_cast<std::size_t>(d)) integer.insert(0, static_cast<std::size_t>(d) + 1 - integer.size(), '0');
    integer.insert(integer.size() - static_cast<std::size_t>(d), 1, '.');
  }
  if (value < 0 && !(strip_negative_zero && rounded_zero)) integer.insert(integer.begin(), '-');
  return integer;
}

std::string format_plain_number(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The shortest digits come from the exponent form: the fixed form of a large whole value writes
  // its exact digits (1e23 as 99999999999999991611392), which are not the shortest.
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
  const std::size_t e = text.find('e');
  int exponent = 0;
  // from_chars rejects a leading plus, so it is skipped; a minus is left for it to read.
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
  const bool negative = text.front() == '-';
  std::string digits;
  for (char c : text.substr(negative ? 1 : 0, e - (negative ? 1 : 0))) {
    if (c != '.') digits.push_back(c);
  }
  std::string out = negative ? "-" : "";
  const int count = static_cast<int>(digits.size());
  // The exponent places the point: 1.5e-3 gives 0.0015, 1.2e3 gives 1200 and 1.2345e2 gives
  // 123.45.
  if (exponent < 0) {
    out.append("0.").append(static_cast<std::size_t>(-exponent - 1), '0').append(digits);
  } else if (exponent + 1 >= count) {
    out.append(digits).append(static_cast<std::size_t>(exponent + 1 - count), '0');
  } else {
    out.append(digits, 0, static_cast<std::size_t>(exponent + 1)).append(".").append(digits, static_cast<std::size_t>(exponent + 1));
  }
  return out;
}

std::string format_signed_integer(std::int64_t value) { return std::to_string(value); }

std::string format_duration_clock_label(std::uint64_t seconds) {
  char buf[48];
  // Hours appear from 3600 on and never roll into days: 3599 gives 59:59, 3600 gives 1:00:00 and
  // 90000 gives 25:00:00.
  if (seconds < 3600) {
    std::snprintf(buf, sizeof buf, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                  static_cast<unsigned long long>(seconds % 60));
  } else {
    std::snprintf(buf, sizeof buf, "%llu:%02llu:%02llu", static_cast<unsigned long long>(seconds / 3600),
                  static_cast<unsigned long long>(seconds / 60 % 60), static_cast<unsigned long long>(seconds % 60));
  }
  return buf;
}

std::string format_duration_seconds_label(double ms) {
  const double seconds = ms / 1000.0;
  const double whole = std::round(seconds);
  char buf[64];
  if (std::fabs(seconds - whole) <= 1e-9) {
    // Adding 0.0 turns a negative zero into plain zero, so no minus is printed.
    std::snprintf(buf, sizeof buf, "%.0fs", whole + 0.0);
    return buf;
  }
  std::snprintf(buf, sizeof buf, "%.3f", seconds);
  std::string text = buf;
  while (!text.empty() && text.back() == '0') text.pop_back();
  // 2000.4 ms prints as 2.000, loses its zeros and then this point, giving 2s.
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text + "s";
}

}  // namespace bw::core
