// Cells of two export tables: the XY window's correlation rows and the metric rows of the table
// export. Their own namespace keeps them apart from the values table row and the window geometry cell.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "brightwake/core/session/metric_aggregate.h"
#include "brightwake/core/windows/fleet_role_scope.h"
#include "brightwake/core/windows/window_requests.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::core::table_export {

struct ExportTableCell {
  std::string text;
  std::optional<double> sortValue;
  std::string token;  // "boat", "metric", "number", ...
  std::optional<std::string> textColor;

  static const json::RecordSpec& json_record();
  bool operator==(const ExportTableCell&) const = default;
};

struct ExportTableRow {
  std::string kind = "data";
  std::vector<ExportTableCell> cells;

  static const json::RecordSpec& json_record();
  bool operator==(const ExportTableRow&) const = default;
};

struct TableMatrixCell {
  std::string text;
  std::optional<double> sortValue;
  std::string comparisonKind;
  std::optional<std::uint64_t> fleetRank;

  static const json::RecordSpec& json_record();
  bool operator==(const TableMatrixCell&) const = default;
};

// How a metric column of a window reads: its label, short name, unit, decimals and point mode; the
// table, race and segments windows answer it alike.
struct TableWindowColumn {
  std::string key;
  std::string label;
  std::string abbreviation;
  std::string units;
  std::uint8_t digits = 0;
  std::string point_mode;
  bool supports_port_starboard_split = false;

  static const json::RecordSpec& json_record();
  bool operator==(const TableWindowColumn&) const = default;
};

struct TableWindowValue {
  std::string key;
  std::optional<double> value;
  std::string displayValue;
  json::Value source;
  std::optional<std::uint64_t> fleetRank;
  std::string comparisonKind;

  static const json::RecordSpec& json_record();
};

struct TableWindowSplitValue {
  std::optional<double> port;
  std::optional<double> starboard;
  std::string portDisplayValue;
  std::string starboardDisplayValue;

  static const json::RecordSpec& json_record();
};

struct TableWindowRow {
  std::string logId;
  std::uint64_t logHandle = 0;
  std::string title;
  std::string teamName;
  std::optional<std::int32_t> boatNumber;
  FleetRole fleetRole = FleetRole::normal;
  std::uint64_t selectedSampleCount = 0;
  std::vector<TableWindowValue> values;
  std::map<std::string, TableWindowSplitValue> splitValues;

  static const json::RecordSpec& json_record();
};

// A leg's target point in the plane of the log's "x" and "y" columns.
struct TableWindowLegTarget {
  std::string logId;
  std::int64_t leg = 0;
  double x = 0;
  double y = 0;

  static const json::RecordSpec& json_record();
};

struct TableWindowRequest {
  std::string contractName;
  std::uint32_t contractVersion = 0;
  std::vector<std::string> metricKeys;
  MetricAggregateMode aggregateMode = MetricAggregateMode::avg;
  std::optional<double> modeBucketSize;
  bool useAbsolute = false;
  std::vector<std::string> absoluteMetricKeys;
  std::optional<double> windDegrees;
  std::optional<std::string> sortMetricKey;
  bool sortDescending = false;
  bool portStarboardSplit = false;
  std::vector<TableWindowSelectionLog> selectionLogs;
  std::vector<TableWindowLegTarget> legTargets;
  FleetRoleScope fleetRoleScope = default_fleet_role_scope();
  std::string speedUnit = "kn";
  std::string bearingReference = "true";

  static const json::RecordSpec& json_record();
};

// Boat, correlation (two decimals or "-") and samples cells of one row, all in `color` when given.
ExportTableRow correlation_table_row(std::string label, const json::Value& statistics, std::optional<std::string> color);
// One cell per log row, in their order: the log's text, sort value, comparison and fleet rank for the metric.
std::vector<TableMatrixCell> metric_matrix_cells(const std::vector<TableWindowRow>& rows, const TableWindowColumn& column,
                                                 const TableWindowRequest& request);

// The first value entry of each key in each log row, found in one pass over the rows: the cells of
// every metric then take a lookup each rather than a walk along the row's values.
class TableRowValueIndex {
 public:
  // The rows must outlive the index, unchanged.
  explicit TableRowValueIndex(const std::vector<TableWindowRow>& rows);
  // The first entry of log row `row` under `key` (compared byte for byte), or null.
  const TableWindowValue* find(std::size_t row, std::string_view key) const;

 private:
  std::vector<std::unordered_map<std::string_view, const TableWindowValue*>> first_;
};

// The cells of `metric_matrix_cells`, each row's entry looked up in `index` (built on `rows`).
std::vector<TableMatrixCell> metric_matrix_cells(const std::vector<TableWindowRow>& rows,
                                                 const TableRowValueIndex& index, const TableWindowColumn& column,
                                                 const TableWindowRequest& request);

}  // namespace bw::core::table_export
