// The time formats of universal CSV mappings and the recording anchor fill.
#include "brightwake/core/imports/universal_csv/csv_time.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brightwake/core/numeric/datetime_text.h"
#include "brightwake/json/reader.h"
#include "brightwake/json/writer.h"

namespace bw::core {
namespace {

// Dereferences the result at once, so the argument must be a text the parser accepts.
std::int64_t utc(const char* iso) { return *parse_iso_like_datetime_ms(iso); }

// Runs one mapping, given as JSON text, on one row. The anchor stands for a recording time
// supplied from outside the mapping.
std::optional<std::int64_t> read(const std::string& field_mapping, std::vector<std::string> row,
                                 std::optional<std::int64_t> anchor = std::nullopt) {
  auto v = json::parse(field_mapping);
  EXPECT_TRUE(v.ok()) << field_mapping;
  return parse_csv_time_field(*v, row, anchor);
}

// Builds a mapping that reads column 0 alone: "unix-s" gives {"columns":[0],"format":"unix-s"}.
std::string one(const char* format) { return std::string(R"({"columns":[0],"format":")") + format + "\"}"; }

// The accepted range runs from the start of 1900 to the end of 2100: -2208988800 s is its first
// second and 4133980799 s its last, and one second beyond either is refused. Microseconds and
// nanoseconds round to the nearest millisecond, so 500 us past midnight gives 1 ms and 499 us
// gives 0. Excel's 1900 count has a day 60, 29 February 1900, which did not exist; it is refused
// with or without a fraction, and 61 is 1 March.
TEST(CsvTime, converts_counts_serials_and_calendar_texts) {
  const std::int64_t may1 = utc("2024-05-01T00:00:00Z");
  struct Case {
    std::string field_mapping;
    // A column index past the end of the row gives no time, as with column 3 in a row of one cell.
    std::vector<std::string> row;
    // Clock-only formats take just the day from the anchor: 235959 with an anchor at 00:00:05 is
    // 23:59:59 that day. Elapsed formats add to the exact instant. An "anchorMs" in the mapping
    // wins over this value, as the case with an anchor of 0 shows.
    std::optional<std::int64_t> anchor;
    // No value means that the cell must be refused. For GPS, week 2300 begins 16100 days after
    // 1980-01-06, on 2024-02-04; taking off 18 leap seconds gives 23:59:42 the day before, unless
    // the mapping sets its own offset.
    std::optional<std::int64_t> ms;
  } cases[] = {
      {one("unix-ms"), {"0"}, std::nullopt, std::nullopt},
      {one("unix-s"), {"1"}, std::nullopt, 1000},
      {one("unix-s"), {"-2208988800"}, std::nullopt, utc("1900-01-01T00:00:00Z")},
      {one("unix-s"), {"-2208988801"}, std::nullopt, std::nullopt},
      {one("unix-s"), {"4133980799"}, std::nullopt, utc("2100-12-31T23:59:59Z")},
      {one("unix-s"), {"4133980800"}, std::nullopt, std::nullopt},
      {one("unix-us"), {"1714521600000500"}, std::nullopt, may1 + 1},
      {one("unix-us"), {"1714521600000499"}, std::nullopt, may1},
      {one("unix-us"), {"1714521600000400.5"}, std::nullopt, may1},
      {one("unix-ns"), {"1714521600000500000"}, std::nullopt, may1 + 1},
      {one("excel-1900"), {"1"}, std::nullopt, utc("1900-01-01T00:00:00Z")},
      {one("excel-1900"), {"59"}, std::nullopt, utc("1900-02-28T00:00:00Z")},
      {one("excel-1900"), {"60"}, std::nullopt, std::nullopt},
      {one("excel-1900"), {"60.5"}, std::nullopt, std::nullopt},
      {one("excel-1900"), {"61"}, std::nullopt, utc("1900-03-01T00:00:00Z")},
      {one("excel-1904"), {"0"}, std::nullopt, utc("1904-01-01T00:00:00Z")},
      {one("mjd"), {"60431"}, std::nullopt, may1},
      {one("julian"), {"2460431.5"}, std::nullopt, may1},
      {one("iso"), {"2024-05-01T10:00:00Z"}, std::nullopt, utc("2024-05-01T10:00:00Z")},
      {one("day-first"), {"01/05/2024 10:00"}, std::nullopt, utc("2024-05-01T10:00:00Z")},
      {one("day-first"), {"01.05.2024 10:00"}, std::nullopt, utc("2024-05-01T10:00:00Z")},
      {one("month-first"), {"05/01/2024 10:00"}, std::nullopt, utc("2024-05-01T10:00:00Z")},
      {R"({"columns":[0],"format":"custom","unitMillis":1000})", {"5"}, std::nullopt, std::nullopt},
      {R"({"columns":[0],"format":"custom","unitMillis":1000,"epochMs":1714521600000})", {"5"}, std::nullopt, may1 + 5000},
      {one("elapsed-s"), {"90"}, utc("2024-05-01T10:00:00Z"), utc("2024-05-01T10:01:30Z")},
      {one("elapsed-s"), {"90"}, std::nullopt, std::nullopt},
      {one("hhmmss"), {"235959"}, may1 + 5000, utc("2024-05-01T23:59:59Z")},
      {one("hhmmss"), {"240000"}, may1, std::nullopt},
      {one("hhmmss"), {"126000"}, may1, std::nullopt},
      {one("hhmmss"), {"123060"}, may1, std::nullopt},
      {one("hhmmss"), {"123045.5"}, may1, utc("2024-05-01T12:30:45.500Z")},
      {one("hhmmss"), {"123045"}, std::nullopt, std::nullopt},
      {R"({"columns":[0],"format":"hhmmss","anchorMs":1714521600000})", {"000001"}, 0, may1 + 1000},
      {one("time-only"), {"07:30:00"}, may1 + 999, utc("2024-05-01T07:30:00Z")},
      {R"({"columns":[0,1,2],"format":"components"})", {"2024", "5", "1"}, std::nullopt, may1},
      {R"({"columns":[0,1,2,3],"format":"components"})", {"2024", "5", "1", "7"}, std::nullopt, utc("2024-05-01T07:00:00Z")},
      {R"({"columns":[0,1,2],"format":"components"})", {"2024", "05.0", "1"}, std::nullopt, std::nullopt},
      {R"({"columns":[0,1],"format":"gps-week-seconds"})", {"2300", "0"}, std::nullopt, utc("2024-02-03T23:59:42Z")},
      {R"({"columns":[0,1],"format":"gps-week-seconds","gpsUtcOffsetSeconds":0})", {"2300", "0"}, std::nullopt, utc("2024-02-04T00:00:00Z")},
      {R"({"columns":[0,1],"format":"gps-week-seconds"})", {"1023", "0"}, std::nullopt, std::nullopt},
      {R"({"columns":[0,1],"format":"gps-week-seconds"})", {"2300", "604800"}, std::nullopt, std::nullopt},
      {R"({"columns":[0,1],"format":"gps-week-seconds"})", {"2300.5", "0"}, std::nullopt, std::nullopt},
      {one("stardate"), {"1"}, std::nullopt, std::nullopt},
      {R"({"columns":[3],"format":"unix-s"})", {"1"}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.field_mapping, c.row, c.anchor), c.ms) << c.field_mapping << " " << c.row.front();
}

// Each leap second reaches the GPS clock as many seconds after its UTC instant as leap seconds
// are then in force: the 18th (2017-01-01) at 1483228800000 + 18000 ms.
TEST(CsvTime, leap_seconds_take_effect_on_the_gps_clock) {
  // Each pair takes the last millisecond before a step and the step itself. The first leap second,
  // at 362793600000, takes effect 1000 ms later because one is then in force.
  EXPECT_EQ(gps_utc_leap_seconds(1483228800000.0 + 18000 - 1), 17);
  EXPECT_EQ(gps_utc_leap_seconds(1483228800000.0 + 18000), 18);
  EXPECT_EQ(gps_utc_leap_seconds(362793600000.0 + 999), 0);
  EXPECT_EQ(gps_utc_leap_seconds(362793600000.0 + 1000), 1);
}

// Clock-only formats are given midnight of the source's UTC day, 1714521600000, while elapsed-ms
// gets the full source time, 55,200,000 ms later (15:20). A whole-number anchor already present is
// kept, even 5, but 5.5 is replaced. Formats that need no anchor and a null timestamp stay as they
// were. The expected texts list keys in sorted order, wherever the anchor stood in the input.
TEST(CsvTime, fills_a_missing_anchor_from_the_source_time) {
  const std::int64_t source = utc("2024-05-01T15:20:00Z");
  struct Case {
    const char* mapping;
    const char* filled;
  } cases[] = {
      {R"({"timestamp":{"columns":[0],"format":"time-only"}})",
       R"({"timestamp":{"anchorMs":1714521600000,"columns":[0],"format":"time-only"}})"},
      {R"({"timestamp":{"columns":[0],"format":"hhmmss","anchorMs":5}})",
       R"({"timestamp":{"anchorMs":5,"columns":[0],"format":"hhmmss"}})"},
      {R"({"timestamp":{"columns":[0],"format":"hhmmss","anchorMs":5.5}})",
       R"({"timestamp":{"anchorMs":1714521600000,"columns":[0],"format":"hhmmss"}})"},
      {R"({"timestamp":{"columns":[0],"format":"elapsed-ms"}})",
       R"({"timestamp":{"anchorMs":1714576800000,"columns":[0],"format":"elapsed-ms"}})"},
      {R"({"timestamp":{"columns":[0],"format":"unix-s"}})", R"({"timestamp":{"columns":[0],"format":"unix-s"}})"},
      {R"({"timestamp":null})", R"({"timestamp":null})"},
  };
  for (const auto& c : cases) {
    auto mapping = json::parse(c.mapping);
    ASSERT_TRUE(mapping.ok());
    fill_csv_time_anchor(*mapping, source);
    EXPECT_EQ(json::to_compact(*mapping), c.filled);
  }
  // With no source time there is nothing to derive an anchor from, so the key must stay absent
  // rather than become null.
  auto untouched = json::parse(R"({"timestamp":{"columns":[0],"format":"time-only"}})");
  fill_csv_time_anchor(*untouched, std::nullopt);
  EXPECT_EQ(untouched->find("timestamp")->find("anchorMs"), nullptr);
}

}  // namespace
}  // namespace bw::core
