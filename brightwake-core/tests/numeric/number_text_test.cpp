// Display number texts and duration labels.
#include "brightwake/core/numeric/number_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

namespace bw::core {
namespace {

// A true half goes away from zero: 0.125 is exact in binary and gives 0.13, and -2.5 gives -3.
// Decimal literals that only look like halves follow their stored value.
TEST(NumberText, fixed_decimals_round_the_exact_binary_value) {
  struct Case {
    double value;
    // Decimals asked for. The row with 12 gets eight of them, so a large request is cut down.
    std::uint64_t digits;
    // Drops the minus sign of a value that rounds to zero: -0.0001 becomes 0.00 instead of -0.00.
    // The trailing zeros stay.
    bool strip;
    const char* text;
  } cases[] = {
      {1.005, 2, false, "1.00"},  // its binary value lies below the half
      {0.125, 2, false, "0.13"},
      {2.5, 0, false, "3"},
      {-2.5, 0, false, "-3"},
      {-0.0001, 2, false, "-0.00"},
      {-0.0001, 2, true, "0.00"},
      {-0.0, 2, false, "0.00"},
      {0.000123, 12, false, "0.00012300"},
      {std::numeric_limits<double>::quiet_NaN(), 2, false, "-"},
      {std::numeric_limits<double>::infinity(), 2, false, "-"},
      {1e21, 2, false, "1e+21"},
      {-1.5e22, 0, false, "-1.5e+22"},
      {999.996, 2, false, "1000.00"},
      {9.5, 0, false, "10"},
      {123456789012345678901.0, 0, false, "123456789012345683968"},
      {0.05, 1, false, "0.1"},  // 0.05 lies just above the half
  };
  // Values from 1e21 up switch to an exponent, smaller ones print every digit of the stored
  // double, and non-finite ones become a dash.
  for (const auto& c : cases) EXPECT_EQ(format_numeric_presentation(c.value, c.digits, c.strip), c.text) << c.value;
}

// Unlike the presentation format, this one keeps the sign of -0, names infinities and NaN, and
// writes 1e21 out in full.
TEST(NumberText, plain_numbers_are_shortest_without_exponent) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {{5.0, "5"},        {-0.5, "-0.5"},  {0.0000001, "0.0000001"}, {12.0, "12"}, {0.1, "0.1"},
               {-3.25, "-3.25"},  {-0.0, "-0"},    {1e21, "1000000000000000000000"}, {0.2, "0.2"},
               {std::numeric_limits<double>::infinity(), "inf"}, {-std::numeric_limits<double>::infinity(), "-inf"},
               {std::numeric_limits<double>::quiet_NaN(), "NaN"},
               // Whole values past 2^53: the shortest digits and zeros, not the exact binary value.
               {1e23, "100000000000000000000000"}, {-1.5e22, "-15000000000000000000000"},
               {9007199254740993.0, "9007199254740992"}, {123456.789, "123456.789"}, {1.5e-7, "0.00000015"}};
  for (const auto& c : cases) EXPECT_EQ(format_plain_number(c.value), c.text) << c.value;
  // The text must read back as the very same double, even at the smallest subnormal and the
  // largest finite value.
  EXPECT_EQ(std::strtod(format_plain_number(5e-324).c_str(), nullptr), 5e-324);
  EXPECT_EQ(std::strtod(format_plain_number(1.7976931348623157e308).c_str(), nullptr), 1.7976931348623157e308);
  // An exponent of 308 needs 309 digits: 17 significant ones and 292 zeros.
  EXPECT_EQ(format_plain_number(1.7976931348623157e308), "17976931348623157" + std::string(292, '0'));
  EXPECT_EQ(format_plain_number(5e-324), "0." + std::string(323, '0') + "5");
}

TEST(NumberText, signed_integers_have_a_minus_sign_and_no_grouping) {
  // The minimum has no positive counterpart in 64 bits, so its digits cannot come from simply
  // negating it.
  EXPECT_EQ(format_signed_integer(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(format_signed_integer(1234567), "1234567");
  EXPECT_EQ(format_signed_integer(0), "0");
}

TEST(NumberText, duration_labels) {
  struct ClockCase {
    std::uint64_t seconds;
    const char* text;
  } clock[] = {{0, "0:00"}, {75, "1:15"}, {3599, "59:59"}, {3600, "1:00:00"}, {3725, "1:02:05"}};
  // The hour field appears from 3600 seconds on, and then the minutes get two digits: 3725 is 1 h,
  // 2 min, 5 s, or 1:02:05.
  for (const auto& c : clock) EXPECT_EQ(format_duration_clock_label(c.seconds), c.text);
  struct SecondsCase {
    double ms;
    const char* text;
  } seconds[] = {{30000, "30s"}, {0, "0s"}, {1500, "1.5s"}, {250, "0.25s"}, {1234.5, "1.234s"}, {-1500, "-1.5s"}};
  // Milliseconds become seconds with at most three decimals, without trailing zeros: 250 gives
  // 0.25s.
  for (const auto& c : seconds) EXPECT_EQ(format_duration_seconds_label(c.ms), c.text);
}

}  // namespace
}  // namespace bw::core
