// Correlation rows of the XY export and metric cells of the table export.
#include "brightwake/core/windows/table_export/table_export_cells.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brightwake/json/reader.h"
#include "brightwake/json/record.h"

namespace bw::core::table_export {
namespace {

// The statistics text must be valid JSON, because the parse result is dereferenced unchecked.
// Comparing the compact text also pins the field order and which optional fields are left out.
std::string row_json(std::string label, std::string_view statistics, std::optional<std::string> color) {
  return json::write_contract_compact(correlation_table_row(std::move(label), *json::parse(statistics), std::move(color)));
}

TEST(CorrelationTableRow, formats_correlation_and_samples_with_sort_values) {
  EXPECT_EQ(row_json("All boats", R"({"correlation":0.8765,"sampleCount":120})", std::nullopt),
            R"({"kind":"data","cells":[{"text":"All boats","token":"boat"},)"
            R"({"text":"0.88","sortValue":0.8765,"token":"metric"},{"text":"120","sortValue":120.0,"token":"number"}]})");
  // A missing sample count leaves an empty text with no sort value, and the colour is repeated on
  // all three cells.
  EXPECT_EQ(row_json("Kite", R"({"correlation":-1})", "#ff0000"),
            R"({"kind":"data","cells":[{"text":"Kite","token":"boat","textColor":"#ff0000"},)"
            R"({"text":"-1.00","sortValue":-1.0,"token":"metric","textColor":"#ff0000"},)"
            R"({"text":"","token":"number","textColor":"#ff0000"}]})");
  // Text in place of numbers is treated differently per cell: the correlation falls back to "-",
  // while the sample count shows the text itself. Neither gets a sort value.
  EXPECT_EQ(row_json("x", R"({"correlation":"0.5","sampleCount":"n"})", std::nullopt),
            R"({"kind":"data","cells":[{"text":"x","token":"boat"},{"text":"-","token":"metric"},)"
            R"({"text":"n","token":"number"}]})");
}

// Both JSON texts must parse: the expectations record a failure but do not stop the helper before
// it dereferences the results.
std::string cells_json(std::string_view rows, std::string_view column, bool split) {
  auto parsed_rows = json::read_contract_from_text<std::vector<TableWindowRow>>(rows);
  EXPECT_TRUE(parsed_rows.ok()) << rows;
  auto parsed_column = json::read_contract_from_text<TableWindowColumn>(column);
  EXPECT_TRUE(parsed_column.ok()) << column;
  TableWindowRequest request;
  request.portStarboardSplit = split;
  // The cells of one metric, and those found through the index the export builds for all of them.
  const std::string cells = json::write_contract_compact(metric_matrix_cells(*parsed_rows, *parsed_column, request));
  const TableRowValueIndex index(*parsed_rows);
  // The indexed overload has to give the same cells as the plain one, so each case below checks
  // both.
  EXPECT_EQ(json::write_contract_compact(metric_matrix_cells(*parsed_rows, index, *parsed_column, request)), cells);
  return cells;
}

TEST(MetricMatrixCells, take_the_first_entry_of_the_key_or_the_port_starboard_split) {
  // Row one repeats the key bsp, row two has it only as BSP, which does not match, and row three
  // has no values at all.
  const std::string rows =
      R"([{"values":[{"key":"bsp","value":6.0,"displayValue":"6.0","source":"x","fleetRank":1,"comparisonKind":"best"},)"
      R"({"key":"bsp","value":1.0,"displayValue":"1.0","source":"x","fleetRank":2,"comparisonKind":"worst"}],)"
      R"("splitValues":{"bsp":{"port":6.1,"starboard":5.8,"portDisplayValue":"6.1","starboardDisplayValue":"5.8"}}},)"
      R"({"values":[{"key":"BSP","value":2.0,"displayValue":"2.0","source":"x","fleetRank":null,"comparisonKind":"none"}],)"
      R"("splitValues":{"bsp":{"port":null,"starboard":null,"portDisplayValue":"","starboardDisplayValue":""}}},)"
      R"({"values":[]}])";
  const std::string split = R"({"key":"bsp","supportsPortStarboardSplit":true})";
  const std::string plain = R"({"key":"bsp","supportsPortStarboardSplit":false})";
  // The split supplies only the text. Sort value, comparison kind and rank still come from the
  // first matching entry, so row one shows 6.1/5.8 but sorts by 6.0. Row two has a split with
  // empty display values and no matching entry, which leaves a bare slash. Row three has no split
  // and falls back to "-".
  EXPECT_EQ(cells_json(rows, split, true),
            R"([{"text":"6.1/5.8","sortValue":6.0,"comparisonKind":"best","fleetRank":1},)"
            R"({"text":"/","sortValue":null,"comparisonKind":"none","fleetRank":null},)"
            R"({"text":"-","sortValue":null,"comparisonKind":"none","fleetRank":null}])");
  const std::string unsplit = R"([{"text":"6.0","sortValue":6.0,"comparisonKind":"best","fleetRank":1},)"
                              R"({"text":"-","sortValue":null,"comparisonKind":"none","fleetRank":null},)"
                              R"({"text":"-","sortValue":null,"comparisonKind":"none","fleetRank":null}])";
  // The split needs both the request flag and the column's support; with either one off, the cells
  // show the plain value.
  EXPECT_EQ(cells_json(rows, split, false), unsplit);
  EXPECT_EQ(cells_json(rows, plain, true), unsplit);
  EXPECT_EQ(cells_json("[]", split, true), "[]");
}

}  // namespace
}  // namespace bw::core::table_export
