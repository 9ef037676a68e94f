// Clock and duration texts of value entry.
#include "brightwake/core/value_entry/clock_text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "brightwake/core/numeric/number_text.h"

namespace bw::core {

namespace {

constexpr std::uint64_t kSecondsPerDay = 86400;
constexpr std::uint64_t kSecondsPerHour = 3600;
constexpr std::uint64_t kSecondsPerMinute = 60;
constexpr const char* kUnicodeMinus = "\xE2\x88\x92";

// Truncated toward zero and saturated: negatives and NaN give 0, 2^64 and above the largest count.
std::uint64_t whole_seconds(double seconds) {
  if (!(seconds > 0)) return 0;
  if (seconds >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(seconds);
}

// Everything after the point of the shortest text, with the point; empty for whole values.
std::string fraction_text(double seconds) {
  const std::string text = format_plain_number(seconds);
  const std::size_t point = text.find('.');
  return point == std::string::npos ? std::string() : text.substr(point);
}

std::string two_digits(std::uint64_t n) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%02llu", static_cast<unsigned long long>(n));
  return buf;
}

}  // namespace

std::string format_clock_text(double seconds) {
  const std::uint64_t w = whole_seconds(seconds);
  return two_digits(w / kSecondsPerHour) + ":" + two_digits(w % kSecondsPerHour / kSecondsPerMinute) + ":" +
         two_digits(w % kSecondsPerMinute) + fraction_text(seconds);
}

std::string format_duration_text(double seconds) {
  const double a = std::fabs(seconds);
  const std::uint64_t w = whole_seconds(a);
  const std::string s = two_digits(w % kSecondsPerMinute) + fraction_text(a);
  std::string body;
  if (w >= kSecondsPerDay) {
    body = std::to_string(w / kSecondsPerDay) + "d " + two_digits(w % kSecondsPerDay / kSecondsPerHour) + ":" +
           two_digits(w % kSecondsPerHour / kSecondsPerMinute) + ":" + s;
  } else if (w >= kSecondsPerHour) {
    body = two_digits(w / kSecondsPerHour) + ":" + two_digits(w % kSecondsPerHour / kSecondsPerMinute) + ":" + s;
  } else if (w >= kSecondsPerMinute) {
    body = two_digits(w / kSecondsPerMinute) + ":" + s;
  } else {
    body = s;
  }
  return std::signbit(seconds) ? kUnicodeMinus + body : body;
}

}  // namespace bw::core
