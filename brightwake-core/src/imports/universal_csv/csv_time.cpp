// Time formats of universal CSV mappings.
#include "brightwake/core/imports/universal_csv/csv_time.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "brightwake/core/imports/universal_csv/csv_field.h"
#include "brightwake/core/numeric/civil_time.h"
#include "brightwake/core/numeric/datetime_text.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Turns the text of a row's time cell into milliseconds since the Unix epoch, or into an empty
// optional when the mapping or the text yields no time. A CsvTimeField decodes its JSON mapping
// once; read then fetches the cell text and picks a helper by format. Plain counts are scaled and
// shifted as doubles, while split-up dates and bare clock times are turned into ISO text or day
// arithmetic. Formats without a date of their own need an anchor instant, taken from the mapping
// first and from the caller second. fill_csv_time_anchor can store that anchor, and has to run
// before a field is built from the mapping.
constexpr double kTwoPow63 = 9223372036854775808.0;
constexpr double kMsPerDayF = 86'400'000.0;
constexpr double kExcel1900BeforeLeapBugEpochMs = -2'209'075'200'000.0;  // 1899-12-31
constexpr double kExcel1900EpochMs = -2'209'161'600'000.0;               // 1899-12-30
constexpr double kExcel1904EpochMs = -2'082'844'800'000.0;               // 1904-01-01
constexpr double kFitEpochMs = 631'065'600'000.0;                        // 1989-12-31
// Equals -2440587.5 days: Julian days begin at noon, so 1970-01-01 00:00 UTC is day 2440587.5.
constexpr double kJulianDayZeroMs = -210'866'760'000'000.0;
constexpr double kMjdEpochMs = -3'506'716'800'000.0;  // 1858-11-17
// Excel's serials 60..61 are its invented 1900-02-29.
constexpr double kExcelFakeLeapDayStart = 60;
constexpr double kExcelFakeLeapDayEnd = 61;
constexpr double kSecondsPerGpsWeek = 604'800;
constexpr double kGpsEpochMs = 315'964'800'000.0;  // 1980-01-06
// Week numbers below this were counted before the first week rollover.
constexpr double kFirstGpsWeekAfterRollover = 1024;

// UTC instants at which a leap second was in force (GPS-UTC grows by one at each).
constexpr std::array<std::array<int, 3>, 18> kLeapSecondDates = {{
    {1981, 7, 1}, {1982, 7, 1}, {1983, 7, 1}, {1985, 7, 1}, {1988, 1, 1}, {1990, 1, 1},
    {1991, 1, 1}, {1992, 7, 1}, {1993, 7, 1}, {1994, 7, 1}, {1996, 1, 1}, {1997, 7, 1},
    {1999, 1, 1}, {2006, 1, 1}, {2009, 1, 1}, {2012, 7, 1}, {2015, 7, 1}, {2017, 1, 1},
}};

// Accepts integers only. A float, a string or an unsigned value above the int64 maximum counts as
// absent, so an anchorMs of 1.5 is the same as none.
std::optional<std::int64_t> time_integer_member(const json::Value& v, std::string_view key) {
  const json::Value* m = v.find(key);
  if (m == nullptr) return std::nullopt;
  if (m->is_signed()) return m->as_signed();
  if (m->is_unsigned() && m->as_unsigned() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return static_cast<std::int64_t>(m->as_unsigned());
  }
  return std::nullopt;
}

// Unlike time_integer_member this also takes floats, since units and offsets may be fractional.
std::optional<double> time_number_member(const json::Value& v, std::string_view key) {
  const json::Value* m = v.find(key);
  if (m == nullptr) return std::nullopt;
  if (m->is_unsigned()) return static_cast<double>(m->as_unsigned());
  if (m->is_signed()) return static_cast<double>(m->as_signed());
  if (m->is_float()) return m->as_float();
  return std::nullopt;
}

// Division truncates toward zero, so a negative remainder needs one day less: -1 ms gives 0 - 1 =
// -1, the day before the epoch, while exactly -86400000 has remainder 0 and stays -1.
std::int64_t floor_day(std::int64_t ms) { return ms / kMsPerDay - ((ms % kMsPerDay) < 0 ? 1 : 0); }

// Casting an out-of-range double to int64 is undefined, so both ends are clamped first. The upper
// test is >= because 2^63 itself does not fit; the lower is < because -2^63 does. NaN passes both
// tests, so callers must exclude it, as plausible_time and hhmmss_time do.
std::int64_t rounded_saturated(double t) {
  const double r = round_half_away(t);
  if (r >= kTwoPow63) return std::numeric_limits<std::int64_t>::max();
  if (r < -kTwoPow63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

// Last step for times computed as doubles: NaN, infinities and magnitudes beyond 2^63 are dropped
// here, and plausible_epoch_ms decides on the rounded rest.
std::optional<std::int64_t> plausible_time(double t) {
  if (!std::isfinite(t) || std::fabs(t) > kTwoPow63) return std::nullopt;
  return plausible_epoch_ms(rounded_saturated(t));
}

// Computes number * unit + epoch, with unit in milliseconds per count and epoch in Unix
// milliseconds. For mjd, 51544 * 86400000 - 3506716800000 = 946684800000, which is 2000-01-01.
std::optional<std::int64_t> scaled_time(std::string_view text, double unit, double epoch) {
  const auto n = parse_csv_number(text);
  if (!n) return std::nullopt;
  return plausible_time(*n * unit + epoch);
}

// Microsecond and nanosecond counts kept exact beyond the 53 bits of a double.
std::optional<std::int64_t> integer_time(std::string_view text, std::int64_t unit) {
  // Only an optional sign followed by digits is accepted. A decimal point or exponent gives an
  // empty result, on which read falls back to scaled_time.
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  __int128 value = 0;
  // Largest signed 128-bit value: all bits set, shifted right by one.
  constexpr __int128 kMax = (~static_cast<unsigned __int128>(0)) >> 1;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    // Tested before the multiplication, because signed overflow would be undefined.
    if (value > (kMax - (c - '0')) / 10) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  __int128 quotient = value / unit;
  const __int128 remainder = value % unit;
  // The sign is applied only after rounding, so halves move away from zero: "-1500" with unit 1000
  // gives quotient 1, remainder 500, then 2, then -2.
  if (static_cast<double>(remainder) * 2 >= static_cast<double>(unit)) ++quotient;
  if (negative) quotient = -quotient;
  if (quotient > std::numeric_limits<std::int64_t>::max() || quotient < std::numeric_limits<std::int64_t>::min()) {
    return std::nullopt;
  }
  return plausible_epoch_ms(static_cast<std::int64_t>(quotient));
}

// Splits a packed decimal clock reading and puts it on the anchor's UTC day. 123456.5 gives h =
// 12, r = 3456.5, m = 34, s = 56.5, or 45296500 ms after midnight. The anchor's own time of day is
// ignored.
std::optional<std::int64_t> hhmmss_time(std::string_view text, std::optional<std::int64_t> anchor) {
  const auto x = parse_csv_number(text);
  if (!x || !anchor) return std::nullopt;
  const double h = std::floor(*x / 10'000);
  const double r = *x - 10'000 * h;
  const double m = std::floor(r / 100);
  const double s = r - 100 * m;
  if (h >= 24 || m >= 60 || s >= 60) return std::nullopt;
  const double t = (3600 * h + 60 * m + s) * 1000;
  // NaN makes every comparison above false, so it has to be caught here before rounding.
  if (!std::isfinite(t) || std::fabs(t) > kTwoPow63) return std::nullopt;
  return floor_day(*anchor) * kMsPerDay + rounded_saturated(t);
}

// Borrows the anchor's UTC date and lets the ISO parser judge the clock text: "07:30:00" with an
// anchor on 2024-03-05 becomes "2024-03-05T07:30:00Z".
std::optional<std::int64_t> time_of_day_on_anchor(std::string_view text, std::optional<std::int64_t> anchor) {
  if (!anchor) return std::nullopt;
  const CivilDate date = civil_date_from_days(floor_day(*anchor));
  // Large enough for the widest output: 20 characters of year, two 10-digit numbers, three
  // separators and the terminator make 44.
  char prefix[48];
  std::snprintf(prefix, sizeof prefix, "%04lld-%02u-%02uT", static_cast<long long>(date.year), date.month, date.day);
  return parse_iso_like_datetime_ms(std::string(prefix) + std::string(text) + "Z");
}

bool is_unsigned_u32(std::string_view piece) {
  // from_chars does not accept a leading plus, so one is removed first. The end-pointer test below
  // rejects trailing characters such as "5x".
  if (piece.starts_with('+')) piece.remove_prefix(1);
  std::uint32_t v = 0;
  const auto r = std::from_chars(piece.data(), piece.data() + piece.size(), v);
  return !piece.empty() && r.ec == std::errc() && r.ptr == piece.data() + piece.size();
}

// Drops one plus and pads to two characters, so "+7" becomes "07"; longer pieces are not
// shortened.
std::string two_digit_piece(std::string_view piece) {
  if (piece.starts_with('+')) piece.remove_prefix(1);
  std::string out(piece);
  if (out.size() < 2) out.insert(0, 2 - out.size(), '0');
  return out;
}

// Reads year, month, day and optional hour, minute and second, separated by whitespace; pieces
// after the sixth are ignored. "2024 3 5 7 30 12.5" becomes "2024-03-05T07:30:12.5Z". Year and
// second go in as written, so the ISO parser alone judges them.
std::optional<std::int64_t> components_time(std::string_view text) {
  const std::vector<std::string_view> pieces = split_whitespace(text);
  if (pieces.size() < 3) return std::nullopt;
  const std::string_view hour = pieces.size() >= 4 ? pieces[3] : "0";
  const std::string_view minute = pieces.size() >= 5 ? pieces[4] : "0";
  const std::string_view second = pieces.size() >= 6 ? pieces[5] : "0";
  for (const std::string_view p : {pieces[1], pieces[2], hour, minute}) {
    if (!is_unsigned_u32(p)) return std::nullopt;
  }
  const std::string iso = std::string(pieces[0]) + "-" + two_digit_piece(pieces[1]) + "-" + two_digit_piece(pieces[2]) + "T" +
                          two_digit_piece(hour) + ":" + two_digit_piece(minute) + ":" + std::string(second) + "Z";
  return parse_iso_like_datetime_ms(iso);
}

std::optional<std::int64_t> gps_week_time(std::optional<double> utc_offset_seconds, std::string_view text) {
  std::vector<double> numbers;
  for (const std::string_view piece : split_whitespace(text)) {
    // Pieces that are not numbers are skipped, so labels around the values do no harm, but exactly
    // two numbers must remain: week, then seconds into it.
    if (const auto n = parse_csv_number(piece)) numbers.push_back(*n);
  }
  if (numbers.size() != 2) return std::nullopt;
  const double w = numbers[0];
  const double s = numbers[1];
  if (w != std::trunc(w) || w < kFirstGpsWeekAfterRollover || s < 0 || s >= kSecondsPerGpsWeek) return std::nullopt;
  const double gps_seconds = w * kSecondsPerGpsWeek + s;
  double offset = 0;
  // An offset in the mapping replaces the leap second table, even when it is 0.
  if (utc_offset_seconds) {
    offset = *utc_offset_seconds;
  } else {
    offset = gps_utc_leap_seconds(gps_seconds * 1000 + kGpsEpochMs);
  }
  // GPS time runs ahead of UTC, so the offset is subtracted. Week 2000, second 0 is 2018-05-06
  // 00:00:00 GPS; with 18 leap seconds the result is 2018-05-05 23:59:42 UTC.
  return plausible_time((gps_seconds - offset) * 1000 + kGpsEpochMs);
}

}  // namespace

// Takes milliseconds counted from the Unix epoch on the GPS clock, not UTC. An entry's position in
// kLeapSecondDates is used as the offset it brings, so the table must stay complete and in date
// order, with new dates appended and the array size raised.
double gps_utc_leap_seconds(double gps_ms) {
  double count = 0;
  for (std::size_t i = 0; i < kLeapSecondDates.size(); ++i) {
    const auto& d = kLeapSecondDates[i];
    const double leap_ms =
        static_cast<double>(days_from_civil(d[0], static_cast<unsigned>(d[1]), static_cast<unsigned>(d[2]))) * kMsPerDayF;
    // The i-th leap second (from 1) takes effect on the GPS clock i seconds after its UTC instant.
    if (leap_ms + static_cast<double>(i + 1) * 1000 <= gps_ms) count += 1;
  }
  return count;
}

CsvTimeField::CsvTimeField(const json::Value& field_mapping)
    : cells(field_mapping),
      anchorMs(time_integer_member(field_mapping, "anchorMs")),
      unitMillis(time_number_member(field_mapping, "unitMillis")),
      epochMs(time_number_member(field_mapping, "epochMs")),
      gpsUtcOffsetSeconds(time_number_member(field_mapping, "gpsUtcOffsetSeconds")) {
  static constexpr std::pair<std::string_view, CsvTimeFormat> kFormats[] = {
      {"unix-s", CsvTimeFormat::unix_s},
      {"unix-ms", CsvTimeFormat::unix_ms},
      {"unix-us", CsvTimeFormat::unix_us},
      {"unix-ns", CsvTimeFormat::unix_ns},
      {"iso", CsvTimeFormat::iso},
      {"day-first", CsvTimeFormat::day_first},
      {"month-first", CsvTimeFormat::month_first},
      {"compact", CsvTimeFormat::compact},
      {"excel-1900", CsvTimeFormat::excel_1900},
      {"excel-1904", CsvTimeFormat::excel_1904},
      {"fit-s", CsvTimeFormat::fit_s},
      {"julian", CsvTimeFormat::julian},
      {"mjd", CsvTimeFormat::mjd},
      {"custom", CsvTimeFormat::custom},
      {"elapsed-s", CsvTimeFormat::elapsed_s},
      {"elapsed-ms", CsvTimeFormat::elapsed_ms},
      {"hhmmss", CsvTimeFormat::hhmmss},
      {"time-only", CsvTimeFormat::time_only},
      {"components", CsvTimeFormat::components},
      {"gps-week-seconds", CsvTimeFormat::gps_week_seconds},
  };
  const json::Value* format_value = field_mapping.find("format");
  // A missing, non-string or unlisted format leaves the member as the class declares it. Names
  // must match exactly, including case.
  if (format_value == nullptr || !format_value->is_string()) return;
  for (const auto& [name, f] : kFormats) {
    if (name == format_value->as_string()) format = f;
  }
}

// Changes nothing in the field, so one instance can serve many rows.
std::optional<std::int64_t> CsvTimeField::read(CsvCells row, std::optional<std::int64_t> anchor_ms,
                                               std::string& scratch) const {
  if (format == CsvTimeFormat::unknown || cells.columns.empty()) return std::nullopt;
  const std::optional<std::string_view> read_text = cells.text(row, scratch);
  if (!read_text) return std::nullopt;
  const std::string_view text = *read_text;
  // An anchor in the mapping wins over the caller's, and 0 counts as a real anchor.
  const std::optional<std::int64_t> anchor = anchorMs ? anchorMs : anchor_ms;
  switch (format) {
    case CsvTimeFormat::unix_s: return scaled_time(text, 1000, 0);
    case CsvTimeFormat::unix_ms: return scaled_time(text, 1, 0);
    case CsvTimeFormat::unix_us:
      // The exact integer path comes first because present-day nanosecond counts exceed 2^53; the
      // double path then handles text such as "1.5e15".
      if (const auto t = integer_time(text, 1000)) return t;
      return scaled_time(text, 0.001, 0);
    case CsvTimeFormat::unix_ns:
      if (const auto t = integer_time(text, 1'000'000)) return t;
      return scaled_time(text, 0.000001, 0);
    case CsvTimeFormat::iso: return parse_timestamp_cell(text, CsvTimestampFormat::iso_year_first);
    case CsvTimeFormat::day_first:
      // Slashes are tried before dots, and the first successful parse is returned.
      if (const auto t = parse_timestamp_cell(text, CsvTimestampFormat::day_first_slash)) return t;
      return parse_timestamp_cell(text, CsvTimestampFormat::day_first_dotted);
    case CsvTimeFormat::month_first: return parse_timestamp_cell(text, CsvTimestampFormat::month_first_slash);
    case CsvTimeFormat::compact: return parse_timestamp_cell(text, CsvTimestampFormat::compact_year_first);
    case CsvTimeFormat::excel_1900: {
      const auto x = parse_csv_number(text);
      // Serials from 60 up to but not including 61 fall on a day that never existed, so they have
      // no time. The two epochs, one day apart, keep both sides right: 59 maps to 1900-02-28 and
      // 61 to 1900-03-01.
      if (!x || (*x >= kExcelFakeLeapDayStart && *x < kExcelFakeLeapDayEnd)) return std::nullopt;
      return plausible_time(*x * kMsPerDayF + (*x < kExcelFakeLeapDayStart ? kExcel1900BeforeLeapBugEpochMs : kExcel1900EpochMs));
    }
    case CsvTimeFormat::excel_1904: return scaled_time(text, kMsPerDayF, kExcel1904EpochMs);
    case CsvTimeFormat::fit_s: return scaled_time(text, 1000, kFitEpochMs);
    case CsvTimeFormat::julian: return scaled_time(text, kMsPerDayF, kJulianDayZeroMs);
    case CsvTimeFormat::mjd: return scaled_time(text, kMsPerDayF, kMjdEpochMs);
    case CsvTimeFormat::custom:
      // Both values are required; neither has a default.
      if (!unitMillis || !epochMs) return std::nullopt;
      return scaled_time(text, *unitMillis, *epochMs);
    case CsvTimeFormat::elapsed_s:
    case CsvTimeFormat::elapsed_ms:
      if (!anchor) return std::nullopt;
      // The anchor serves as the epoch: "90.5" elapsed seconds on anchor 1000000 gives 1090500.
      return scaled_time(text, format == CsvTimeFormat::elapsed_s ? 1000 : 1, static_cast<double>(*anchor));
    case CsvTimeFormat::hhmmss: return hhmmss_time(text, anchor);
    case CsvTimeFormat::time_only: return time_of_day_on_anchor(text, anchor);
    case CsvTimeFormat::components: return components_time(text);
    case CsvTimeFormat::gps_week_seconds: return gps_week_time(gpsUtcOffsetSeconds, text);
    case CsvTimeFormat::unknown: break;
  }
  return std::nullopt;
}

// Decodes the mapping again on every call. For many rows, build one CsvTimeField and call read
// instead.
std::optional<std::int64_t> parse_csv_time_field(const json::Value& field_mapping, CsvCells row,
                                                 std::optional<std::int64_t> anchor_ms) {
  std::string scratch;
  return CsvTimeField(field_mapping).read(row, anchor_ms, scratch);
}

std::optional<std::int64_t> parse_row_timestamp(const json::Value& mapping, CsvCells row,
                                                std::optional<std::int64_t> anchor_ms) {
  const json::Value* field_mapping = mapping.find("timestamp");
  if (field_mapping == nullptr) return std::nullopt;
  return parse_csv_time_field(*field_mapping, row, anchor_ms);
}

// Uses the source's modification time as the anchor for formats that need one, leaving an existing
// integer anchorMs alone. Once stored, it takes precedence over the anchor_ms passed when parsing.
// Fields built earlier hold their own copy and do not see it.
void fill_csv_time_anchor(json::Value& mapping, std::optional<std::int64_t> source_modified_ms) {
  if (!source_modified_ms || !mapping.is_object()) return;
  json::Value* field_mapping = mapping.as_object().find("timestamp");
  if (field_mapping == nullptr || !field_mapping->is_object() || time_integer_member(*field_mapping, "anchorMs")) return;
  const json::Value* format = field_mapping->find("format");
  if (format == nullptr || !format->is_string()) return;
  // Refers to a string inside the mapping that the inserts below modify, so it should not be read
  // after them.
  const std::string& f = format->as_string();
  if (f == "hhmmss" || f == "time-only") {
    // Clock formats use only the anchor's day, so its UTC midnight is stored.
    field_mapping->as_object().insert("anchorMs", floor_day(*source_modified_ms) * kMsPerDay);
  } else if (f == "elapsed-s" || f == "elapsed-ms") {
    // Elapsed counts are added directly to the anchor, so the full instant is kept; cutting it to
    // midnight would shift every result.
    field_mapping->as_object().insert("anchorMs", *source_modified_ms);
  }
}

}  // namespace bw::core
