// Date-time texts and timestamp cell formats of the importers.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "brightwake/core/numeric/datetime_text.h"

namespace bw::core {
namespace {

// A text without an offset is read as UTC. Hours and minutes are required, seconds are optional,
// and a bare date is refused. With AM or PM the hour must be 1 to 12: 12:00 AM is midnight, while
// 13:00 PM and 00:30 AM are refused.
TEST(DateTimeText, reads_iso_like_texts_with_offsets_and_twelve_hour_clocks) {
  // Offsets are subtracted: 09:30 at -0530 is 15:00 UTC. Fraction digits past the third are cut,
  // not rounded, and ".05" means 50 ms. Second 60 is accepted and rolls over, so 23:59:60 is
  // midnight of the next day.
  const std::pair<std::string, std::optional<std::int64_t>> cases[] = {
      {"2024-03-05T10:20:30.5Z", 1709634030500},
      {"2024/03/05 10:20 PM", 1709677200000},
      {"2024-03-05T10:20:30+02:00", 1709626830000},
      {"2024-03-05 09:30:00-0530", 1709650800000},
      {"2024-03-05T10:20:30.05", 1709634030050},
      {"2024-03-05T10:20:30.123456", 1709634030123},
      {"2024-03-05T12:00 AM", 1709596800000},
      {"2024-03-05T12:00 PM", 1709640000000},
      {"2024-03-05T13:00 PM", std::nullopt},
      {"2024-03-05T00:30 AM", std::nullopt},
      {"2024-03-05T23:59:60", 1709683200000},
      {"2024-03-05T10:60", std::nullopt},
      {"2024-02-29T00:00", 1709164800000},
      {"2023-02-29T00:00", std::nullopt},
      {"2100-02-29T00:00", std::nullopt},
      {"2024-03-05", std::nullopt},
      {"2024-03-05t10:00", std::nullopt},
      {"2024-03-05T10:20:30:99", 1709634030000},
      {"2024-03-05T10", std::nullopt},
      {"9223372036854775807-01-01T00:00", INT64_MAX},
      // The sum saturates as a whole, so an offset cannot pull a clamped day count back below the limit.
      {"300000000-03-05T10:20:30+01:00", INT64_MAX},
      {"292278994-08-17T08:12:55.807+01:00", INT64_MAX},
      {"292278994-08-17T08:12:55.806+01:00", INT64_MAX - 1},
      {"292278994-08-17T07:12:55.808Z", INT64_MAX},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(parse_iso_like_datetime_ms(text), expected) << text;
    // The strict reading takes the same texts, except dates written with "/".
    const bool slashed = text.find('/') != std::string::npos;
    // For slashed dates the strict reading must decline, even where the loose one has a value.
    EXPECT_EQ(parse_iso_datetime_ms(text), slashed ? std::optional<std::int64_t>() : expected) << text;
  }
}

// The fixed-form shortcut either declines or gives exactly the general reading's value; `fixed` says which
// texts it must take, so a shortcut that declines everything fails too.
TEST(DateTimeText, fixed_form_shortcut_agrees_with_the_general_reading) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> expected;
    bool fixed;
  };
  // Fractions are cut at three digits, so .999999999 stays 999 ms and never carries into the next
  // second. An out-of-range offset is not split off as an offset: after a fraction the leftover is
  // dropped, as with ".12a", so ".5+25:00" still reads as 500 ms, whereas "30+14:60" spoils the
  // seconds and is refused.
  const Case cases[] = {
      {"2024-03-05T10:20:30Z", 1709634030000, true},
      {"2024-03-05T10:20:30.1Z", 1709634030100, true},
      {"2024-03-05T10:20:30.12Z", 1709634030120, true},
      {"2024-03-05T10:20:30.123Z", 1709634030123, true},
      {"2024-03-05T10:20:30.1239Z", 1709634030123, true},
      {"2024-03-05T10:20:30.12399Z", 1709634030123, true},
      {"2024-03-05T10:20:30.123999Z", 1709634030123, true},
      {"2024-03-05T10:20:30.1239999Z", 1709634030123, true},
      {"2024-03-05T10:20:30.12399999Z", 1709634030123, true},
      {"2024-03-05T10:20:30.999999999Z", 1709634030999, true},
      {"2024-03-05T10:20:30.5", 1709634030500, true},
      {"2024-03-05T10:20:30.123z", 1709634030123, true},
      {"2024-03-05T10:20:30-05:00", 1709652030000, true},
      {"2024-03-05T10:20:30+05:45", 1709613330000, true},
      {"2024-03-05 10:20:30.25-03:30", 1709646630250, true},
      {"2024-03-05T10:20:30+00:00", 1709634030000, true},
      {"2024-03-05T10:20:30-00:00", 1709634030000, true},
      {" \t2024-03-05T10:20:30Z\r\n", 1709634030000, true},
      {"2024-02-29T23:59:59.999Z", 1709251199999, true},
      {"2024-03-05T23:59:60Z", 1709683200000, true},
      {"1969-12-31T23:59:59.999", -1, true},
      {"0001-01-01T00:00:00Z", -62135596800000, true},
      {"9999-12-31T23:59:59.999Z", 253402300799999, true},
      // Invalid values: the shortcut declines and the general reading refuses.
      {"2023-02-29T00:00:00Z", std::nullopt, false},
      {"2100-02-29T00:00:00Z", std::nullopt, false},
      {"2024-13-01T00:00:00Z", std::nullopt, false},
      {"2024-00-10T00:00:00Z", std::nullopt, false},
      {"2024-04-31T00:00:00Z", std::nullopt, false},
      {"2024-01-01T24:00:00Z", std::nullopt, false},
      {"2024-01-01T10:60:00Z", std::nullopt, false},
      {"2024-01-01T10:20:61Z", std::nullopt, false},
      {"2024-03-05T10:20:30ZZ", std::nullopt, false},
      {"2024-03-05T10:20:30+14:60", std::nullopt, false},
      {"2024-03-05t10:20:30Z", std::nullopt, false},
      {"2024-03-05T10:2a:30Z", std::nullopt, false},
      // Other forms the general reading accepts: the shortcut leaves them to it.
      {"2024-01-01T10:20Z", 1704104400000, false},
      {"2024-03-05T10:20:30.Z", 1709634030000, false},
      {"2024-03-05T10:20:30.12a", 1709634030120, false},
      {"2024-03-05T10:20:30+0530", 1709614230000, false},
      {"2024-03-05T10:20:30.5+25:00", 1709634030500, false},
      {"2024-3-05T10:20:30Z", 1709634030000, false},
      {"+2024-03-05T10:20:30Z", 1709634030000, false},
      {"2024/03/05T10:20:30Z", 1709634030000, false},
      {"2024-03-05T10:20:30:99Z", 1709634030000, false},
      {"2024-03-05T10:20:30Z\xC2\xA0", 1709634030000, false},
      {"2024-03-05T10:20:30 PM", 1709677230000, false},
  };
  for (const auto& c : cases) {
    // The three checks below print values only; the trace adds the text they were run on to a
    // failure message.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_general_iso_like_datetime_ms(c.text), c.expected);
    // On a row marked false the shortcut must return nothing even if the text is valid, because
    // taking it would mean the shortcut accepts a form outside its own.
    EXPECT_EQ(parse_fixed_iso_datetime_ms(c.text), c.fixed ? c.expected : std::nullopt);
    EXPECT_EQ(parse_iso_like_datetime_ms(c.text), c.expected);
  }
}

// Every combination of calendar edge, clock, fraction length and offset in the fixed form is taken by the
// shortcut with the general reading's value.
TEST(DateTimeText, fixed_form_shortcut_takes_every_valid_combination) {
  // The dates sit on leap-year edges: 2000 is a leap century and 2100 is not, so its February ends
  // on the 28th. 0000-03-01 tests a day count far below zero.
  const char* dates[] = {"1970-01-01", "1999-12-31", "2000-02-29", "2024-02-29", "2100-02-28", "0000-03-01"};
  // The last clock rolls into the next day, which for 1999-12-31 also crosses the month and the
  // year.
  const char* clocks[] = {"00:00:00", "12:34:56", "23:59:59", "23:59:60"};
  // These cover every fraction length from none to nine digits, with leading zeros and with nines
  // that would carry if rounded.
  const char* fractions[] = {"",        ".0",       ".9",        ".09",        ".123",       ".1234",
                             ".98765",  ".000001",  ".9999999",  ".12345678", ".987654321"};
  const char* zones[] = {"", "Z", "+00:00", "-00:00", "+05:30", "-09:45", "+23:59", "-23:59"};
  int compared = 0;
  for (const char* date : dates) {
    for (const char* clock : clocks) {
      for (const char* fraction : fractions) {
        for (const char* zone : zones) {
          for (char sep : {'T', ' '}) {
            const std::string text = std::string(date) + sep + clock + fraction + zone;
            const auto general = parse_general_iso_like_datetime_ms(text);
            // Without this check, two empty results would compare equal below and a combination
            // that neither reading takes would pass.
            ASSERT_TRUE(general.has_value()) << text;
            ASSERT_EQ(parse_fixed_iso_datetime_ms(text), general) << text;
            ++compared;
          }
        }
      }
    }
  }
  // The product is 4224. It fails if a list above changes length without its factor here, so
  // adding an entry means updating this line too.
  EXPECT_EQ(compared, 6 * 4 * 11 * 8 * 2);
}

// The result pairs the text before the offset with the offset in signed minutes: -0530 is -(5 * 60
// + 30) = -330.
TEST(DateTimeText, finds_only_the_last_trailing_offset) {
  using Offset = std::optional<std::pair<std::string_view, std::int64_t>>;
  EXPECT_EQ(parse_trailing_utc_offset("10:00:00+01:00"), (Offset{{"10:00:00", 60}}));
  EXPECT_EQ(parse_trailing_utc_offset("10:00:00-0530"), (Offset{{"10:00:00", -330}}));
  // Respectively: no minutes, hours out of range, nothing before the offset, and a last sign that
  // starts no valid offset. In the last text the earlier "+01:00" is not used as a fallback.
  for (std::string_view none : {"10:00:00+01", "10:00:00+25:00", "-05:00", "10:00:00+01:00-1"}) {
    EXPECT_EQ(parse_trailing_utc_offset(none), std::nullopt) << none;
  }
  // The flag selects month-first order: the same text is 5 March when false and 3 May when true,
  // 59 days later. A two-digit year is refused in either case shown rather than placed in a
  // century.
  EXPECT_EQ(parse_slash_date_datetime_ms("05/03/2024 10:20", false), 1709634000000);
  EXPECT_EQ(parse_slash_date_datetime_ms("05/03/2024 10:20", true), 1714731600000);
  EXPECT_EQ(parse_slash_date_datetime_ms("05/03/24 10:20", false), std::nullopt);
}

// Callers get a message naming the field and quoting the text. The fraction, the suffix and the
// calendar value each have their own wording, so a slashed date with good digits and a good Z is
// reported as an invalid timestamp.
TEST(DateTimeText, reports_strict_utc_stamp_failures_in_order) {
  EXPECT_EQ(*parse_saillogger2_utc_timestamp("2024-03-05T10:20:30.123Z", "StartTime"), 1709634030123);
  const std::pair<std::string, std::string> failures[] = {
      {"2024-03-05T10:20:30Z", "SailLogger2 CSV StartTime must include exactly three millisecond digits: "
                               "2024-03-05T10:20:30Z"},
      {"2024-03-05T10:20:30.123z", "SailLogger2 CSV StartTime must be UTC ISO 8601 with milliseconds and a Z "
                                   "suffix: 2024-03-05T10:20:30.123z"},
      {"2024-13-05T10:20:30.123Z", "SailLogger2 CSV StartTime has an invalid UTC ISO 8601 timestamp: "
                                   "2024-13-05T10:20:30.123Z"},
      {"2024/03/05T10:20:30.123Z", "SailLogger2 CSV StartTime has an invalid UTC ISO 8601 timestamp: "
                                   "2024/03/05T10:20:30.123Z"},
  };
  for (const auto& [text, message] : failures) {
    auto result = parse_saillogger2_utc_timestamp(text, "StartTime");
    // The error is only read once the result is known to be a failure; this stops the test
    // otherwise.
    ASSERT_FALSE(result.ok()) << text;
    EXPECT_EQ(result.error(), message);
  }
}

TEST(TimestampCell, reads_each_format_and_rejects_implausible_times) {
  using F = CsvTimestampFormat;
  struct Case {
    std::string cell;
    F format;
    std::optional<std::int64_t> expected;
  };
  // Quotes around a cell are stripped, and a cell with nothing inside them gives no time. The two
  // slash formats read the same text as 1 February and 2 January, so the format must be settled
  // before the cell is read. Compact stamps need all eight date digits and six clock digits.
  const Case cases[] = {
      {"45000.5", F::numeric_auto, 1678881600000},
      {"2", F::numeric_auto, -2208988800000},
      {"1", F::numeric_auto, std::nullopt},
      {"73050", F::numeric_auto, 4102358400000},
      {"73051", F::numeric_auto, 73051000},
      {"1700000000", F::numeric_auto, 1700000000000},
      {"1700000000000", F::numeric_auto, 1700000000000},
      {"0", F::numeric_auto, std::nullopt},
      {" \"\" ", F::numeric_auto, std::nullopt},
      {"\"2024-03-05T10:20:30Z\"", F::iso_year_first, 1709634030000},
      {"2024-03-05", F::iso_year_first, std::nullopt},
      // Year-first dates with slashes are read too: no other form would read them.
      {"2024/03/05 10:20:30", F::iso_year_first, 1709634030000},
      {"2101-01-01T00:00:00Z", F::iso_year_first, std::nullopt},
      {"2100-12-31T23:59:59Z", F::iso_year_first, 4133980799000},
      {"31.12.2023 23:59:59", F::day_first_dotted, 1704067199000},
      {"31.12.23 23:59:59", F::day_first_dotted, std::nullopt},
      {"01/02/2024 10:00", F::day_first_slash, 1706781600000},
      {"01/02/2024 10:00", F::month_first_slash, 1704189600000},
      {"20240102 030405", F::compact_year_first, 1704164645000},
      {"20240102T030405.5", F::compact_year_first, 1704164645500},
      {"20240102T0304", F::compact_year_first, std::nullopt},
      {"2024010 030405", F::compact_year_first, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_timestamp_cell(c.cell, c.format), c.expected) << c.cell;
}

// The sum of days, clock and offset saturates once, however far out the year: an offset can bring a
// year past the millisecond range back inside it.
TEST(DateTimeText, composes_the_epoch_sum_as_one_saturating_sum) {
  // Clamping early would give wrong answers. In the first row the date alone is about 1.26e19 ms,
  // past the 64-bit limit, and the offset takes off 6e18 to leave 6.62e18. Clamping the date to
  // INT64_MAX first would leave about 3.22e18.
  const struct {
    std::int64_t year;
    std::int64_t offset_minutes;
    std::int64_t expected;
  } cases[] = {
      {400'000'001, 100'000'000'000'000, 6'622'718'664'403'200'000},
      {-400'000'001, -100'000'000'000'000, -6'622'842'998'755'200'000},
      {400'000'001, 0, INT64_MAX},
      {-400'000'001, 0, INT64_MIN},
      {INT64_MAX, INT64_MIN, INT64_MAX},
      {INT64_MIN, INT64_MAX, INT64_MIN},
  };
  for (const auto& c : cases) {
    // The offset is subtracted, so the INT64_MIN row needs care: its negation does not fit in 64
    // bits, and the sum still has to end at INT64_MAX.
    EXPECT_EQ(compose_epoch_ms(c.year, 1, 1, "0:0", c.offset_minutes), c.expected) << c.year << " " << c.offset_minutes;
  }
}

// These are the reverse of civil_date_from_days: 19782 and -719468 stand for the same dates there.
// 2000-03-01 is 11017 because 29 February 2000 takes day 11016.
TEST(Calendar, counts_days_from_the_epoch) {
  EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
  EXPECT_EQ(days_from_civil(1969, 12, 31), -1);
  EXPECT_EQ(days_from_civil(2000, 3, 1), 11017);
  EXPECT_EQ(days_from_civil(2024, 2, 29), 19782);
  EXPECT_EQ(days_from_civil(0, 3, 1), -719468);
  // Counts past the 64-bit range saturate instead of wrapping.
  EXPECT_EQ(days_from_civil(INT64_MAX, 12, 31), INT64_MAX);
  // The lower limit needs its own check, since year and day arithmetic near INT64_MIN can overflow
  // before the final count is formed.
  EXPECT_EQ(days_from_civil(INT64_MIN, 1, 1), INT64_MIN);
  // Both limits are inclusive: 1900-01-01 00:00 up to the last millisecond of 2100. One
  // millisecond outside either end gives no value, which matches the cells refused above for 1899
  // and 2101.
  EXPECT_EQ(plausible_epoch_ms(-2208988800000), -2208988800000);
  EXPECT_EQ(plausible_epoch_ms(4133980799999), 4133980799999);
  EXPECT_EQ(plausible_epoch_ms(-2208988800001), std::nullopt);
  EXPECT_EQ(plausible_epoch_ms(4133980800000), std::nullopt);
}

}  // namespace
}  // namespace bw::core
