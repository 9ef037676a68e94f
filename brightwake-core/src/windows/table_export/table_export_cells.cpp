// Correlation rows of the XY export and metric cells of the table export.
#include "brightwake/core/windows/table_export/table_export_cells.h"

#include <cmath>
#include <cstdio>

#include "brightwake/core/imports/window_geometry.h"
#include "brightwake/json/record.h"

namespace bw::core::table_export {

// The spec is built once, on the first call. Text and token are plain fields, while the sort value
// and colour are marked to be left out when absent.
const json::RecordSpec& ExportTableCell::json_record() {
  using json::field;
  using R = ExportTableCell;
  static const json::RecordSpec record_spec("ExportTableCell", {
      field("text", &R::text),
      field("sortValue", &R::sortValue).omit_when_absent(),
      field("token", &R::token),
      field("textColor", &R::textColor).omit_when_absent(),
  });
  return record_spec;
}

const json::RecordSpec& ExportTableRow::json_record() {
  using json::field;
  using R = ExportTableRow;
  static const json::RecordSpec record_spec("ExportTableRow", {
      field("kind", &R::kind),
      field("cells", &R::cells),
  });
  return record_spec;
}

// Unlike in ExportTableCell, no field is marked for omission here.
const json::RecordSpec& TableMatrixCell::json_record() {
  using json::field;
  using R = TableMatrixCell;
  static const json::RecordSpec record_spec("TableMatrixCell", {
      field("text", &R::text),
      field("sortValue", &R::sortValue),
      field("comparisonKind", &R::comparisonKind),
      field("fleetRank", &R::fleetRank),
  });
  return record_spec;
}

// The record is named "TableColumn", which differs from the class name. Only the key and the split
// flag have no default mark.
const json::RecordSpec& TableWindowColumn::json_record() {
  using json::field;
  using R = TableWindowColumn;
  static const json::RecordSpec record_spec("TableColumn", {
      field("key", &R::key),
      field("label", &R::label).defaulted(),
      field("abbreviation", &R::abbreviation).defaulted(),
      field("units", &R::units).defaulted(),
      field("digits", &R::digits).defaulted(),
      field("pointMode", &R::point_mode).defaulted(),
      field("supportsPortStarboardSplit", &R::supports_port_starboard_split),
  });
  return record_spec;
}

const json::RecordSpec& TableWindowValue::json_record() {
  using json::field;
  using R = TableWindowValue;
  static const json::RecordSpec record_spec("TableValue", {
      field("key", &R::key),
      field("value", &R::value),
      field("displayValue", &R::displayValue),
      field("source", &R::source),
      field("fleetRank", &R::fleetRank),
      field("comparisonKind", &R::comparisonKind),
  });
  return record_spec;
}

// The two display texts are the ones matrix_cells joins with a slash.
const json::RecordSpec& TableWindowSplitValue::json_record() {
  using json::field;
  using R = TableWindowSplitValue;
  static const json::RecordSpec record_spec("TableSplitValue", {
      field("port", &R::port),
      field("starboard", &R::starboard),
      field("portDisplayValue", &R::portDisplayValue),
      field("starboardDisplayValue", &R::starboardDisplayValue),
  });
  return record_spec;
}

// Only the values lack a default mark. Split values are also left out when empty, as they are for
// a table without the split.
const json::RecordSpec& TableWindowRow::json_record() {
  using json::field;
  using R = TableWindowRow;
  static const json::RecordSpec record_spec("TableRow", {
      field("logId", &R::logId).defaulted(),
      field("logHandle", &R::logHandle).defaulted(),
      field("title", &R::title).defaulted(),
      field("teamName", &R::teamName).defaulted(),
      field("boatNumber", &R::boatNumber).defaulted(),
      field("fleetRole", &R::fleetRole).defaulted(),
      field("selectedSampleCount", &R::selectedSampleCount).defaulted(),
      field("values", &R::values),
      field("splitValues", &R::splitValues).defaulted().omit_when_empty(),
  });
  return record_spec;
}

// Contract name, contract version, metric keys and aggregate mode are the only fields without a
// default mark. Whether the values make sense is decided later by check_table_window_request, not
// by this record.
const json::RecordSpec& TableWindowRequest::json_record() {
  using json::field;
  using R = TableWindowRequest;
  static const json::RecordSpec record_spec = json::RecordSpec("TableWindowRequest", {
      field("contractName", &R::contractName),
      field("contractVersion", &R::contractVersion),
      field("metricKeys", &R::metricKeys),
      field("aggregateMode", &R::aggregateMode),
      field("modeBucketSize", &R::modeBucketSize).defaulted(),
      field("useAbsolute", &R::useAbsolute).defaulted(),
      field("absoluteMetricKeys", &R::absoluteMetricKeys).defaulted(),
      field("windDegrees", &R::windDegrees).defaulted(),
      field("sortMetricKey", &R::sortMetricKey).defaulted(),
      field("sortDescending", &R::sortDescending).defaulted(),
      field("portStarboardSplit", &R::portStarboardSplit).defaulted(),
      field("selectionLogs", &R::selectionLogs).defaulted(),
      field("legTargets", &R::legTargets).defaulted(),
      field("fleetRoleScope", &R::fleetRoleScope).defaulted(),
      field("speedUnit", &R::speedUnit).defaulted(),
      field("bearingReference", &R::bearingReference).defaulted(),
  }).minus_zero_as_float();
  return record_spec;
}

const json::RecordSpec& TableWindowLegTarget::json_record() {
  using json::field;
  using R = TableWindowLegTarget;
  static const json::RecordSpec record_spec("TableWindowLegTarget", {
      field("logId", &R::logId),
      field("leg", &R::leg),
      field("x", &R::x),
      field("y", &R::y),
  });
  return record_spec;
}

namespace {

// Gives nullopt for a null pointer, a value that does not convert to a number, and NaN or
// infinity. The null test must stay first, since the others use the pointer.
std::optional<double> finite_cell_number(const json::Value* v) {
  double x = 0;
  if (v == nullptr || !v->to_double(x) || !std::isfinite(x)) return std::nullopt;
  return x;
}

}  // namespace

// Builds three cells in fixed order: label, correlation and sample count, all in the same colour.
// The label carries no sort value.
ExportTableRow correlation_table_row(std::string label, const json::Value& statistics, std::optional<std::string> color) {
  ExportTableRow row;
  row.cells.push_back({std::move(label), std::nullopt, "boat", color});
  const auto correlation = finite_cell_number(statistics.find("correlation"));
  // The dash remains when there is no finite correlation, and the cell then has no sort value
  // either.
  std::string correlation_text = "-";
  if (correlation) {
    char buf[64];
    // Only the text is rounded; the cell sorts by the full number, so 0.876 shows as 0.88 but
    // sorts as 0.876. snprintf cuts a very long number to the buffer's size.
    std::snprintf(buf, sizeof buf, "%.2f", *correlation);
    correlation_text = buf;
  }
  row.cells.push_back({std::move(correlation_text), correlation, "metric", color});
  const json::Value* samples = statistics.find("sampleCount");
  // The colour can be moved here because this is its last use; the two cells before it took
  // copies.
  row.cells.push_back({value_display_text(samples), finite_cell_number(samples), "number", std::move(color)});
  return row;
}

namespace {

// The cells of one metric, `entry_of(i)` giving log row i's value entry or null.
template <class EntryOf>
std::vector<TableMatrixCell> matrix_cells(const std::vector<TableWindowRow>& rows, const TableWindowColumn& column,
                                          const TableWindowRequest& request, const EntryOf& entry_of) {
  std::vector<TableMatrixCell> cells;
  cells.reserve(rows.size());
  // The request and the column must both allow the split, so a column without the flag keeps its
  // single text in a split table.
  const bool split = request.portStarboardSplit && column.supports_port_starboard_split;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const TableWindowRow& row = rows[i];
    const TableWindowValue* entry = entry_of(i);
    TableMatrixCell cell;
    // The end iterator stands for both "no split wanted" and "no split value in this row", so one
    // test below covers the two. Both then fall back on the entry's own text.
    const auto split_entry = split ? row.splitValues.find(column.key) : row.splitValues.end();
    if (split_entry != row.splitValues.end()) {
      // Port always comes first: "6.1" and "6.3" show as "6.1/6.3".
      cell.text = split_entry->second.portDisplayValue + "/" + split_entry->second.starboardDisplayValue;
    } else {
      cell.text = entry != nullptr ? entry->displayValue : "-";
    }
    // Sort value, comparison and rank come from the entry for the whole selection even when the
    // text shows both sides, so a split cell sorts by one number.
    if (entry != nullptr) {
      cell.sortValue = entry->value;
      cell.comparisonKind = entry->comparisonKind;
      cell.fleetRank = entry->fleetRank;
    } else {
      cell.comparisonKind = "none";
    }
    cells.push_back(std::move(cell));
  }
  return cells;
}

}  // namespace

// Returns one cell per row, in row order. Each row's values are searched from the front for the
// column's key, which suits a single column; for many columns the overload taking an index avoids
// repeating that search.
std::vector<TableMatrixCell> metric_matrix_cells(const std::vector<TableWindowRow>& rows, const TableWindowColumn& column,
                                                 const TableWindowRequest& request) {
  // The return type is spelled out because the lambda returns both a pointer and nullptr, from
  // which no common type is deduced.
  return matrix_cells(rows, column, request, [&](std::size_t i) -> const TableWindowValue* {
    for (const TableWindowValue& value : rows[i].values) {
      if (value.key == column.key) return &value;
    }
    return nullptr;
  });
}

// Stores pointers to the values inside `rows`, so the rows must outlive the index and must not be
// changed or resized while it is in use.
TableRowValueIndex::TableRowValueIndex(const std::vector<TableWindowRow>& rows) : first_(rows.size()) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    first_[i].reserve(rows[i].values.size());
    // try_emplace keeps the first value of a repeated key, which is also the one the front-to-back
    // search in metric_matrix_cells finds.
    for (const TableWindowValue& value : rows[i].values) first_[i].try_emplace(value.key, &value);
  }
}

// A row beyond the index and a key the row lacks both give null, which matrix_cells shows as a
// dash.
const TableWindowValue* TableRowValueIndex::find(std::size_t row, std::string_view key) const {
  if (row >= first_.size()) return nullptr;
  const auto found = first_[row].find(key);
  return found == first_[row].end() ? nullptr : found->second;
}

// Gives the same cells as the overload without an index, provided the index was built from these
// very rows: row i of `rows` is paired with entry i of the index.
std::vector<TableMatrixCell> metric_matrix_cells(const std::vector<TableWindowRow>& rows,
                                                 const TableRowValueIndex& index, const TableWindowColumn& column,
                                                 const TableWindowRequest& request) {
  return matrix_cells(rows, column, request, [&](std::size_t i) { return index.find(i, column.key); });
}

}  // namespace bw::core::table_export
