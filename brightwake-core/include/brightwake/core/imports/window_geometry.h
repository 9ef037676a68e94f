// Small stateless routines of the analysis windows: the values window's catalogue row, the graph
// inspection's stamp check, export table rows and CSV lines, and moving boat outlines.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brightwake/json/value.h"

namespace bw::core {

// The values window's row of one value key while logs are added to it.
struct ValuesRowAccumulator {
  std::vector<std::string> logIds;
  std::optional<std::uint64_t> storedCount;  // present only while every added log is resident
  std::uint64_t points = 0;
  std::uint64_t memoryBytes = 0;
  bool seenDense = false;
  bool seenChangeBased = false;
  bool seenDerived = false;
  bool seenNotDerived = false;
  bool seenResident = false;
  bool seenDeferred = false;
};

struct ValuesRowLogFacts {
  std::string logId;
  bool changeBased = false;
  bool derived = false;
  std::uint64_t rowCount = 0;
  bool resident = false;
  std::uint64_t finiteCount = 0;  // meaningful only when resident
  std::uint64_t columnBytes = 0;
};

void add_log_to_values_row(ValuesRowAccumulator& row, const ValuesRowLogFacts& log);
// "storage", "derived" and "residency" texts of a row with at least one log.
std::string_view values_row_storage_text(const ValuesRowAccumulator& row);
std::string_view values_row_derived_text(const ValuesRowAccumulator& row);
std::string_view values_row_residency_text(const ValuesRowAccumulator& row);

using MetricStamp = std::pair<std::string, std::uint64_t>;
// Lists of equal length (the caller compares lengths): keys byte-equal and stamps equal at each position.
bool metric_stamp_lists_equal(std::span<const MetricStamp> a, std::span<const MetricStamp> b);

// Cells quoted by the CSV field rule and joined with ",", no line end.
std::vector<std::string> table_rows_to_csv_lines(std::span<const std::vector<std::string>> rows);

struct ExportTableCell {
  std::optional<double> numericValue;
  std::string text;
  std::string kind;  // "label", "boat", "metric", "positive", "negative" or "baseline"
  std::optional<std::string> color;
  bool operator==(const ExportTableCell&) const = default;
};

struct ExportDataRow {
  std::string kind = "data";
  std::vector<ExportTableCell> cells;
};

// Display text of a JSON value: booleans and numbers as written, texts as they are, else empty.
std::string value_display_text(const json::Value* value);
// The "#rrggbb" or "#rgb" under options."boatColorsByLogId".<log id>.
std::optional<std::string> lookup_boat_color(const json::Value& options, std::string_view log_id);
// One cell per log column from a row's "cells" array; "-" for a column without an element.
std::vector<ExportTableCell> export_cells_for_log_columns(const json::Value& cells,
                                                          std::span<const std::string> log_column_ids,
                                                          const json::Value& options);
// A label cell, then one cell per log column.
ExportDataRow build_export_label_row(const json::Value& row, std::span<const std::string> log_column_ids,
                                     const json::Value& options);
// One "metric" cell per element of a segments row's "cells" array.
std::vector<ExportTableCell> build_export_segment_cells(const json::Value& cells,
                                                        const std::optional<std::string>& boat_color);

struct PolygonPoint {
  double x = 0;
  double y = 0;
  bool operator==(const PolygonPoint&) const = default;
};
using Polygon = std::vector<PolygonPoint>;

// Rotation by cosine c and sine s, then a move by (tx, ty).
std::vector<Polygon> rotate_translate_polygons(std::span<const Polygon> polygons, double c, double s, double tx,
                                               double ty);
std::vector<Polygon> offset_polygons_y(std::span<const Polygon> polygons, double dy);

}  // namespace bw::core
