// Civil time: dates of day numbers at the ends of the 64-bit range, day numbers, decimal years and texts.
#include "brightwake/core/numeric/civil_time.h"
#include "brightwake/core/numeric/numbers.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

namespace bw::core {
namespace {

// The two extreme rows need year arithmetic wider than 32 bits and intermediate steps that do not
// overflow when the day count is shifted. Day 59 is 31 + 28 days after the epoch, hence 1 March.
TEST(CivilTime, dates_of_day_numbers_over_the_whole_range) {
  struct Case {
    std::int64_t days;
    CivilDate date;
  } cases[] = {
      {0, {1970, 1, 1}},        {-1, {1969, 12, 31}},     {59, {1970, 3, 1}},
      {11016, {2000, 2, 29}},   {-719468, {0, 3, 1}},     {19782, {2024, 2, 29}},
      {INT64_MAX, {25252734927768524, 7, 27}}, {INT64_MIN, {-25252734927764585, 6, 7}},
  };
  for (const auto& c : cases) EXPECT_EQ(civil_date_from_days(c.days), c.date) << c.days;
}

TEST(CivilTime, day_numbers_and_decimal_years) {
  EXPECT_EQ(utc_day_number(0), 0);
  // Day numbers round down, not toward zero: one millisecond before the epoch already belongs to
  // day -1.
  EXPECT_EQ(utc_day_number(-1), -1);
  EXPECT_EQ(utc_day_number(kNan), 0);
  EXPECT_EQ(utc_day_number(1e300), INT64_MAX);
  EXPECT_EQ(utc_day_number(-1e300), INT64_MIN);
  // January to June of a common year hold 181 days, so 1 July starts at 181/365 of the year.
  EXPECT_NEAR(*decimal_year_from_timestamp(1751328000000.0), 2025 + 181.0 / 365, 1e-12);  // 2025-07-01
  EXPECT_EQ(*decimal_year_from_timestamp(1735689600000.0), 2025.0);
  // 9e15 is finite and would fit 64 bits, yet it is refused too. Here out-of-range times give no
  // value, where utc_day_number clamps them.
  for (double absurd : {kNan, 1e300, -1e300, 9e15, std::numeric_limits<double>::infinity()}) {
    EXPECT_FALSE(decimal_year_from_timestamp(absurd).has_value()) << absurd;
  }
}

// One cursor over times that cross years forwards and back (a leap year, before 1970, a refused
// time between) gives each time's decimal year to the bit.
TEST(CivilTime, decimal_years_in_sequence_equal_each_time_alone) {
  constexpr double kDay = 86400000.0;
  const double new_year_2025 = 1735689600000.0;
  const double times[] = {new_year_2025 - 100,      new_year_2025,          new_year_2025 + 0.5 * kDay,
                          new_year_2025 - 0.5 * kDay, new_year_2025 - 200 * kDay, kNan,
                          new_year_2025 + 100,      -1.0,                   0.0,
                          -366 * kDay,              1e300,                  13574563200000.0,  // 2400-03-01
                          13574563200000.0 - 1,     new_year_2025 + 181 * kDay};
  // The cursor lives outside the loop because it carries its kept year from one time to the next.
  // That carried state is what is under test, so a fresh cursor per time would prove nothing.
  DecimalYearCursor cursor;
  for (const double ms : times) {
    const std::optional<double> alone = decimal_year_from_timestamp(ms);
    const std::optional<double> in_turn = cursor(ms);
    ASSERT_EQ(in_turn.has_value(), alone.has_value()) << ms;
    if (alone) {
      // Comparing bit patterns rules out even a last-digit difference between the kept-year path
      // and the full calculation.
      EXPECT_EQ(std::bit_cast<std::uint64_t>(*in_turn), std::bit_cast<std::uint64_t>(*alone)) << ms;
    }
  }
  // Filled together, from any first time (the kept year's or not), every time gives the same.
  for (std::size_t first = 0; first < std::size(times); ++first) {
    // Each pass starts at a later time, so the first year the cursor meets varies.
    std::vector<double> ms(times + first, std::end(times));
    // The steps are 50 minutes: k = 0 to 19 fall in 2024, k = 20 is exactly the new year, and the
    // rest fall in 2025.
    for (int k = 0; k < 40; ++k) ms.push_back(new_year_2025 + (k - 20) * 3e6);  // across a new year
    std::vector<double> filled(ms.size(), 0.0);
    DecimalYearCursor{}.fill(ms, filled);
    for (std::size_t i = 0; i < ms.size(); ++i) {
      const std::optional<double> alone = decimal_year_from_timestamp(ms[i]);
      // A refused time has no optional to be empty here, so fill must write NaN in its slot, with
      // the same bits as kNan.
      ASSERT_EQ(std::bit_cast<std::uint64_t>(filled[i]), std::bit_cast<std::uint64_t>(alone.value_or(kNan)))
          << first << " " << i;
    }
  }
  // 2024 has 366 days, and half a day before its end 365.5 of them have passed. The next check
  // does the same one millisecond before 1970, in a year of 365 days.
  EXPECT_EQ(*DecimalYearCursor{}(new_year_2025 - 0.5 * kDay), 2024 + 365.5 / 366);
  EXPECT_EQ(*DecimalYearCursor{}(-1.0), 1969 + (365 - 1 / kDay) / 365);
}

// Fractions of a millisecond round down, so -0.5 shows as 23:59:59.999 of the day before. NaN
// reads as the epoch. Years are padded to four digits, with a minus sign before year 0 and a fifth
// digit from 10000 on.
TEST(CivilTime, utc_texts) {
  struct Case {
    double ms;
    const char* date;
    const char* stamp;
  } cases[] = {
      {0, "1970-01-01", "1970-01-01 00:00:00.000 UTC"},
      {1709634030123.0, "2024-03-05", "2024-03-05 10:20:30.123 UTC"},
      {-0.5, "1969-12-31", "1969-12-31 23:59:59.999 UTC"},
      {kNan, "1970-01-01", "1970-01-01 00:00:00.000 UTC"},
      {-62167219200000.0, "0000-01-01", "0000-01-01 00:00:00.000 UTC"},
      {-62167219200001.0, "-0001-12-31", "-0001-12-31 23:59:59.999 UTC"},
      {253402300800000.0, "10000-01-01", "10000-01-01 00:00:00.000 UTC"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utc_date_label(c.ms), c.date) << c.ms;
    EXPECT_EQ(format_utc_timestamp_text(c.ms), c.stamp) << c.ms;
  }
  EXPECT_FALSE(format_utc_timestamp_text(1e300).empty());  // clamped, never overflows
}

}  // namespace
}  // namespace bw::core
