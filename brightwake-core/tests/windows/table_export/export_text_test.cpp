// Export texts: CSV fields that a spreadsheet keeps as text, and HTML escapes.
#include "brightwake/core/windows/table_export/export_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bw::core {
namespace {

// A leading =, @, +, -, tab or carriage return gets an apostrophe unless the field reads as a
// complete number, so -1e5 passes but -1e, with no exponent digits, is guarded. A lone - also
// passes, while a lone + does not. Quoting comes after the guard, which puts the apostrophe inside
// the quotes.
TEST(ExportText, csv_fields_never_run_as_formulas_and_quote_separators) {
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {"=1+1", "'=1+1"},
      {"@SUM(A1:A9)", "'@SUM(A1:A9)"},
      {"+cmd", "'+cmd"},
      {"-2+3", "'-2+3"},
      {"\tTeam", "'\tTeam"},
      {"\rTeam", "\"'\rTeam\""},
      {"=A1,B1", "\"'=A1,B1\""},
      {"+", "'+"},
      {"-3.2", "-3.2"},
      {"+3", "+3"},
      {"-.5", "-.5"},
      {"-1e5", "-1e5"},
      {"1.5e-7", "1.5e-7"},
      {"-", "-"},
      {"-1e", "'-1e"},
      {"7.1/6.8", "7.1/6.8"},
      {"Team, one", "\"Team, one\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(csv_quote_field(c.text), c.expected) << c.text;
  const std::vector<std::string> line = {"Value", "=1+1", "", "a,b"};
  EXPECT_EQ(csv_line(line), "Value,'=1+1,,\"a,b\"");
}

TEST(ExportText, html_escapes_markup_and_quotes_but_not_apostrophes) {
  EXPECT_EQ(escape_html(R"(<a href="x">Tom & Jerry's</a>)"),
            "&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry's&lt;/a&gt;");
  // Existing entities are not recognised, so text that is already escaped gets escaped a second
  // time.
  EXPECT_EQ(escape_html("&amp;"), "&amp;amp;");
}

}  // namespace
}  // namespace bw::core
