// Header cleaning, line splitting and number cells of the tabular readers.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "brightwake/core/imports/csv/csv_header.h"
#include "brightwake/core/text/line_split.h"

namespace bw::core {
namespace {

// Runs of characters other than ASCII letters and digits become a single underscore, and
// underscores at either end are dropped. An underscore already in the header is kept beside the
// one made from its neighbour, so "a_ b" gives "a__b". Letters outside ASCII count as separators,
// which is why "ÄBC" loses its first letter.
TEST(CsvHeader, cleans_headers_into_value_keys) {
  const std::pair<std::string, std::string> cases[] = {
      {"  Speed (kn) ", "speed_kn"}, {"SOG [kts]", "sog_kts"},   {"Wind Speed (m/s)", "wind_speed_m_s"},
      {"Heading (°T)", "heading_t"}, {"Time/Date", "time_date"}, {"__x__", "x"},
      {"a_ b", "a__b"},              {"ÄBC", "bc"},              {"###", ""},
      {"   ", ""},                   {"speed_kn", "speed_kn"},
  };
  // An empty key is a valid outcome: "###" and a blank header leave nothing after cleaning.
  for (const auto& [input, expected] : cases) EXPECT_EQ(clean_csv_header(input), expected) << input;
}

// The unit is cut off only at the end of a header and only when a name remains. An empty optional
// means the header is not in metres per second, or is nothing but the unit.
TEST(CsvHeader, strips_metres_per_second_units_and_joins_date_cells) {
  EXPECT_EQ(strip_metres_per_second_suffix("Boat Speed (m/s)"), "Boat Speed");
  EXPECT_EQ(strip_metres_per_second_suffix("TWS [M/S]"), "TWS");
  // Neither brackets nor a space are needed before the unit.
  EXPECT_EQ(strip_metres_per_second_suffix("AWSm/s"), "AWS");
  EXPECT_EQ(strip_metres_per_second_suffix("(m/s)"), std::nullopt);
  EXPECT_EQ(strip_metres_per_second_suffix("Speed (kn)"), std::nullopt);
  EXPECT_EQ(join_date_time_cells("2024-05-01", "12:00:00"), "2024-05-01T12:00:00");
  // A dotted date is joined by a space instead of the ISO "T", and the time cell is trimmed first.
  EXPECT_EQ(join_date_time_cells("01.05.2024", " 12:00:00 "), "01.05.2024 12:00:00");
  // A blank date empties the whole result, even though a time is present.
  EXPECT_EQ(join_date_time_cells("  ", "12:00"), "");
  std::string out;
  const std::vector<std::string> cells = {"plain", "a,b", "say \"hi\"", ""};
  append_csv_row(out, cells);
  // Only cells holding a comma or a quote are quoted, with inner quotes doubled. The empty last
  // cell shows as the comma just before the feed.
  EXPECT_EQ(out, "plain,\"a,b\",\"say \"\"hi\"\"\",\n");
}

// A quote switches quoting on or off wherever it stands, so ab"c,d"e is one cell, abc,de. Trimming
// follows the removal of quotes, so blanks inside quotes are lost too. An unclosed quote runs to
// the end of the line, and an empty line is one empty cell, not none.
TEST(LineSplit, splits_quoted_cells_and_trims_after_unquoting) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"", {""}},
      {"a,", {"a", ""}},
      {" a , b ", {"a", "b"}},
      {"\"x,y\",z", {"x,y", "z"}},
      {"ab\"c,d\"e", {"abc,de"}},
      {"\"a\"\"b\"", {"a\"b"}},
      {"\"  a  \"", {"a"}},
      {"\"abc", {"abc"}},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(split_csv_line(line), expected) << line;
  EXPECT_EQ(split_delimited_line("a;b;\"c;d\"", U';'), (std::vector<std::string>{"a", "b", "c;d"}));
}

// The view form gives the copying form's cells wherever a line has no quote, and declines otherwise.
TEST(LineSplit, views_of_unquoted_lines_equal_the_copied_cells) {
  // The vector is reused for each line, so the split has to replace its contents; cells left over
  // from the line before would fail the comparison. The views point into the text that was split
  // and are read while it is still alive.
  std::vector<std::string_view> views;
  // The commas of the two lines starting "0123456789abcde" stand at index 15 and 16, the last
  // character of a 16-character step and the first one after it.
  for (const std::string line :
       {"", ",", "a,", ",a", " a , b ", "a,,b", "\t1.5 ,-2,  ", "x", "0123456789abcde,", "0123456789abcdef,",
        "0123456789abcdef,g", ",,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,", "0,45292.0000011574,1,6.01,48,45.0000010,49, 9.0000020 ",
        "no delimiter in a line longer than sixteen characters", " 1 ,\t2\t, 3 , 4 , 5 , 6 , 7 , 8 , 9 , 10 , 11 ,\u00a012\u00a0"}) {
    ASSERT_TRUE(split_unquoted_line_views(line, ',', views)) << line;
    EXPECT_EQ(std::vector<std::string>(views.begin(), views.end()), split_csv_line(line)) << line;
  }
  ASSERT_TRUE(split_unquoted_line_views("a;b ;;", ';', views));
  EXPECT_EQ(std::vector<std::string>(views.begin(), views.end()), split_delimited_line("a;b ;;", U';'));
  EXPECT_FALSE(split_unquoted_line_views("a,\"b,c\"", ',', views));
  // A quote anywhere, before, inside or after a 16-character step of the scan.
  for (std::size_t at : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 40u}) {
    // These 42 characters make two whole steps and a tail of ten: 15 and 16, like 31 and 32, lie
    // on both sides of a step's edge, and 40 is in the tail. The line is built anew each time so
    // that it holds one quote only.
    std::string line = "0,45292.0000011574,1,6.01,48,45.0000010,49";
    line[at] = '"';
    EXPECT_FALSE(split_unquoted_line_views(line, ',', views)) << at;
  }
}

// "a;b;c,d" has three cells by semicolon, two by comma and one by tab. "a,b;c" has two by comma
// and two by semicolon, so the later candidate is taken. With no delimiter in the line each
// candidate gives one cell and the last one wins, so the order of the candidates is part of the
// result.
TEST(LineSplit, chooses_delimiter_by_cell_count_later_wins_ties) {
  const char32_t candidates[] = {U',', U';', U'\t'};
  EXPECT_EQ(choose_line_delimiter("a;b;c,d", candidates), U';');
  EXPECT_EQ(choose_line_delimiter("a,b;c", candidates), U';');
  EXPECT_EQ(choose_line_delimiter("abc", candidates), U'\t');
}

// A carriage return is dropped only directly before a feed; elsewhere it stays in the line. A feed
// ends a line and does not open another, so "a\n" is one line, while a second feed adds an empty
// one. Empty text has no lines at all.
TEST(LineSplit, cuts_lines_at_feeds_dropping_carriage_returns) {
  EXPECT_EQ(split_text_lines("a\r\nb\nc"), (std::vector<std::string_view>{"a", "b", "c"}));
  EXPECT_EQ(split_text_lines("a\n"), (std::vector<std::string_view>{"a"}));
  EXPECT_EQ(split_text_lines("a\rb\n\n"), (std::vector<std::string_view>{"a\rb", ""}));
  EXPECT_TRUE(split_text_lines("").empty());
  EXPECT_EQ(count_text_lines(""), 0u);
  std::string_view none;
  EXPECT_FALSE(TextLineCursor("").next(none));
  // Feeds, carriage returns and a last line without a feed around the 16-character steps of the scan.
  for (std::size_t size : {15u, 16u, 17u, 31u, 32u, 33u, 47u}) {
    for (std::size_t feed = 0; feed < size; ++feed) {
      for (const bool carriage_return : {false, true}) {
        std::string text(size, 'x');
        text[feed] = '\n';
        // At feed 0 there is no character before it, and the unsigned index would wrap around.
        if (carriage_return && feed > 0) text[feed - 1] = '\r';
        // Texts of 16 and 32 characters end in a feed, the odd sizes in a last line without one.
        // For an odd size with the feed at the last index, this overwrites it, so the text has no
        // feed and a carriage return before it must stay in the line.
        text.back() = size % 2 == 0 ? '\n' : 'y';
        std::vector<std::string_view> expected;
        const std::string_view view(text);
        std::size_t start = 0;
        for (std::size_t at = view.find('\n'); at != std::string_view::npos; at = view.find('\n', start)) {
          // The test at > start keeps an empty line from looking at the character before its own
          // start, which belongs to the previous line or lies before the text.
          const std::size_t end = at > start && view[at - 1] == '\r' ? at - 1 : at;
          expected.push_back(view.substr(start, end - start));
          start = at + 1;
        }
        // Text after the last feed is a line of its own, but nothing is added when the text ends
        // in a feed.
        if (start < view.size()) expected.push_back(view.substr(start));
        EXPECT_EQ(split_text_lines(view), expected) << size << " " << feed << " " << carriage_return;
        // The cursor gives the same lines one at a time, and they are counted alike.
        std::vector<std::string_view> walked;
        TextLineCursor cursor(view);
        for (std::string_view line; cursor.next(line);) walked.push_back(line);
        EXPECT_EQ(walked, expected) << size << " " << feed << " " << carriage_return;
        EXPECT_EQ(count_text_lines(view), expected.size()) << size << " " << feed << " " << carriage_return;
      }
    }
  }
}

// Out of a double's range one way or the other, where an exponent's sign does not tell which.
const std::string kTinyWithoutExponent = "0." + std::string(400, '0') + "1";
// The value is 1e400 times 1e-5, or 1e395: far above the largest double, near 1.8e308, in spite of
// the negative exponent.
const std::string kHugeWithSmallExponent = "1" + std::string(400, '0') + "e-5";

// Surrounding blanks and quotes are removed before reading. A value too small for a double is
// still finite and reads as zero, while one too large gives none.
TEST(NumberCell, reads_only_finite_decimal_numbers) {
  const std::pair<std::string, std::optional<double>> cases[] = {
      {"1e-400", 0.0},    {kTinyWithoutExponent, 0.0}, {kHugeWithSmallExponent, std::nullopt}, {"+-1", std::nullopt},
      {"\"12.5\"", 12.5}, {" 12.5 ", 12.5}, {".5", 0.5},  {"5.", 5.0},          {"+3", 3.0},
      {"1e3", 1000.0},    {"1,5", std::nullopt}, {"12 kn", std::nullopt}, {"0x10", std::nullopt},
      {"", std::nullopt}, {"\"\"", std::nullopt}, {"NaN", std::nullopt}, {"inf", std::nullopt},
      {"1e400", std::nullopt}, {"1e", std::nullopt}, {".", std::nullopt}, {"--1", std::nullopt},
  };
  for (const auto& [cell, expected] : cases) EXPECT_EQ(parse_finite_number_cell(cell), expected) << cell;
  auto negative_zero = parse_finite_number_cell("-0");
  ASSERT_TRUE(negative_zero);
  // -0.0 compares equal to 0.0, so the sign has to be checked by itself.
  EXPECT_TRUE(std::signbit(*negative_zero));
}

// Unlike the cell reader, this one accepts the words for infinity and NaN, turns a value that is
// too large into infinity, and refuses surrounding blanks.
TEST(DecimalNumber, reads_numbers_words_and_refuses_other_text) {
  const double inf = HUGE_VAL;
  // "0.001e-322" is 1e-325, less than half the smallest double of about 4.9e-324, so it rounds to
  // zero.
  const std::pair<std::string, std::optional<double>> cases[] = {
      {"1.5", 1.5},         {".5", 0.5},           {"-.5", -0.5},         {"5.", 5.0},
      {"+7", 7.0},          {"-0", -0.0},          {"1e3", 1000.0},       {"2.5E-1", 0.25},
      {"1e400", inf},       {"-1e400", -inf},      {"1e-400", 0.0},       {"inf", inf},
      {"-Infinity", -inf},  {"+INF", inf},         {"infx", std::nullopt}, {"1e", std::nullopt},
      {"e3", std::nullopt}, {".", std::nullopt},   {"", std::nullopt},    {"+", std::nullopt},
      {"0x10", std::nullopt}, {"1.2.3", std::nullopt}, {"nan(1)", std::nullopt}, {"12345678901234567890", 12345678901234567890.0},
      {"45292.0000011574", 45292.0000011574},
      // Around the short form read inline (at most 15 digits, no exponent) and the full reading.
      {"123456789012345", 123456789012345.0}, {"9.99999999999999", 9.99999999999999},
      {"1234567890.123456", 1234567890.123456}, {"0.000000000000001", 1e-15},
      {"+.5", 0.5},         {"-.", std::nullopt},  {"-", std::nullopt},   {"1 ", std::nullopt},
      {"1a", std::nullopt}, {"1.5e", std::nullopt}, {"12:30", std::nullopt},
      // One sign only; a value too small reads as zero of its sign, too large as infinity.
      {"+-5", std::nullopt}, {"-+5", std::nullopt}, {"++5", std::nullopt}, {"--5", std::nullopt},
      {"-1e-400", -0.0},    {"1e-310", 1e-310},    {kTinyWithoutExponent, 0.0}, {"-" + kTinyWithoutExponent, -0.0},
      {kHugeWithSmallExponent, inf}, {"-" + kHugeWithSmallExponent, -inf},
      {" 1", std::nullopt}, {"1,5", std::nullopt}, {"4.9e-324", 4.9e-324}, {"0.001e-322", 0.0},
  };
  for (const auto& [text, expected] : cases) {
    const std::optional<double> got = parse_decimal_number(text);
    // Both must agree on having a value before either is dereferenced below.
    ASSERT_EQ(got.has_value(), expected.has_value()) << text;
    if (!got) continue;
    EXPECT_EQ(*got, *expected) << text;
    EXPECT_EQ(std::signbit(*got), std::signbit(*expected)) << text;
  }
  // NaN is unequal to itself, so these words cannot go through the table's equality check.
  for (std::string_view word : {"nan", "NaN", "-nan", "+NAN"}) {
    ASSERT_TRUE(parse_decimal_number(word)) << word;
    EXPECT_TRUE(std::isnan(*parse_decimal_number(word))) << word;
  }
}

// The negative range reaches one further than the positive: 9223372036854775808 is read with a
// minus and refused without one.
TEST(DecimalNumber, reads_integers_with_one_sign_at_most) {
  const std::pair<std::string_view, std::optional<std::int64_t>> wide[] = {
      {"12", 12},
      {"+12", 12},
      {"-12", -12},
      {"-0", 0},
      {"0042", 42},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"+-12", std::nullopt},
      {"-+12", std::nullopt},
      {"++12", std::nullopt},
      {"--12", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"", std::nullopt},
      {" 12", std::nullopt},
      {"12 ", std::nullopt},
      {"1.0", std::nullopt},
      {"1e2", std::nullopt},
      {"1,2", std::nullopt},
  };
  for (const auto& [text, expected] : wide) EXPECT_EQ(parse_signed_decimal_integer<std::int64_t>(text), expected) << text;
  // The limits follow the requested type: the same digits fit 32 bits with a minus but not with a
  // plus.
  EXPECT_EQ(parse_signed_decimal_integer<std::int32_t>("-2147483648"), INT32_MIN);
  EXPECT_EQ(parse_signed_decimal_integer<std::int32_t>("+2147483648"), std::nullopt);
}

// The one-pass reading of the usual form, [-]digits[.digits] with at most 15 digits, gives from_chars'
// double bit for bit; it reads no other text (another sign, an exponent, more digits are the general
// reading's).
TEST(DecimalNumber, plain_decimals_read_to_the_double_of_from_chars) {
  // Fifty of these 56 characters are digits, so random texts are often real numbers; the rest
  // supply points, signs, exponents and blanks.
  const std::string alphabet = "01234567890123456789012345678901234567890123456789..-+e ";
  // The seed is fixed and mt19937's sequence is set by the standard. Taking remainders instead of
  // a library distribution keeps the texts the same on every platform.
  std::mt19937 random(29);
  for (int n = 0; n < 200000; ++n) {
    std::string text;
    // Lengths run from 0 to 18. Fifteen digits with a minus and a point need 17, so texts on both
    // sides of the digit limit can turn up.
    const int length = static_cast<int>(random() % 19);
    for (int k = 0; k < length; ++k) text.push_back(alphabet[random() % alphabet.size()]);
    std::size_t digits = 0, points = 0, others = 0;
    for (std::size_t k = 0; k < text.size(); ++k) {
      const char c = text[k];
      if (c >= '0' && c <= '9') ++digits;
      else if (c == '.') ++points;
      else if (!(c == '-' && k == 0)) ++others;
    }
    // Leading zeros count towards the 15 digits. "-.5" qualifies with one digit and one point;
    // "-." has no digit, and in "1-2" the minus is not first and counts among the others.
    const bool usual = digits >= 1 && digits <= 15 && points <= 1 && others == 0;
    const std::optional<double> plain = parse_plain_decimal(text);
    // This checks refusals as well as readings: a text outside the form has to give none, even if
    // it is a valid number.
    ASSERT_EQ(plain.has_value(), usual) << text;
    if (!plain) continue;
    double expected = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), expected);
    // from_chars stops at the first character it cannot use, so the end pointer shows that the
    // whole text was read. It takes no leading plus, and no text with one gets this far.
    ASSERT_TRUE(r.ec == std::errc() && r.ptr == text.data() + text.size()) << text;
    ASSERT_EQ(std::signbit(*plain), std::signbit(expected)) << text;
    ASSERT_EQ(*plain, expected) << text;
  }
}

}  // namespace
}  // namespace bw::core
