// Clock and duration texts of value entry.
#include "brightwake/core/value_entry/clock_text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "brightwake/core/numeric/number_text.h"

namespace bw::core {

namespace {

// Formats seconds as clock and duration texts. Both formats split a truncated whole count into
// units and append the fraction from the number's own shortest text, so decimals are neither
// rounded nor padded.
constexpr std::uint64_t kClockSecondsPerDay = 86400;
constexpr std::uint64_t kClockSecondsPerHour = 3600;
constexpr std::uint64_t kClockSecondsPerMinute = 60;
constexpr const char* kClockUnicodeMinus = "\xE2\x88\x92";

// Truncated toward zero and saturated: negatives and NaN give 0, 2^64 and above the largest count.
std::uint64_t whole_seconds(double seconds) {
  // Written as a negated comparison so that NaN, which compares false, takes this exit too.
  if (!(seconds > 0)) return 0;
  // Converting a double this large to a 64-bit integer would be undefined.
  if (seconds >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(seconds);
}

// Everything after the point of the shortest text, with the point; empty for whole values.
std::string fraction_text(double seconds) {
  const std::string text = format_plain_number(seconds);
  const std::size_t point = text.find('.');
  return point == std::string::npos ? std::string() : text.substr(point);
}

std::string clock_two_digits(std::uint64_t n) {
  // Two digits is a minimum width; the largest count has 20 digits and still fits.
  char buf[24];
  std::snprintf(buf, sizeof buf, "%02llu", static_cast<unsigned long long>(n));
  return buf;
}

}  // namespace

// Hours don't wrap at a day: 90061 gives "25:01:01".
std::string format_clock_text(double seconds) {
  const std::uint64_t w = whole_seconds(seconds);
  return clock_two_digits(w / kClockSecondsPerHour) + ":" + clock_two_digits(w % kClockSecondsPerHour / kClockSecondsPerMinute) + ":" +
         clock_two_digits(w % kClockSecondsPerMinute) + fraction_text(seconds);
}

// The largest nonzero unit sets the form: 90061 gives "1d 01:01:01", 65 gives "01:05" and 5 gives
// "05".
std::string format_duration_text(double seconds) {
  const double a = std::fabs(seconds);
  const std::uint64_t w = whole_seconds(a);
  const std::string s = clock_two_digits(w % kClockSecondsPerMinute) + fraction_text(a);
  std::string body;
  if (w >= kClockSecondsPerDay) {
    body = std::to_string(w / kClockSecondsPerDay) + "d " + clock_two_digits(w % kClockSecondsPerDay / kClockSecondsPerHour) + ":" +
           clock_two_digits(w % kClockSecondsPerHour / kClockSecondsPerMinute) + ":" + s;
  } else if (w >= kClockSecondsPerHour) {
    body = clock_two_digits(w / kClockSecondsPerHour) + ":" + clock_two_digits(w % kClockSecondsPerHour / kClockSecondsPerMinute) + ":" + s;
  } else if (w >= kClockSecondsPerMinute) {
    body = clock_two_digits(w / kClockSecondsPerMinute) + ":" + s;
  } else {
    body = s;
  }
  // signbit also sees negative zero, so -0.0 keeps its minus sign.
  return std::signbit(seconds) ? kClockUnicodeMinus + body : body;
}

}  // namespace bw::core
