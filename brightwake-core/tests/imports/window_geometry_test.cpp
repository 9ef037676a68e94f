// Values rows, stamp lists, CSV lines, export rows and outline moves of the analysis windows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brightwake/core/imports/window_geometry.h"
#include "brightwake/json/reader.h"

namespace bw::core {
namespace {

// Runs small inputs with results worked out by hand through the values-row accumulator, the stamp
// comparison, the CSV lines, the export rows and the polygon moves. The accumulator is the one
// part with state: logs are added in turn and the text functions read the outcome. This helper
// gives a log 100 rows and 400 bytes, so three logs must add up to 300 points and 1200 bytes.
ValuesRowLogFacts facts(std::string id, bool resident, std::uint64_t finite, bool change_based = false) {
  return {std::move(id), change_based, false, 100, resident, finite, 400};
}

TEST(ValuesRow, stored_count_only_while_every_log_is_resident) {
  ValuesRowAccumulator all;
  for (auto [id, count] : {std::pair{"a", 10u}, {"b", 0u}, {"c", 5u}}) add_log_to_values_row(all, facts(id, true, count));
  EXPECT_EQ(all.storedCount, 15u);
  EXPECT_EQ(values_row_residency_text(all), "resident");
  EXPECT_EQ(values_row_storage_text(all), "dense");
  EXPECT_EQ(values_row_derived_text(all), "no");
  EXPECT_EQ(all.points, 300u);
  EXPECT_EQ(all.memoryBytes, 1200u);
  EXPECT_EQ(all.logIds, (std::vector<std::string>{"a", "b", "c"}));

  ValuesRowAccumulator deferred_first;
  add_log_to_values_row(deferred_first, facts("a", false, 0));
  add_log_to_values_row(deferred_first, facts("b", true, 7, true));
  // The first log was not resident, so the count stays empty although the second brings 7 finite
  // values. A partial sum would pass for the complete number.
  EXPECT_FALSE(deferred_first.storedCount);
  EXPECT_EQ(values_row_residency_text(deferred_first), "mixed");
  EXPECT_EQ(values_row_storage_text(deferred_first), "mixed");

  ValuesRowAccumulator saturating;
  ValuesRowLogFacts huge = facts("a", true, UINT64_MAX);
  huge.rowCount = UINT64_MAX;
  add_log_to_values_row(saturating, huge);
  add_log_to_values_row(saturating, huge);
  // Plain unsigned addition of the maximum to itself would wrap to UINT64_MAX - 1; the sums stop
  // at the maximum instead.
  EXPECT_EQ(saturating.points, UINT64_MAX);
  EXPECT_EQ(saturating.storedCount, UINT64_MAX);
}

TEST(StampLists, equal_only_with_byte_equal_keys_and_equal_stamps) {
  const std::vector<MetricStamp> a = {{"sog", 1}, {"cog", 2}};
  EXPECT_TRUE(metric_stamp_lists_equal(a, a));
  EXPECT_FALSE(metric_stamp_lists_equal(a, std::vector<MetricStamp>{{"sog", 1}, {"cog", 3}}));
  EXPECT_FALSE(metric_stamp_lists_equal(a, std::vector<MetricStamp>{{"SOG", 1}, {"cog", 2}}));
}

TEST(CsvLines, quote_only_cells_with_separators_quotes_or_line_breaks) {
  // A lone quote is doubled and then enclosed, which makes four characters. The accented text
  // needs no quotes, and a row without cells still gives an empty line.
  const std::vector<std::vector<std::string>> rows = {{"a", "b,c"}, {"\""}, {"\xC3\xA9t\xC3\xA9", "x\ny"}, {}};
  EXPECT_EQ(table_rows_to_csv_lines(rows),
            (std::vector<std::string>{"a,\"b,c\"", "\"\"\"\"", "\xC3\xA9t\xC3\xA9,\"x\ny\"", ""}));
}

// The cells arrive as b, a, c and leave in the order of the columns, after the label. Column d has
// no cell and becomes a dash, so each row keeps the same width.
TEST(ExportRows, label_row_maps_cells_to_log_columns) {
  auto row = json::parse(R"({"label":"Speed","cells":[
      {"logId":"b","displayValue":"7.1","value":7.1,"sign":"positive"},
      {"logId":"a","displayValue":6,"value":6,"baseline":true},
      {"logId":"c","displayValue":true,"sign":"odd"}]})");
  // Three-digit and six-digit hex colours are taken over as written. A colour name and a value
  // with a letter beyond f are dropped, and the cell then has no colour.
  auto options = json::parse(R"({"boatColorsByLogId":{"a":"#ff0000","b":"#0F0","c":"red","d":"#12345g"}})");
  ASSERT_TRUE(row.ok() && options.ok());
  const std::vector<std::string> columns = {"a", "b", "c", "d"};
  ExportDataRow out = build_export_label_row(*row, columns, *options);
  EXPECT_EQ(out.kind, "data");
  const std::vector<ExportTableCell> expected = {
      {std::nullopt, "Speed", "label", std::nullopt},
      {6.0, "6", "baseline", "#ff0000"},
      {7.1, "7.1", "positive", "#0F0"},
      {std::nullopt, "true", "metric", std::nullopt},
      {std::nullopt, "-", "metric", std::nullopt},
  };
  EXPECT_EQ(out.cells, expected);
  EXPECT_EQ(build_export_label_row(json::Value(), columns, json::Value()).cells.front().text, "");
}

// Text and number are judged separately: an empty display text becomes a dash while 12 stays as
// the value, and the text value "x" is dropped while "3 kn" stays. The 2.5 without display text is
// not formatted.
TEST(ExportRows, segment_cells_fall_back_to_a_dash) {
  auto cells = json::parse(R"([{"segment":{"displayValue":"","value":12}},{"segment":{"displayValue":"3 kn","value":"x"}},
      {"other":1},{"segment":{"value":2.5}}])");
  ASSERT_TRUE(cells.ok());
  const std::vector<ExportTableCell> expected = {
      {12.0, "-", "metric", "#abc"},
      {std::nullopt, "3 kn", "metric", "#abc"},
      {std::nullopt, "-", "metric", "#abc"},
      {2.5, "-", "metric", "#abc"},
  };
  EXPECT_EQ(build_export_segment_cells(*cells, std::string("#abc")), expected);
}

TEST(Outlines, rotate_translate_and_offset) {
  const std::vector<Polygon> polygons = {{{1, 0}, {0, 2}}, {}};
  // The first two numbers act as cosine and sine: 0 and 1 make a quarter turn, which takes (0, 2)
  // to (-2, 0). The empty polygon keeps its place, so indexes still match the input.
  auto rotated = rotate_translate_polygons(polygons, 0, 1, 0, 0);
  EXPECT_EQ(rotated, (std::vector<Polygon>{{{0, 1}, {-2, 0}}, {}}));
  auto moved = rotate_translate_polygons(polygons, 1, 0, 10, -5);
  EXPECT_EQ(moved, (std::vector<Polygon>{{{11, -5}, {10, -3}}, {}}));
  EXPECT_EQ(offset_polygons_y(polygons, 1.5), (std::vector<Polygon>{{{1, 1.5}, {0, 3.5}}, {}}));
}

}  // namespace
}  // namespace bw::core
