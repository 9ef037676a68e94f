// NMEA 0183 field readers and sentence priorities.
#include "brightwake/core/imports/nmea/nmea_fields.h"

#include <cmath>

#include "brightwake/core/text/ascii.h"
#include "brightwake/core/text/line_split.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// The caller must have checked that both characters exist and are digits.
int nmea_two_digits(std::string_view text, std::size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); }

// A trimmed field of exactly one ASCII letter, upper-cased; 0 otherwise.
char single_upper_letter(std::string_view field) {
  std::string_view t = trim_nmea_field(field);
  if (t.size() != 1) return 0;
  char c = t.front();
  // A single character that is not a lower-case letter comes back unchanged; the callers' switches
  // send it to their default case.
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// One sentence type may have several rows, because its priority can differ by value. Unused name
// places stay empty.
struct PriorityRow {
  std::string_view sentence;
  std::string_view names[3];
  std::int32_t priority;
};

// Which sentence wins when several report the same value for one moment.
constexpr PriorityRow kPriorities[] = {
    {"rmc", {"lat", "lon"}, 3},
    {"rmc", {"sog", "cog"}, 2},
    {"gga", {"lat", "lon"}, 2},
    {"gll", {"lat", "lon"}, 1},
    {"vtg", {"sog", "cog"}, 1},
    {"hdt", {"heading", "heading_deg"}, 2},
    {"hdg", {"heading", "heading_deg"}, 1},
    {"mwd", {"twd", "twd_mag", "tws_kn"}, 1},
    {"mwv", {"awa", "aws_kn"}, 1},
};

}  // namespace

// Reads hhmmss with an optional fraction: 123519.5 becomes 45319 s and 500 ms, so 45319500.
std::optional<std::int64_t> parse_nmea_time_of_day_ms(std::string_view field) {
  std::string_view t = trim_nmea_field(field);
  if (t.size() < 6) return std::nullopt;
  for (std::size_t i = 0; i < 6; ++i) {
    if (!is_ascii_digit(t[i])) return std::nullopt;
  }
  const int hh = nmea_two_digits(t, 0);
  const int mm = nmea_two_digits(t, 2);
  const int ss = nmea_two_digits(t, 4);
  // Second 60 is let through for leap seconds, so 235960 yields 86400000, a full day.
  if (hh >= 24 || mm >= 60 || ss > 60) return std::nullopt;
  std::int64_t fraction = 0;
  if (std::size_t dot = t.find('.'); dot != std::string_view::npos) fraction = fraction_digits_to_ms(t.substr(dot + 1));
  return ((static_cast<std::int64_t>(hh) * 60 + mm) * 60 + ss) * 1000 + fraction;
}

// Keeps at most three digits, cutting rather than rounding, and pads short ones: "5" gives 500 and
// "1239" gives 123. Reading stops at the first non-digit.
std::int64_t fraction_digits_to_ms(std::string_view digits) {
  std::int64_t value = 0;
  std::size_t used = 0;
  while (used < 3 && used < digits.size() && is_ascii_digit(digits[used])) {
    value = value * 10 + (digits[used] - '0');
    ++used;
  }
  if (used == 0) return 0;
  for (; used < 3; ++used) value *= 10;
  return value;
}

// The last two digits before the point belong to the minutes, which suits both two- and
// three-digit degrees. For 4807.038 the split is at 2: 48 + 7.038 / 60 = 48.1173. South and west
// negate the result, and any other hemisphere text gives no value. The range is not checked here;
// nmea_epoch_has_fix_row does that before a position is used.
std::optional<double> parse_nmea_degrees_minutes(std::optional<std::string_view> value,
                                                 std::optional<std::string_view> hemisphere) {
  if (!value || !hemisphere) return std::nullopt;
  std::string_view v = trim_nmea_field(*value);
  const std::size_t dot = v.find('.');
  if (dot == std::string_view::npos || dot < 2) return std::nullopt;
  const std::size_t split = dot - 2;
  // A split inside a multi-byte character cannot be a number either side; refuse it plainly.
  if ((static_cast<unsigned char>(v[split]) & 0xC0) == 0x80) return std::nullopt;
  std::optional<double> degrees = parse_decimal_number(v.substr(0, split));
  std::optional<double> minutes = parse_decimal_number(v.substr(split));
  if (!degrees || !minutes || !std::isfinite(*degrees) || !std::isfinite(*minutes)) return std::nullopt;
  const double magnitude = *degrees + *minutes / 60.0;
  switch (single_upper_letter(*hemisphere)) {
    case 'N':
    case 'E': return magnitude;
    case 'S':
    case 'W': return -magnitude;
    default: return std::nullopt;
  }
}

std::optional<double> parse_nmea_speed_knots(std::optional<std::string_view> value,
                                             std::optional<std::string_view> unit) {
  if (!value) return std::nullopt;
  std::optional<double> speed = parse_decimal_number(trim_nmea_field(*value));
  if (!speed || !std::isfinite(*speed)) return std::nullopt;
  // A missing or unrecognised unit leaves the number as knots.
  if (!unit) return speed;
  switch (single_upper_letter(*unit)) {
    case 'K': return *speed * kNmeaKilometresPerHourToKnots;
    case 'M': return *speed * kNmeaMetresPerSecondToKnots;
    case 'S': return *speed * kNmeaStatuteMilesPerHourToKnots;
    default: return speed;
  }
}

// Matching is case-sensitive against lower-case names; nmea_slot_priorities passes its types in
// lower case. Unlisted pairs rank 0.
std::int32_t nmea_sentence_priority(std::string_view value_name, std::string_view sentence_type) {
  if (sentence_type.size() != 3) return 0;
  for (const PriorityRow& row : kPriorities) {
    if (row.sentence != sentence_type) continue;
    for (std::string_view name : row.names) {
      // When the name is not in this row the search goes on to later rows of the same type: rmc
      // with sog misses the first row and gets 2 from the second. The empty check keeps an empty
      // value_name from matching an unused place.
      if (!name.empty() && name == value_name) return row.priority;
    }
  }
  return 0;
}

}  // namespace bw::core
