// Date-time texts and timestamp cell formats of the importers.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "brightwake/core/imports/datetime_text.h"

namespace bw::core {
namespace {

TEST(DateTimeText, reads_iso_like_texts_with_offsets_and_twelve_hour_clocks) {
  // A text without an offset is read as UTC, and an offset is subtracted: 10:20:30+02:00 is
  // 08:20:30 UTC. Fractions are cut to milliseconds, so ".05" is 50 and ".123456" is 123. With AM
  // or PM the hours 0 and 13 are refused, and 12 AM is midnight. Second 60 rolls over to the next
  // day, while minute 60 is refused. A year too large for the result gives INT64_MAX instead of
  // overflowing.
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
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_iso_like_datetime_ms(text), expected) << text;
}

TEST(DateTimeText, finds_only_the_last_trailing_offset) {
  using Offset = std::optional<std::pair<std::string_view, std::int64_t>>;
  // Returns the text before the offset and the offset in signed minutes: -0530 is -(5 * 60 + 30) =
  // -330.
  EXPECT_EQ(parse_trailing_utc_offset("10:00:00+01:00"), (Offset{{"10:00:00", 60}}));
  EXPECT_EQ(parse_trailing_utc_offset("10:00:00-0530"), (Offset{{"10:00:00", -330}}));
  // The minutes are required, hour 25 is out of range, and some text must come before the sign. In
  // the last text the final "-1" is no offset, and the search does not go back to the valid
  // "+01:00" before it.
  for (std::string_view none : {"10:00:00+01", "10:00:00+25:00", "-05:00", "10:00:00+01:00-1"}) {
    EXPECT_EQ(parse_trailing_utc_offset(none), std::nullopt) << none;
  }
  // The flag selects month-first order: the same text is 5 March with false and 3 May with true. A
  // two-digit year is refused.
  EXPECT_EQ(parse_slash_date_datetime_ms("05/03/2024 10:20", false), 1709634000000);
  EXPECT_EQ(parse_slash_date_datetime_ms("05/03/2024 10:20", true), 1714731600000);
  EXPECT_EQ(parse_slash_date_datetime_ms("05/03/24 10:20", false), std::nullopt);
}

TEST(DateTimeText, reports_strict_utc_stamp_failures_in_order) {
  EXPECT_EQ(*parse_saillogger2_utc_timestamp("2024-03-05T10:20:30.123Z", "StartTime"), 1709634030123);
  // Each text breaks one rule: missing milliseconds, a lower-case suffix, and month 13 in an
  // otherwise well-formed stamp. The message names the field and repeats the cell.
  const std::pair<std::string, std::string> failures[] = {
      {"2024-03-05T10:20:30Z", "SailLogger2 CSV StartTime must include exactly three millisecond digits: "
                               "2024-03-05T10:20:30Z"},
      {"2024-03-05T10:20:30.123z", "SailLogger2 CSV StartTime must be UTC ISO 8601 with milliseconds and a Z "
                                   "suffix: 2024-03-05T10:20:30.123z"},
      {"2024-13-05T10:20:30.123Z", "SailLogger2 CSV StartTime has an invalid UTC ISO 8601 timestamp: "
                                   "2024-13-05T10:20:30.123Z"},
  };
  for (const auto& [text, message] : failures) {
    auto result = parse_saillogger2_utc_timestamp(text, "StartTime");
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
  // Small plain numbers are spreadsheet day counts in which 25569 is 1970-01-01: 45000.5 gives
  // 19431.5 days, or 1678881600000 ms. Day counts end at 73050; 73051 is read as epoch seconds,
  // and much larger values as milliseconds. The slash pair reads one cell as 1 February or 2
  // January by format. Compact cells need all eight date digits and the seconds.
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
  for (const auto& c : cases) EXPECT_EQ(parse_csv_timestamp_cell(c.cell, c.format), c.expected) << c.cell;
}

TEST(Calendar, counts_days_from_the_epoch) {
  EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
  EXPECT_EQ(days_from_civil(1969, 12, 31), -1);
  // 1 March 2000 follows a leap day that a plain hundred-year rule would miss.
  EXPECT_EQ(days_from_civil(2000, 3, 1), 11017);
  EXPECT_EQ(days_from_civil(2024, 2, 29), 19782);
  // Dates long before the epoch must count correctly too, down to year 0.
  EXPECT_EQ(days_from_civil(0, 3, 1), -719468);
  // Both limits are inclusive: the first millisecond of 1900 and the last of 2100 are returned
  // unchanged, and one millisecond beyond either gives no value.
  EXPECT_EQ(plausible_epoch_ms(-2208988800000), -2208988800000);
  EXPECT_EQ(plausible_epoch_ms(4133980799999), 4133980799999);
  EXPECT_EQ(plausible_epoch_ms(-2208988800001), std::nullopt);
  EXPECT_EQ(plausible_epoch_ms(4133980800000), std::nullopt);
}

}  // namespace
}  // namespace bw::core
