// Date-time text parsing of the importers: ISO-like and slash dates, offsets, 12-hour clocks, cell formats.
#include "brightwake/core/numeric/datetime_text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "brightwake/core/numeric/civil_time.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/core/text/line_split.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Spreadsheet serial days accepted by the numeric format (1899-12-31 to 2099-12-31).
constexpr double kSpreadsheetSerialMax = 73050.0;
// The serial that maps to epoch millisecond 0; serials below it give times before 1970.
constexpr double kSpreadsheetEpochSerial = 25569.0;
// Numbers at or above this magnitude are already milliseconds; below, seconds.
constexpr double kMillisecondThreshold = 100'000'000'000.0;

// Optional sign then one or more ASCII digits, fitting 64 bits.
std::optional<std::int64_t> signed_integer_text(std::string_view text) {
  return parse_signed_decimal_integer<std::int64_t>(text);
}

// The first pieces of a text cut at any of the separators, and how many pieces there are in all; the
// readers use at most three, so no piece list is allocated per value.
struct Pieces {
  static constexpr std::size_t kKept = 3;
  std::array<std::string_view, kKept> kept{};
  // Counts every piece, including those not kept, so it can exceed kKept. Callers test size()
  // before indexing, which holds only for the first three pieces.
  std::size_t count = 0;
  std::size_t size() const { return count; }
  std::string_view operator[](std::size_t i) const { return kept[i]; }
};

// Empty pieces count: "a//b" gives three with an empty middle, and an empty text gives one. A
// fourth piece is counted but not stored, which is how a caller that wants exactly three can
// refuse the text.
Pieces split_on(std::string_view text, std::string_view separators) {
  Pieces parts;
  std::size_t start = 0;
  // Runs one step past the last character so that the final piece is closed without a separator
  // after it.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || separators.find(text[i]) != std::string_view::npos) {
      if (parts.count < Pieces::kKept) parts.kept[parts.count] = text.substr(start, i - start);
      ++parts.count;
      start = i + 1;
    }
  }
  return parts;
}

// Century years are leap only when divisible by 400: 2000 is, 1900 is not.
bool is_leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must already be known to be 1 to 12, as it indexes the table; callers test it earlier
// in the same condition.
std::int64_t month_length(std::int64_t y, std::int64_t m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

// Trims twice because white space can stand both outside and inside the quotes.
std::string_view clean_cell(std::string_view cell) {
  std::string_view text = bw::trim(cell);
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return bw::trim(text);
}

std::optional<std::int64_t> day_first_dotted_ms(std::string_view text) {
  auto split = split_datetime_text(text);
  if (!split) return std::nullopt;
  auto parts = split_on(split->date, ".");
  // Four characters are required for the year, so "31.12.23" is refused rather than read as the
  // year 23.
  if (parts.size() != 3 || parts[2].size() != 4) return std::nullopt;
  auto day = signed_integer_text(parts[0]);
  auto month = signed_integer_text(parts[1]);
  auto year = signed_integer_text(parts[2]);
  if (!day || !month || !year) return std::nullopt;
  return compose_epoch_ms(*year, *month, *day, split->clock, split->offset_minutes);
}

// Reads dates such as "20240131", with the clock either in colon form or as bare digits.
std::optional<std::int64_t> compact_year_first_ms(std::string_view text) {
  auto split = split_datetime_text(text);
  if (!split) return std::nullopt;
  std::string_view date = split->date;
  if (date.size() != 8) return std::nullopt;
  for (char c : date) {
    if (!is_ascii_digit(c)) return std::nullopt;
  }
  // The date is known to be eight digits here, which is why the three numbers are taken without a
  // test.
  std::int64_t year = *signed_integer_text(date.substr(0, 4));
  std::int64_t month = *signed_integer_text(date.substr(4, 2));
  std::int64_t day = *signed_integer_text(date.substr(6, 2));
  std::string clock(split->clock);
  if (clock.find(':') == std::string::npos) {
    // A clock without colons needs six leading digits. Whatever follows stays with the seconds:
    // "101530.250" becomes "10:15:30.250".
    if (clock.size() < 6) return std::nullopt;
    for (std::size_t i = 0; i < 6; ++i) {
      if (!is_ascii_digit(clock[i])) return std::nullopt;
    }
    clock = clock.substr(0, 2) + ":" + clock.substr(2, 2) + ":" + clock.substr(4);
  }
  return compose_epoch_ms(year, month, day, clock, split->offset_minutes);
}

// The size of the number decides its meaning. 45292 is a serial day, 19723 days after 1970, so
// 2024-01-01; 1700000000 is seconds; 1700000000000 is already milliseconds.
std::optional<std::int64_t> numeric_auto_ms(std::string_view text) {
  std::optional<double> v = parse_decimal_number(text);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  double ms;
  // The serial range is tested first, so small positive numbers are days and not seconds. Numbers
  // below 1, negatives included, go on to the magnitude test.
  if (*v >= 1.0 && *v <= kSpreadsheetSerialMax) {
    ms = (*v - kSpreadsheetEpochSerial) * static_cast<double>(kMsPerDay);
  } else if (std::fabs(*v) >= kMillisecondThreshold) {
    ms = *v;
  } else {
    ms = *v * 1000.0;
  }
  // 2^63 is exact as a double while the largest 64-bit integer is not. Values that reach it are
  // clamped below, because converting them to an integer would be undefined.
  constexpr double kTwoPow63 = 9223372036854775808.0;
  if (!std::isfinite(ms) || std::fabs(ms) > kTwoPow63) return std::nullopt;
  double rounded = bw::round_half_away(ms);
  if (rounded >= kTwoPow63) return std::numeric_limits<std::int64_t>::max();
  if (rounded <= -kTwoPow63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(rounded);
}

}  // namespace

// The inverse of civil_date_from_days, with years again starting in March. For 1970-01-01 the
// March year is 1969: era 4, year 369 and day 306 give day 135080 of the era, and 4 * 146097 +
// 135080 - 719468 is 0. Month and day are not checked here.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  // In 128 bits: the count of a year past about 2.5e16 does not fit 64 bits and saturates, which
  // still leaves any product in milliseconds beyond the 64-bit range on the same side.
  const __int128 y = month <= 2 ? static_cast<__int128>(year) - 1 : static_cast<__int128>(year);
  // The shift by 399 turns truncation into floor division: year -1 falls in era -1 as its year
  // 399, which keeps yoe within 0 to 399.
  const __int128 era = (y >= 0 ? y : y - 399) / 400;
  const __int128 yoe = y - era * 400;
  const __int128 mp = month <= 2 ? month + 9 : month - 3;
  const __int128 doy = (153 * mp + 2) / 5 + day - 1;
  const __int128 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const __int128 days = era * 146097 + doe - 719468;
  if (days > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
  if (days < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(days);
}

// The same steps as civil_date_from_days without the day. 64 bits are enough because dividing by
// the milliseconds of a day leaves a small count.
std::int64_t civil_year_of_ms(std::int64_t ms) {
  std::int64_t z = ms / kMsPerDay;
  // Corrects truncation for times before 1970: -1 ms gives quotient 0 and a negative remainder, so
  // the day is -1 and the year 1969.
  if (ms % kMsPerDay < 0) --z;
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  return yoe + era * 400 + (month <= 2 ? 1 : 0);
}

// Returns the clock before the offset and the offset in minutes: "10:00:00+05:30" gives "10:00:00"
// and 330. Exactly four digits are needed, and colons among them are skipped.
std::optional<std::pair<std::string_view, std::int64_t>> parse_trailing_utc_offset(std::string_view clock) {
  std::size_t sign = std::string_view::npos;
  // Searches from the end and stops before index 0, so a sign that opens the text is not taken for
  // an offset.
  for (std::size_t i = clock.size(); i-- > 1;) {
    if (clock[i] == '+' || clock[i] == '-') {
      sign = i;
      break;
    }
  }
  if (sign == std::string_view::npos) return std::nullopt;
  char digits[4];
  std::size_t count = 0;
  for (char c : clock.substr(sign + 1)) {
    if (c == ':') continue;
    if (count == 4 || !is_ascii_digit(c)) return std::nullopt;
    digits[count++] = c;
  }
  if (count != 4) return std::nullopt;
  int hours = (digits[0] - '0') * 10 + (digits[1] - '0');
  int minutes = (digits[2] - '0') * 10 + (digits[3] - '0');
  if (hours > 23 || minutes > 59) return std::nullopt;
  std::int64_t offset = hours * 60 + minutes;
  if (clock[sign] == '-') offset = -offset;
  return std::pair{clock.substr(0, sign), offset};
}

// Splits without checking the date or the clock; callers do that. The views point into the given
// text, which must outlive the result.
std::optional<SplitDateTime> split_datetime_text(std::string_view text) {
  std::string_view t = bw::trim(text);
  std::size_t sep = t.find('T');
  // A space separates only when there is no 'T', so "2024-01-05T10:00 PM" is cut at the 'T' and
  // keeps its " PM" in the clock.
  if (sep == std::string_view::npos) sep = t.find(' ');
  if (sep == std::string_view::npos) return std::nullopt;
  SplitDateTime out;
  out.date = t.substr(0, sep);
  std::string_view rest = bw::trim(t.substr(sep + 1));
  // A closing Z ends the reading here, leaving offset_minutes at its initial value.
  if (!rest.empty() && (rest.back() == 'Z' || rest.back() == 'z')) {
    out.clock = rest.substr(0, rest.size() - 1);
    return out;
  }
  if (auto offset = parse_trailing_utc_offset(rest)) {
    out.clock = offset->first;
    out.offset_minutes = offset->second;
  } else {
    // With no readable offset the whole rest stays in the clock, for the caller's clock check to
    // judge.
    out.clock = rest;
  }
  return out;
}

// The one place where the field-based readers turn date, clock and offset into epoch milliseconds.
// It takes a clock of at least hours and minutes, optionally with seconds, a fraction and AM or
// PM. Fields out of range give nullopt, while a sum beyond 64 bits is clamped.
std::optional<std::int64_t> compose_epoch_ms(std::int64_t year, std::int64_t month, std::int64_t day,
                                             std::string_view clock_text, std::int64_t offset_minutes) {
  std::string_view clock = bw::trim(clock_text);
  int half = 0;  // 1 = AM, 2 = PM
  if (clock.size() >= 3) {
    std::string_view tail = clock.substr(clock.size() - 3);
    if (tail[0] == ' ' && (tail[2] == 'M' || tail[2] == 'm')) {
      if (tail[1] == 'A' || tail[1] == 'a') half = 1;
      if (tail[1] == 'P' || tail[1] == 'p') half = 2;
    }
    // The marker must go before the split at colons, or it would stay attached to the minutes or
    // seconds and make them unreadable.
    if (half != 0) clock = bw::trim(clock.substr(0, clock.size() - 3));
  }
  auto parts = split_on(clock, ":");
  if (parts.size() < 2) return std::nullopt;
  auto hours = signed_integer_text(parts[0]);
  auto minutes = signed_integer_text(parts[1]);
  if (!hours || !minutes) return std::nullopt;
  if (half != 0) {
    // With a marker the hour must be 1 to 12: 12 AM becomes 0, 12 PM stays 12 and 1 PM becomes 13.
    if (*hours < 1 || *hours > 12) return std::nullopt;
    if (half == 2 && *hours != 12) *hours += 12;
    if (half == 1 && *hours == 12) *hours = 0;
  }
  std::string_view seconds_text = parts.size() >= 3 ? parts[2] : std::string_view("0");
  std::size_t dot = seconds_text.find('.');
  // Without a dot the substring runs to the end, so whole seconds take the same path.
  auto seconds = signed_integer_text(seconds_text.substr(0, dot));
  if (!seconds) return std::nullopt;
  std::int64_t millis = 0;
  if (dot != std::string_view::npos) {
    std::string_view fraction = seconds_text.substr(dot + 1);
    int n = 0;
    // Unfilled places stay zero, so ".5" is 500 ms. Digits past the third are cut, not rounded:
    // ".1239" is 123 ms.
    int digits[3] = {0, 0, 0};
    while (n < 3 && n < static_cast<int>(fraction.size()) && is_ascii_digit(fraction[n])) {
      digits[n] = fraction[n] - '0';
      ++n;
    }
    if (n > 0) millis = digits[0] * 100 + digits[1] * 10 + digits[2];
  }
  // The month is tested before month_length uses it as an index; the order of these conditions
  // matters.
  if (month < 1 || month > 12 || day < 1 || day > month_length(year, month)) return std::nullopt;
  // Second 60 is let through for leap seconds and counts as the first second of the next minute.
  if (*hours < 0 || *hours > 23 || *minutes < 0 || *minutes > 59 || *seconds < 0 || *seconds > 60) {
    return std::nullopt;
  }
  const std::int64_t days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  // The whole sum is exact in 128 bits and saturates once: clamping the days first and then
  // subtracting the offset would land below the limit.
  const __int128 ms = static_cast<__int128>(days) * kMsPerDay + *hours * kMsPerHour + *minutes * kMsPerMinute +
                      *seconds * 1000 + millis - static_cast<__int128>(offset_minutes) * kMsPerMinute;
  if (ms > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
  if (ms < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(ms);
}

// Reads the common fixed-width form without splitting it into pieces. Here nullopt only means that
// the text is not in this form; parse_iso_like_datetime_ms and parse_iso_datetime_ms then try the
// piecewise reading.
std::optional<std::int64_t> parse_fixed_iso_datetime_ms(std::string_view text) {
  // Only ASCII white space is trimmed here; a text with wider white space at an end fails the form below.
  auto ascii_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && ascii_space(text[begin])) ++begin;
  while (end > begin && ascii_space(text[end - 1])) --end;
  const std::string_view t = text.substr(begin, end - begin);
  constexpr std::size_t kSecondsEnd = 19;  // "YYYY-MM-DDTHH:MM:SS"
  // This length test comes first because the separator tests and the digit reads below index up to
  // position 18 directly.
  if (t.size() < kSecondsEnd) return std::nullopt;
  if (t[4] != '-' || t[7] != '-' || (t[10] != 'T' && t[10] != ' ') || t[13] != ':' || t[16] != ':') {
    return std::nullopt;
  }
  // Digits at [from, from + count) as a number, or -1.
  auto digits = [&](std::size_t from, std::size_t count) {
    std::int64_t v = 0;
    for (std::size_t i = from; i < from + count; ++i) {
      if (!is_ascii_digit(t[i])) return std::int64_t{-1};
      v = v * 10 + (t[i] - '0');
    }
    return v;
  };
  const std::int64_t year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
  const std::int64_t hours = digits(11, 2), minutes = digits(14, 2), seconds = digits(17, 2);
  // The -1 that marks a non-digit fails these same range tests, so it needs no check of its own.
  if (year < 0 || month < 1 || month > 12 || day < 1 || day > month_length(year, month)) return std::nullopt;
  if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 60) return std::nullopt;
  std::size_t i = kSecondsEnd;
  std::int64_t millis = 0;
  if (i < t.size() && t[i] == '.') {
    // Digits past the third are read and dropped: milliseconds are truncated, as the general reading does.
    const std::size_t first = ++i;
    while (i < t.size() && is_ascii_digit(t[i])) {
      if (i - first < 3) millis = millis * 10 + (t[i] - '0');
      ++i;
    }
    if (i == first) return std::nullopt;
    // Scales short fractions up to milliseconds: ".5" is read as 5, then becomes 50 and 500.
    for (std::size_t taken = i - first; taken < 3; ++taken) millis *= 10;
  }
  std::int64_t offset_minutes = 0;
  if (i < t.size()) {
    const std::size_t rest = t.size() - i;
    const bool utc = rest == 1 && (t[i] == 'Z' || t[i] == 'z');
    // Only the six-character form with a colon is taken here; an offset such as "+0530" is left to
    // the other reading.
    const bool offset = rest == 6 && (t[i] == '+' || t[i] == '-') && t[i + 3] == ':';
    if (!utc && !offset) return std::nullopt;
    if (offset) {
      const std::int64_t oh = digits(i + 1, 2), om = digits(i + 4, 2);
      // An offset out of range makes the general reading keep it in the clock text: its decision.
      if (oh < 0 || oh > 23 || om < 0 || om > 59) return std::nullopt;
      offset_minutes = t[i] == '-' ? -(oh * 60 + om) : oh * 60 + om;
    }
  }
  // Years here have four digits, so the sum stays far inside 64 bits and needs no clamping.
  return days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * kMsPerDay +
         hours * kMsPerHour + minutes * kMsPerMinute + seconds * 1000 + millis - offset_minutes * kMsPerMinute;
}

// Falls back to a reading that also takes slashes and unpadded fields, such as "2024/1/5 9:30".
std::optional<std::int64_t> parse_iso_like_datetime_ms(std::string_view text) {
  if (auto fixed = parse_fixed_iso_datetime_ms(text)) return fixed;
  return parse_general_iso_like_datetime_ms(text);
}

namespace {

// Year, month and day split at any of `separators`, then the clock.
std::optional<std::int64_t> parse_year_first_datetime_ms(std::string_view text, std::string_view separators) {
  auto split = split_datetime_text(text);
  if (!split) return std::nullopt;
  auto parts = split_on(split->date, separators);
  // Three pieces are needed. Range checks on year, month and day are left to compose_epoch_ms.
  if (parts.size() != 3) return std::nullopt;
  auto year = signed_integer_text(parts[0]);
  auto month = signed_integer_text(parts[1]);
  auto day = signed_integer_text(parts[2]);
  if (!year || !month || !day) return std::nullopt;
  return compose_epoch_ms(*year, *month, *day, split->clock, split->offset_minutes);
}

}  // namespace

std::optional<std::int64_t> parse_general_iso_like_datetime_ms(std::string_view text) {
  return parse_year_first_datetime_ms(text, "-/");
}

// Same fallback as parse_iso_like_datetime_ms, but only dashes may separate the date, so
// "2024/01/05 10:00" is refused.
std::optional<std::int64_t> parse_iso_datetime_ms(std::string_view text) {
  if (auto fixed = parse_fixed_iso_datetime_ms(text)) return fixed;
  return parse_year_first_datetime_ms(text, "-");
}

namespace {

bool all_digits(std::string_view text) {
  // The empty case is tested apart because all_of answers true for an empty range.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return is_ascii_digit(c); });
}

// A sign, two hour digits and two minute digits, with or without a colon between them, at the end of
// `time`: the text before it and the offset in minutes.
std::optional<std::pair<std::string_view, std::int64_t>> strict_trailing_offset(std::string_view time) {
  // For "+05:30" the last five characters are "05:30", which do not start with a sign, so the
  // first round passes on to the colon form.
  for (const bool colon : {false, true}) {
    const std::size_t length = colon ? 6 : 5;
    if (time.size() < length) continue;
    const std::string_view zone = time.substr(time.size() - length);
    if (zone[0] != '+' && zone[0] != '-') continue;
    const std::string_view hh = zone.substr(1, 2);
    const std::string_view mm = zone.substr(colon ? 4 : 3, 2);
    if ((colon && zone[3] != ':') || !all_digits(hh) || !all_digits(mm)) continue;
    const int hours = (hh[0] - '0') * 10 + (hh[1] - '0');
    const int minutes = (mm[0] - '0') * 10 + (mm[1] - '0');
    // A well-formed offset out of range ends the search. Its text then stays in the time, where
    // is_plain_clock refuses it.
    if (hours > 23 || minutes > 59) return std::nullopt;
    const std::int64_t offset = hours * 60 + minutes;
    return std::pair{time.substr(0, time.size() - length), zone[0] == '-' ? -offset : offset};
  }
  return std::nullopt;
}

// Hours and minutes, optionally seconds with a decimal fraction, separated by colons, optionally
// followed by " AM" or " PM": the form the clock must have before its values are checked.
bool is_plain_clock(std::string_view clock) {
  clock = bw::trim(clock);
  if (clock.size() >= 3) {
    const std::string_view tail = clock.substr(clock.size() - 3);
    const bool half = tail[0] == ' ' && (tail[1] == 'A' || tail[1] == 'a' || tail[1] == 'P' || tail[1] == 'p') &&
                      (tail[2] == 'M' || tail[2] == 'm');
    if (half) clock = bw::trim(clock.substr(0, clock.size() - 3));
  }
  const Pieces parts = split_on(clock, ":");
  if (parts.size() != 2 && parts.size() != 3) return false;
  if (!all_digits(parts[0]) || !all_digits(parts[1])) return false;
  if (parts.size() == 2) return true;
  const std::string_view seconds = parts[2];
  const std::size_t dot = seconds.find('.');
  if (dot == std::string_view::npos) return all_digits(seconds);
  return all_digits(seconds.substr(0, dot)) && all_digits(seconds.substr(dot + 1));
}

}  // namespace

// A stricter reading than the ISO ones: date fields must be bare digits without signs, and the
// clock has to pass is_plain_clock before compose_epoch_ms sees it. A text without Z or offset is
// read as UTC.
std::optional<std::int64_t> parse_utc_timestamp_ms(std::string_view text) {
  const std::string_view t = bw::trim(text);
  std::size_t sep = t.find('T');
  if (sep == std::string_view::npos) sep = t.find(' ');
  if (sep == std::string_view::npos) return std::nullopt;
  const Pieces date = split_on(t.substr(0, sep), "-");
  if (date.size() != 3 || !all_digits(date[0]) || !all_digits(date[1]) || !all_digits(date[2])) return std::nullopt;
  const auto year = signed_integer_text(date[0]);
  const auto month = signed_integer_text(date[1]);
  const auto day = signed_integer_text(date[2]);
  if (!year || !month || !day) return std::nullopt;
  std::string_view time = bw::trim(t.substr(sep + 1));
  std::int64_t offset_minutes = 0;
  // The zone is taken off before the clock test, which accepts no trailing zone.
  if (!time.empty() && (time.back() == 'Z' || time.back() == 'z')) {
    time.remove_suffix(1);
  } else if (auto zone = strict_trailing_offset(time)) {
    time = zone->first;
    offset_minutes = zone->second;
  }
  if (!is_plain_clock(time)) return std::nullopt;
  return compose_epoch_ms(*year, *month, *day, time, offset_minutes);
}

// The flag alone decides the order: "03/04/2024" is 4 March with month_first and 3 April without.
// "13/04/2024" with month_first is refused, not swapped.
std::optional<std::int64_t> parse_slash_date_datetime_ms(std::string_view text, bool month_first) {
  auto split = split_datetime_text(text);
  if (!split) return std::nullopt;
  auto parts = split_on(split->date, "/");
  if (parts.size() != 3 || parts[2].size() != 4) return std::nullopt;
  auto first = signed_integer_text(parts[0]);
  auto second = signed_integer_text(parts[1]);
  auto year = signed_integer_text(parts[2]);
  if (!first || !second || !year) return std::nullopt;
  std::int64_t month = month_first ? *first : *second;
  std::int64_t day = month_first ? *second : *first;
  return compose_epoch_ms(*year, month, day, split->clock, split->offset_minutes);
}

// The checks run from the suffix to the fraction to the whole timestamp, so the error names the
// first rule that the value breaks. The label and the trimmed value go into the message.
Result<std::int64_t> parse_saillogger2_utc_timestamp(std::string_view text, std::string_view label) {
  std::string_view value = bw::trim(text);
  auto message = [&](std::string_view middle) {
    return std::string("SailLogger2 CSV ") + std::string(label) + std::string(middle) + std::string(value);
  };
  if (value.empty() || value.back() != 'Z') {
    return fail(message(" must be UTC ISO 8601 with milliseconds and a Z suffix: "));
  }
  std::size_t dot = value.substr(0, value.size() - 1).rfind('.');
  // Counts the characters between the dot and the Z: in "2024-01-01T00:00:00.123Z" the size is 24
  // and the dot is at 19, so 24 - 1 - 20 is 3.
  bool three_digits = dot != std::string_view::npos && value.size() - 1 - (dot + 1) == 3;
  if (three_digits) {
    for (std::size_t i = dot + 1; i + 1 < value.size(); ++i) three_digits = three_digits && is_ascii_digit(value[i]);
  }
  if (!three_digits) return fail(message(" must include exactly three millisecond digits: "));
  auto ms = parse_iso_datetime_ms(value);
  if (!ms) return fail(message(" has an invalid UTC ISO 8601 timestamp: "));
  return *ms;
}

// Keeps times from the years 1900 to 2100, both included. Exactly 0 counts as no time.
std::optional<std::int64_t> plausible_epoch_ms(std::int64_t ms) {
  if (ms == 0) return std::nullopt;
  std::int64_t year = civil_year_of_ms(ms);
  if (year < 1900 || year > 2100) return std::nullopt;
  return ms;
}

std::string_view csv_timestamp_format_name(CsvTimestampFormat format) {
  switch (format) {
    case CsvTimestampFormat::numeric_auto: return "numeric_auto";
    case CsvTimestampFormat::iso_year_first: return "iso_year_first";
    case CsvTimestampFormat::day_first_dotted: return "day_first_dotted";
    case CsvTimestampFormat::day_first_slash: return "day_first_slash";
    case CsvTimestampFormat::month_first_slash: return "month_first_slash";
    case CsvTimestampFormat::compact_year_first: return "compact_year_first";
  }
  // Reached only for a value outside the named formats.
  return "numeric_auto";
}

// Cleans the cell, reads it in the one given format without trying others, and drops times that
// plausible_epoch_ms refuses. An empty cell, an unreadable one and an implausible time all give
// nullopt.
std::optional<std::int64_t> parse_timestamp_cell(std::string_view cell, CsvTimestampFormat format) {
  std::string_view text = clean_cell(cell);
  if (text.empty()) return std::nullopt;
  std::optional<std::int64_t> ms;
  switch (format) {
    case CsvTimestampFormat::numeric_auto: ms = numeric_auto_ms(text); break;
    case CsvTimestampFormat::iso_year_first: ms = parse_iso_like_datetime_ms(text); break;
    case CsvTimestampFormat::day_first_dotted: ms = day_first_dotted_ms(text); break;
    case CsvTimestampFormat::day_first_slash: ms = parse_slash_date_datetime_ms(text, false); break;
    case CsvTimestampFormat::month_first_slash: ms = parse_slash_date_datetime_ms(text, true); break;
    case CsvTimestampFormat::compact_year_first: ms = compact_year_first_ms(text); break;
  }
  if (!ms) return std::nullopt;
  return plausible_epoch_ms(*ms);
}

}  // namespace bw::core
