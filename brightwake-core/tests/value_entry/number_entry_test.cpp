// Typed number texts and the clock and duration texts of value entry.
#include "brightwake/core/value_entry/clock_text.h"
#include "brightwake/core/value_entry/number_entry.h"

#include <gtest/gtest.h>

#include <string>

namespace bw::core {
namespace {

// The wording equals kUnknownNumber in entry_messages.h, so the two have to change together.
constexpr const char* kUnknown = "Enter a number such as 12.5; remove unknown characters.";

// Surrounding blanks are trimmed, including the tab and the no-break space (C2 A0). Point and
// comma both separate decimals, digits may be missing on one side of the separator, and the
// Unicode minus sign counts as a hyphen.
TEST(NumberEntry, reads_sign_digits_and_one_separator) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {{"14.", 14.0},   {"1,5", 1.5},     {".5", 0.5}, {" +7 ", 7.0}, {"\xE2\x88\x92" "2", -2.0},
               {"-0,25", -0.25}, {"\t12\xC2\xA0", 12.0}, {"0.1", 0.1}, {"007", 7.0}};
  for (const auto& c : cases) {
    const auto r = parse_number_text(c.text);
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
    EXPECT_EQ(*r, c.value) << c.text;
  }
}

// Blank text has its own message, apart from unreadable text. A second separator, a second sign,
// an inner space or an exponent makes the text unknown. 400 nines are well formed but exceed the
// largest double, about 1.8e308.
TEST(NumberEntry, refuses_with_the_user_messages) {
  struct Case {
    std::string text;
    const char* message;
  } cases[] = {{"", "Enter a value."},        {" \t ", "Enter a value."},  {"1.000,5", kUnknown}, {"1 000", kUnknown},
               {"1e5", kUnknown},             {"12x34", kUnknown},         {"-", kUnknown},       {"+-5", kUnknown},
               {".", kUnknown},               {"--5", kUnknown},           {"\xE2\x88\x92", kUnknown},
               {"-+5", kUnknown},             {"++5", kUnknown},           {"+\xE2\x88\x92" "5", kUnknown},
               {std::string(400, '9'), "Enter a finite number."}};
  for (const auto& c : cases) {
    const auto r = parse_number_text(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.message) << c.text;
  }
}

// The value is 1e-401, below the smallest positive double of about 4.9e-324. Underflow yields
// zero, while overflow is refused.
TEST(NumberEntry, tiny_values_round_toward_zero_instead_of_failing) {
  const auto r = parse_number_text("0." + std::string(400, '0') + "1");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, 0.0);
}

// Hours do not wrap at a day, so 90000 seconds read 25:00:00, and negative input becomes zero. The
// fraction keeps all digits needed to restore the double.
TEST(ClockText, writes_hours_minutes_seconds_with_the_exact_fraction) {
  struct Case {
    double seconds;
    const char* text;
  } cases[] = {{45296.25, "12:34:56.25"}, {3600, "01:00:00"}, {0, "00:00:00"},    {90000, "25:00:00"},
               {360000, "100:00:00"},      {-5, "00:00:00"},   {0.30000000000000004, "00:00:00.30000000000000004"}};
  for (const auto& c : cases) EXPECT_EQ(format_clock_text(c.seconds), c.text) << c.seconds;
}

// Minutes, hours and days appear as the span reaches them: 90061.5 is 86400 + 3600 + 60 + 1.5,
// hence "1d 01:01:01.5". Negative zero keeps its minus.
TEST(DurationText, grows_fields_with_the_span_and_marks_negatives_with_the_minus_sign) {
  struct Case {
    double seconds;
    const char* text;
  } cases[] = {{5.5, "05.5"},          {0, "00"},
               {65, "01:05"},          {3725, "01:02:05"},
               {90061.5, "1d 01:01:01.5"}, {-65, "\xE2\x88\x92" "01:05"},
               {86400, "1d 00:00:00"}, {-0.0, "\xE2\x88\x92" "00"},
               {86399, "23:59:59"},    {3599.25, "59:59.25"}};
  for (const auto& c : cases) EXPECT_EQ(format_duration_text(c.seconds), c.text) << c.seconds;
}

}  // namespace
}  // namespace bw::core
