// Date-time texts of imported logs to Unix milliseconds (UTC), and the per-format timestamp cell reader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "brightwake/foundation/result.h"

namespace bw::core {

// Days from 1970-01-01 to a proleptic Gregorian date (month and day already checked).
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);
// UTC calendar year of a Unix millisecond time.
std::int64_t civil_year_of_ms(std::int64_t ms);

struct SplitDateTime {
  std::string_view date;
  std::string_view clock;
  std::int64_t offset_minutes = 0;
};

// "10:00:00+01:00" -> ("10:00:00", 60); only the last sign that is not the first character is examined.
std::optional<std::pair<std::string_view, std::int64_t>> parse_trailing_utc_offset(std::string_view clock);
std::optional<SplitDateTime> split_datetime_text(std::string_view text);
std::optional<std::int64_t> compose_epoch_ms(std::int64_t year, std::int64_t month, std::int64_t day,
                                             std::string_view clock, std::int64_t offset_minutes);
// Year-month-day (separated by "-" or "/"), "T" or a blank, a clock, optional "Z" or offset.
std::optional<std::int64_t> parse_iso_like_datetime_ms(std::string_view text);
// The common form YYYY-MM-DDTHH:MM:SS[.digits][Z|+HH:MM|-HH:MM] of a valid time, read without allocating;
// nothing for any other text. Where it gives a value, it is the general reading's value.
std::optional<std::int64_t> parse_fixed_iso_datetime_ms(std::string_view text);
// The same with the date's parts separated by "-" only.
std::optional<std::int64_t> parse_iso_datetime_ms(std::string_view text);
// parse_iso_like_datetime_ms without the fixed-form shortcut.
std::optional<std::int64_t> parse_general_iso_like_datetime_ms(std::string_view text);
std::optional<std::int64_t> parse_slash_date_datetime_ms(std::string_view text, bool month_first);
// The strict UTC reader: year-month-day of digits separated by "-", "T" (or the first blank), a clock
// of hours:minutes[:seconds[.fraction]] with an optional " AM"/" PM", then "Z", an offset (+HHMM or
// +HH:MM) or nothing (UTC). Nothing for any other text.
std::optional<std::int64_t> parse_utc_timestamp_ms(std::string_view text);
Result<std::int64_t> parse_saillogger2_utc_timestamp(std::string_view text, std::string_view label);
// The value itself when it is not 0 and falls in the calendar years 1900 to 2100.
std::optional<std::int64_t> plausible_epoch_ms(std::int64_t ms);

// Timestamp cell formats of the CSV readers, by their stored ids.
enum class CsvTimestampFormat : std::uint8_t {
  numeric_auto = 0,
  iso_year_first = 1,
  day_first_dotted = 2,
  day_first_slash = 3,
  month_first_slash = 4,
  compact_year_first = 5,
};
inline constexpr int kCsvTimestampFormatCount = 6;
std::string_view csv_timestamp_format_name(CsvTimestampFormat format);

// One cell in one format; nothing when the text is not a plausible time of that format.
std::optional<std::int64_t> parse_timestamp_cell(std::string_view cell, CsvTimestampFormat format);

}  // namespace bw::core
