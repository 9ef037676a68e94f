// Source and layout fingerprints, the binding of a mapping to a file, blank mappings and preview points.
#include "brightwake/core/imports/universal_csv/csv_binding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brightwake/core/imports/universal_csv/csv_text.h"
#include "brightwake/json/reader.h"
#include "brightwake/json/writer.h"
#include "csv_test_support.h"

namespace bw::core {
namespace {

using test::csv_bytes;

// Runs detection first and fingerprints what it found, so the tests below compare layouts as
// detected, not as declared by hand. EXPECT is used because ASSERT returns without a value and
// cannot stand in a function that returns a string.
std::string layout_of(std::string_view csv) {
  const auto table = detect_csv_table(csv_bytes(csv));
  EXPECT_TRUE(table.ok()) << csv;
  return csv_layout_fingerprint(table->delimiter, table->startRow, table->hasHeader, table->rows);
}

constexpr std::string_view kFile = "time,lat,lon\n2024-05-01T10:00:00Z,55.1,12.3\n";

// The source fingerprint covers the raw bytes, so a leading byte order mark alone changes it. The
// layout fingerprint ignores the data rows, but changes with the delimiter and with the header's
// letter case.
TEST(CsvBinding, fingerprints_follow_bytes_and_layout) {
  EXPECT_EQ(csv_source_fingerprint(csv_bytes("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_NE(csv_source_fingerprint(csv_bytes(kFile)),
            csv_source_fingerprint(csv_bytes(std::string("\xEF\xBB\xBF") + std::string(kFile))));
  EXPECT_EQ(layout_of(kFile), layout_of("time,lat,lon\n2020-01-01T00:00:00Z,1,2\n"));
  EXPECT_NE(layout_of(kFile), layout_of("Time,lat,lon\n2024-05-01T10:00:00Z,55.1,12.3\n"));
  EXPECT_NE(layout_of(kFile), layout_of("time;lat;lon\n2024-05-01T10:00:00Z;55.1;12.3\n"));

  const std::vector<std::vector<std::string>> rows = {{"x"}, {"y"}, {"1", "2", "3"}, {"time", "a\"b\\c\td\x01", "\xC3\xA9'"}};
  // Without a header the key holds only the number of cells: row 2 has three, written as three
  // empty strings.
  EXPECT_EQ(csv_layout_key(',', 2, false, rows), R"(,:2:false:["", "", ""])");
  // With a header the cells of the start row are written out. Quotes, backslashes, tabs and
  // control characters are escaped, while the accented letter and the apostrophe stay as they are.
  // The delimiter in front is not escaped, even when it is a tab.
  EXPECT_EQ(csv_layout_key('\t', 3, true, rows), "\t:3:true:[\"time\", \"a\\\"b\\\\c\\td\\u{1}\", \"\xC3\xA9'\"]");
  EXPECT_EQ(csv_layout_key(',', 0, true, {{"time", "lat", "lon"}}), R"(,:0:true:["time", "lat", "lon"])");
}

// A missing or empty source fingerprint is filled in from the file, but one that differs is
// refused. The layout fingerprint has to be present and equal. Other keys, such as "x", pass
// through unchanged.
TEST(CsvBinding, binds_only_a_mapping_of_this_source_and_layout) {
  const std::string source = csv_source_fingerprint(csv_bytes(kFile));
  const std::string layout = layout_of(kFile);
  struct Case {
    std::string mapping;
    std::string result;
  } cases[] = {
      {R"({"sourceFingerprint":"00","layoutFingerprint":")" + layout + "\"}", "CSV mapping belongs to another source."},
      {R"({"sourceFingerprint":")" + source + R"(","layoutFingerprint":"ff"})", "CSV layout changed; review the columns again."},
      {R"({"sourceFingerprint":")" + source + "\"}", "CSV layout changed; review the columns again."},
      {R"({"layoutFingerprint":")" + layout + R"(","x":1})",
       R"({"layoutFingerprint":")" + layout + R"(","sourceFingerprint":")" + source + R"(","x":1})"},
      {R"({"sourceFingerprint":"","layoutFingerprint":")" + layout + "\"}",
       R"({"layoutFingerprint":")" + layout + R"(","sourceFingerprint":")" + source + "\"}"},
  };
  for (const auto& c : cases) {
    auto mapping = json::parse(c.mapping);
    ASSERT_TRUE(mapping.ok());
    const auto bound = bind_csv_mapping_to_source(csv_bytes(kFile), std::move(mapping).value());
    // One expected string serves both outcomes: the bound mapping as compact JSON, or the error's
    // text.
    EXPECT_EQ(bound.ok() ? json::to_compact(*bound) : bound.error(), c.result) << c.mapping;
  }
  // An empty file is reported as having no table, not as a changed layout, although the mapping
  // has no layout fingerprint either.
  const auto empty = bind_csv_mapping_to_source(csv_bytes(""), json::Value(json::Object()));
  EXPECT_EQ(empty.error(), "No rectangular sailing CSV table found.");
}

TEST(CsvBinding, blank_mappings_and_preview_points) {
  // The position and time fields start as null, with no optional fields, until columns are chosen.
  EXPECT_EQ(json::to_compact(blank_csv_mapping("s", "l", ';', true, 3, 4)),
            R"({"contractVersion":1,"dataStartRow":4,"delimiter":";","headerRow":3,"latitude":null,"layoutFingerprint":"l","longitude":null,"optional":{},"sourceFingerprint":"s","timestamp":null})");
  // Without a header the row passed in is ignored and -1 is stored, so row 3 is not taken for a
  // header.
  EXPECT_EQ(json::to_compact(blank_csv_mapping("s", "l", ',', false, 3, 3)).find(R"("headerRow":-1)") != std::string::npos, true);

  auto mapping = json::parse(R"({"timestamp":{"columns":[0],"format":"iso"},"latitude":{"columns":[1],"format":"degrees"},)"
                             R"("longitude":{"columns":[2],"format":"degrees"}})");
  ASSERT_TRUE(mapping.ok());
  const auto point = csv_preview_point(*mapping, std::vector<std::string>{"2024-05-01T10:00:00Z", "55.5", "12.25"}, std::nullopt);
  ASSERT_TRUE(point.has_value());
  EXPECT_EQ(json::to_compact(*point), R"({"latitude":55.5,"longitude":12.25,"timestampMs":1714557600000})");
  // One unreadable field drops the whole point; there is no partial result.
  EXPECT_FALSE(csv_preview_point(*mapping, std::vector<std::string>{"2024-05-01T10:00:00Z", "x", "12.25"}, std::nullopt));
  // The blank mapping's fields are null, so no point can be formed, however good the cells are.
  EXPECT_FALSE(csv_preview_point(blank_csv_mapping("s", "l", ',', true, 0, 1), std::vector<std::string>{"1", "2", "3"}, 0));
}

}  // namespace
}  // namespace bw::core
