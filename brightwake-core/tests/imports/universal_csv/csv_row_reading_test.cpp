// The run-at-a-time row reading against a plain character-by-character reading of the same rules,
// and re-reading rows from where the index says they begin.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "brightwake/core/imports/universal_csv/csv_field.h"
#include "brightwake/core/imports/universal_csv/csv_text.h"
#include "brightwake/foundation/text.h"
#include "csv_test_support.h"

namespace bw::core {
namespace {

using test::kCsvLimitMessage;

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Every character handled on its own, the limits checked before each one.
Result<std::vector<CsvRow>> plain_reading(std::string_view text, std::string_view delimiter) {
  std::vector<CsvRow> rows;
  CsvRow row;
  std::string field;
  bool in_quotes = false;
  const auto finish_cell = [&] {
    row.emplace_back(trim(field));
    field.clear();
  };
  const auto finish_row = [&] {
    finish_cell();
    for (const std::string& cell : row) {
      if (!cell.empty()) {
        rows.push_back(row);
        break;
      }
    }
    row.clear();
    in_quotes = false;
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (!is_continuation_byte(c) &&
        (field.size() > kCsvMaxFieldBytes || row.size() > kCsvMaxRowCells || rows.size() > kCsvMaxRows)) {
      return fail(kCsvLimitMessage);
    }
    if (c == '"') {
      if (in_quotes) {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          field.push_back('"');
          i += 2;
          continue;
        }
        in_quotes = false;
      } else if (trim(field).empty()) {
        in_quotes = true;
      } else {
        field.push_back('"');
      }
      ++i;
      continue;
    }
    if (!in_quotes && !delimiter.empty() && text.substr(i).starts_with(delimiter)) {
      finish_cell();
      i += delimiter.size();
      continue;
    }
    if (!in_quotes && (c == '\n' || c == '\r')) {
      finish_row();
      i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    field.push_back(c);
    ++i;
  }
  if (in_quotes) return fail("CSV contains an unclosed quoted field.");
  finish_row();
  return rows;
}

std::string outcome(const Result<std::vector<CsvRow>>& r) {
  if (!r.ok()) return "error: " + r.error();
  std::string out;
  for (const CsvRow& row : r.value()) {
    out += "[";
    for (const std::string& cell : row) out += "<" + cell + ">";
    out += "]";
  }
  return out;
}

TEST(CsvRowReading, matches_the_plain_reading_on_random_texts) {
  const std::vector<std::string> pieces = {"a", "1,5", " ", ",", ";", "|", "\t", "\"", "\"\"", "\r", "\n", "\r\n",
                                           "\xC2\xA0", "\xC3\xA9", "\xC2\xA7", "x y"};
  const std::vector<std::string> delimiters = {",", ";", "\t", "|", "", "\xC2\xA7", "\n", "\r", "\""};
  std::mt19937 random(20261217);
  for (int n = 0; n < 20000; ++n) {
    std::string text;
    const int length = static_cast<int>(random() % 30);
    // Every other text has no quotes, which the index reads line by line.
    const bool quotes = n % 2 == 0;
    for (int k = 0; k < length; ++k) {
      const std::string& piece = pieces[random() % pieces.size()];
      if (quotes || piece.find('"') == std::string::npos) text += piece;
    }
    const std::string& delimiter = delimiters[random() % delimiters.size()];
    const auto fast = tokenize_csv(text, delimiter);
    ASSERT_EQ(outcome(fast), outcome(plain_reading(text, delimiter))) << "text [" << text << "] delimiter [" << delimiter << "]";
    if (!fast.ok()) continue;
    // Every row reads again, alone, from where the index says it begins.
    const auto index = index_universal_csv_rows(text, delimiter);
    ASSERT_TRUE(index.ok());
    ASSERT_EQ(index->size(), fast->size());
    for (std::size_t r = 0; r < index->size(); ++r) EXPECT_EQ(index->row(r), (*fast)[r]) << text;
    std::vector<CsvRow> visited;
    index->visit(0, [&](std::span<const std::string_view> cells, std::size_t) {
      visited.emplace_back(cells.begin(), cells.end());
      return true;
    });
    EXPECT_EQ(visited, *fast) << text;
  }
}

TEST(CsvRowReading, applies_the_limits_before_each_character_at_their_edges) {
  const std::string at_limit(kCsvMaxFieldBytes, 'a');
  const std::string above(kCsvMaxFieldBytes + 1, 'a');
  std::string cells129;
  for (int i = 0; i < 129; ++i) cells129 += "x,";
  const std::string cases[] = {
      at_limit + "\xC3\xA9",          // the last character begins while the field is at the limit
      above + "\xC3\xA9",             // ... above it
      at_limit + "\xC3\xA9" "b",       // a later character sees the field above the limit
      above + "\n",                   // the line end after an oversized field
      "\"" + above + "\"",            // an oversized quoted field closed at the end of the text
      "\"" + above + "\",x",          // ... followed by a delimiter
      "  \"" + at_limit + "\"",       // white space before the quote counts toward the field
      cells129,                       // the 129th delimiter is the last character
      cells129 + "\n",                // ... followed by a line end
      "\"" + above,                   // unclosed, but a character after the limit comes first
  };
  for (const std::string& text : cases) {
    EXPECT_EQ(outcome(tokenize_csv(text, ",")), outcome(plain_reading(text, ","))) << text.size();
  }
}

// The detection reads every delimiter in one pass over the lines of a text without quotes: its rows
// are the tokenizer's rows for the chosen delimiter, and the first delimiter whose reading fails
// decides the failure.
TEST(CsvRowReading, detection_agrees_with_the_tokenizer_for_every_delimiter) {
  std::string wide;
  for (int i = 0; i < 130; ++i) wide += "7;";
  const std::vector<std::string> pieces = {"a", "1,5", "2.5", " ", ",", ";", "|", "\t", "\r", "\n", "\r\n", "\n\n",
                                           "\xC2\xA0", "x y", ",,", "\"q\"", wide};
  const std::string delimiters = ",;\t|";
  std::mt19937 random(1712);
  for (int n = 0; n < 20000; ++n) {
    std::string text;
    const int length = static_cast<int>(random() % 40);
    // Most texts have no quotes; the wide piece is rare.
    const bool quotes = n % 4 == 0;
    for (int k = 0; k < length; ++k) {
      const std::string& piece = pieces[random() % pieces.size()];
      if ((quotes || piece.find('"') == std::string::npos) && (piece != wide || random() % 8 == 0)) text += piece;
    }
    std::optional<std::string> first_failure;
    for (const char d : delimiters) {
      const auto rows = tokenize_csv(text, std::string_view(&d, 1));
      if (!rows.ok()) {
        first_failure = rows.error();
        break;
      }
    }
    const auto table = detect_csv_table(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (first_failure) {
      ASSERT_FALSE(table.ok()) << text;
      ASSERT_EQ(table.error(), *first_failure) << text;
      continue;
    }
    if (!table.ok()) continue;  // no table in the text
    const auto rows = tokenize_csv(text, std::string_view(&table->delimiter, 1));
    ASSERT_TRUE(rows.ok());
    ASSERT_EQ(table->rows, *rows) << text;
  }
}

// Rows read with their numbers: the same cells as the tokenizer, each read as `read_csv_number` reads it
// (bit for bit), or left unread where asked, whatever the delimiter (one a decimal could run over too).
TEST(CsvRowReading, numbered_rows_read_each_cell_as_the_number_reader_does) {
  const std::vector<std::string> pieces = {"12.5", "7", "-3", "+.5", "5.", ".", "-", "1,5", "1e3", " 7 ", "nan", "abc",
                                           "1234567890123456", "123456789012345", "0.000000000000001", "2024-01-01T00:00:00Z",
                                           "\xC2\xA0" "12", ",", ";", "\t", "|", "5", ".5.", "\r", "\n", "\r\n", "\"3,5\""};
  const std::vector<std::string> delimiters = {",", ";", "\t", "|", "", "5", ".", "-", "+", "\xC2\xA7"};
  std::mt19937 random(91);
  for (int n = 0; n < 20000; ++n) {
    std::string text;
    // Some texts run long enough to be read in blocks.
    const int length = static_cast<int>(random() % (n % 5 == 0 ? 200 : 30));
    const bool quotes = n % 3 == 0;
    for (int k = 0; k < length; ++k) {
      const std::string& piece = pieces[random() % pieces.size()];
      if (quotes || piece.find('"') == std::string::npos) text += piece;
    }
    const std::string& delimiter = delimiters[random() % delimiters.size()];
    const auto rows = tokenize_csv(text, delimiter);
    if (!rows.ok()) continue;
    const auto index = index_universal_csv_rows(text, delimiter);
    ASSERT_TRUE(index.ok());
    std::vector<std::uint8_t> unread(random() % 6);
    for (auto& flag : unread) flag = random() % 2;
    std::size_t r = 0;
    index->visit_numbered(0, unread, [&](const CsvNumberedCells& row) {
      EXPECT_LT(r, rows->size());
      if (r >= rows->size()) return false;
      const CsvRow& expected = (*rows)[r++];
      EXPECT_EQ(CsvRow(row.cells.begin(), row.cells.end()), expected) << text;
      for (std::size_t c = 0; c < expected.size() && c < row.cells.size(); ++c) {
        double number = 0;
        const bool reads = (c >= unread.size() || unread[c] == 0) && read_csv_number(expected[c], number);
        EXPECT_EQ(row.readsAsNumber[c] != 0, reads) << "[" << expected[c] << "] in [" << text << "]";
        EXPECT_EQ(std::signbit(row.numbers[c]), std::signbit(reads ? number : 0)) << expected[c];
        EXPECT_EQ(row.numbers[c], reads ? number : 0) << expected[c];
      }
      return true;
    });
    EXPECT_EQ(r, rows->size()) << text;
  }
}

}  // namespace
}  // namespace bw::core
