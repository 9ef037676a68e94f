// Decoding and tokenizing of arbitrary CSV tables.
#include "brightwake/core/imports/universal_csv/csv_text.h"
#include "csv_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bw::core {
namespace {

using test::kCsvLimitMessage;
using test::csv_bytes;

// The "ok:" prefix keeps a decoded text apart from an error message, so an empty text decoded well
// gives "ok:" and can't be mistaken for a failure.
std::string decoded(std::string_view bytes) {
  const auto r = decode_csv_text(csv_bytes(bytes));
  return r.ok() ? "ok:" + *r : r.error();
}

// Marks are handled differently by encoding. Two UTF-8 marks at the start are both dropped while
// one after the comma stays, but after a UTF-16 mark a second one is kept as a character. The
// surrogate pair D83D DE00 gives 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, written as four UTF-8
// bytes. A low surrogate alone, or a high one followed by "a" or by the end, is refused.
TEST(CsvText, decodes_utf8_and_marked_utf16) {
  using namespace std::string_literals;
  // UTF-16 cases that hold zero bytes need the "s" suffix, since a plain literal would end at the
  // first zero. Literals are split after a hex escape where the next letter, such as "a" or "b",
  // would otherwise be read as another hex digit.
  struct Case {
    std::string bytes;
    std::string result;
  } cases[] = {
      {"", "ok:"},
      {"\xEF\xBB\xBF", "ok:"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF" "a,\xEF\xBB\xBF" "b", "ok:a,\xEF\xBB\xBF" "b"},
      {"t\xC3\xA9", "ok:t\xC3\xA9"},
      {"a\xFF" "b", "Convert this file to UTF-8 or UTF-16."},
      {"\xFF\xFE" "a\0,\0\xAC\x20"s, "ok:a,\xE2\x82\xAC"},
      {"\xFE\xFF\0a\0,\xD8\x3D\xDE\x00"s, "ok:a,\xF0\x9F\x98\x80"},
      {"\xFF\xFE\xFF\xFE"s, "ok:\xEF\xBB\xBF"},
      {"\xFF\xFE" "a\0b"s, "Incomplete UTF-16 text."},
      {"\xFF\xFE\x00\xDC"s, "Invalid UTF-16 text."},
      {"\xFE\xFF\xD8\x3D\0a"s, "Invalid UTF-16 text."},
      {"\xFE\xFF\xD8\x3D"s, "Invalid UTF-16 text."},
  };
  for (const auto& c : cases) EXPECT_EQ(decoded(c.bytes), c.result) << c.result;
}

// A row is dropped when all its cells are empty after trimming, so ",,\n,x,\n" leaves only the row
// with "x". A quote opens a quoted part only while the cell holds nothing but white space; in ab"c
// it is an ordinary character. Text after a closing quote joins the cell, so "a""b"tail reads as
// a"btail.
TEST(CsvText, tokenizes_quotes_line_ends_and_blank_lines) {
  using Rows = std::vector<CsvRow>;
  struct Case {
    std::string text;
    std::string delimiter;
    Rows rows;
  } cases[] = {
      {"a,b\r\nc,d", ",", {{"a", "b"}, {"c", "d"}}},
      {"a,b\nc,d\n", ",", {{"a", "b"}, {"c", "d"}}},
      {"a,b\rc,d\r", ",", {{"a", "b"}, {"c", "d"}}},
      {"a,b\n\n\r\n  \nc,d", ",", {{"a", "b"}, {"c", "d"}}},
      {",,\n,x,\n", ",", {{"", "x", ""}}},
      {"  \"q, r\"  ,z", ",", {{"q, r", "z"}}},
      {"ab\"c,d", ",", {{"ab\"c", "d"}}},
      {"\"a\"\"b\"tail,d", ",", {{"a\"btail", "d"}}},
      {"\"line\nbreak\",x\n", ",", {{"line\nbreak", "x"}}},
      {"a,\"end\"", ",", {{"a", "end"}}},
      {"1,5;2,5", ";", {{"1,5", "2,5"}}},
      {"a\tb", "\t", {{"a", "b"}}},
      {"a\xC2\xA7" "b", "\xC2\xA7", {{"a", "b"}}},
      {"", ",", {}},
  };
  for (const auto& c : cases) {
    const auto r = tokenize_csv(c.text, c.delimiter);
    // Asserted first, because the rows can be taken only from a successful result.
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
    EXPECT_EQ(*r, c.rows) << c.text;
  }
}

TEST(CsvText, refuses_unclosed_quotes_and_oversized_tables) {
  const auto unclosed = tokenize_csv("a,\"b\nc", ",");
  ASSERT_FALSE(unclosed.ok());
  EXPECT_EQ(unclosed.error(), "CSV contains an unclosed quoted field.");

  // 129 cells need 128 commas. The row still passes because the cell limit is tested before each
  // character, when at most 128 cells are finished. One more ",x" finishes the 129th cell, and the
  // check before the last "x" fails.
  std::string line129;
  for (int i = 0; i < 129; ++i) line129 += (i ? ",x" : "x");
  const auto ok129 = tokenize_csv(line129 + "\n", ",");
  ASSERT_TRUE(ok129.ok());
  EXPECT_EQ(ok129->front().size(), 129u);
  const auto too_wide = tokenize_csv(line129 + ",x\n", ",");
  ASSERT_FALSE(too_wide.ok());
  EXPECT_EQ(too_wide.error(), kCsvLimitMessage);

  // One byte above the limit is accepted when the text ends there, as no further character
  // triggers the check. The comma added below does trigger it.
  const std::string long_field(kCsvMaxFieldBytes + 1, 'a');
  EXPECT_TRUE(tokenize_csv(long_field, ",").ok());
  const auto too_long = tokenize_csv(long_field + ",", ",");
  ASSERT_FALSE(too_long.ok());
  EXPECT_EQ(too_long.error(), kCsvLimitMessage);
}

}  // namespace
}  // namespace bw::core

namespace bw::core {
namespace {

// Folds the outcome into one line, so that a case can state the start row, delimiter, header flag
// and row count, or the error, as a single text.
std::string detected(std::string_view bytes) {
  const auto r = detect_csv_table(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  if (!r.ok()) return r.error();
  return std::string("start ") + std::to_string(r->startRow) + " delimiter " + r->delimiter + (r->hasHeader ? " header" : " data") +
         " rows " + std::to_string(r->rows.size());
}

// The row count covers the whole text: the preamble case starts at row 3 yet reports 3 + 50 = 53
// rows. In the semicolon case "1,5;2,5" splits into three cells at commas and two at semicolons,
// and the comma is expected. Tokenizing and decoding errors come through as they are, not as a
// missing table.
TEST(CsvTable, finds_the_delimiter_first_row_and_header) {
  std::string preamble = "a,b\nc,d\ne,f\n";
  for (int i = 0; i < 50; ++i) preamble += "1,2,3,4,5,6,7\n";
  std::string semicolons;
  for (int i = 0; i < 5; ++i) semicolons += "1,5;2,5\n";
  struct Case {
    std::string bytes;
    std::string result;
  } cases[] = {
      {"", "No rectangular sailing CSV table found."},
      {"\xEF\xBB\xBF", "No rectangular sailing CSV table found."},
      {"just one cell\n", "No rectangular sailing CSV table found."},
      {preamble, "start 3 delimiter , data rows 53"},
      {semicolons, "start 0 delimiter , data rows 5"},
      {"1;2\n3;4\n", "start 0 delimiter ; data rows 2"},
      {"time,lat,lon\n2024-05-01T10:00:00Z,55.1,12.3\n", "start 0 delimiter , header rows 2"},
      {"2024-05-01T10:00:00Z,55.1,12.3\n2024-05-01T10:00:01Z,55.1,12.3\n", "start 0 delimiter , data rows 2"},
      {"12 30 N|POINT (12.3 55.1)|x\n1|2|3\n", "start 0 delimiter | data rows 2"},
      // Dates count as values only with "-" between their parts.
      {"2025/06/21 10:00:00;2025/06/21 10:00:01;abc\nx;y;z\n", "start 0 delimiter ; header rows 2"},
      {"2025-06-21 10:00:00;2025-06-21 10:00:01;abc\nx;y;z\n", "start 0 delimiter ; data rows 2"},
      {"a\tb\n\"open\tc\n", "CSV contains an unclosed quoted field."},
      {"a,b\n\xFF", "Convert this file to UTF-8 or UTF-16."},
  };
  for (const auto& c : cases) EXPECT_EQ(detected(c.bytes), c.result) << c.bytes.substr(0, 40);
}

TEST(CsvTable, refuses_input_above_the_inspection_limit_before_decoding) {
  // Invalid UTF-8 throughout: only the size check can answer.
  const std::string big(kCsvMaxInspectionBytes + 1, '\xFF');
  EXPECT_EQ(detected(big), "CSV exceeds the 128 MB inspection limit.");
  // At exactly the limit the decoder's message comes back, which shows that the size check let the
  // input through.
  std::string at_limit(kCsvMaxInspectionBytes, '\xFF');
  EXPECT_EQ(detected(at_limit), "Convert this file to UTF-8 or UTF-16.");
}

}  // namespace
}  // namespace bw::core
