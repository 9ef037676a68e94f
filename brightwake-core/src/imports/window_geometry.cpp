// Values row, export rows, CSV lines and outline moves of the analysis windows.
#include "brightwake/core/imports/window_geometry.h"

#include <cmath>

#include "brightwake/core/imports/csv/csv_header.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/writer.h"

namespace bw::core {

namespace {

std::string_view pair_text(bool first, bool second, std::string_view only_first, std::string_view only_second) {
  // Two flags that start false and are only ever raised give three texts. After one dense and one
  // change-based log both are set and the row reads "mixed".
  if (first && second) return "mixed";
  return first ? only_first : only_second;
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::optional<double> finite_geometry_number(const json::Value* value) {
  double d = 0;
  // A missing value, one that does not convert to a number, and NaN or infinity all become an
  // empty optional, so cells never carry a non-finite number.
  if (value == nullptr || !value->to_double(d) || !std::isfinite(d)) return std::nullopt;
  return d;
}

}  // namespace

void add_log_to_values_row(ValuesRowAccumulator& row, const ValuesRowLogFacts& log) {
  // Taken before the id is appended, because afterwards the list is never empty and the first log
  // could not be told apart.
  const bool first_log = row.logIds.empty();
  row.logIds.push_back(log.logId);
  (log.changeBased ? row.seenChangeBased : row.seenDense) = true;
  (log.derived ? row.seenDerived : row.seenNotDerived) = true;
  (log.resident ? row.seenResident : row.seenDeferred) = true;
  row.points = bw::saturating_add_u64(row.points, log.rowCount);
  row.memoryBytes = bw::saturating_add_u64(row.memoryBytes, log.columnBytes);
  // One deferred log makes the total unknown for good, since seenDeferred is never cleared here.
  // Resident logs with 10 and 20 finite values give 30; a deferred log then empties the count, and
  // a later resident log leaves it empty.
  if (row.seenDeferred) {
    row.storedCount.reset();
  } else if (row.storedCount && log.resident) {
    row.storedCount = bw::saturating_add_u64(*row.storedCount, log.finiteCount);
  } else if (!row.storedCount && log.resident && first_log) {
    // Only the first log may start the count; starting it later would present a partial sum as the
    // total of the row.
    row.storedCount = log.finiteCount;
  } else {
    row.storedCount.reset();
  }
}

std::string_view values_row_storage_text(const ValuesRowAccumulator& row) {
  return pair_text(row.seenDense, row.seenChangeBased, "dense", "change_based");
}

std::string_view values_row_derived_text(const ValuesRowAccumulator& row) {
  return pair_text(row.seenDerived, row.seenNotDerived, "yes", "no");
}

std::string_view values_row_residency_text(const ValuesRowAccumulator& row) {
  return pair_text(row.seenResident, row.seenDeferred, "resident", "deferred");
}

bool metric_stamp_lists_equal(std::span<const MetricStamp> a, std::span<const MetricStamp> b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Gives one string per row in the same order, each without its line terminator, so the caller
// decides how lines are joined.
std::vector<std::string> table_rows_to_csv_lines(std::span<const std::vector<std::string>> rows) {
  std::vector<std::string> lines;
  lines.reserve(rows.size());
  for (const auto& row : rows) {
    std::string line;
    append_csv_row(line, row);
    line.pop_back();  // the row's line feed
    lines.push_back(std::move(line));
  }
  return lines;
}

// Missing values, nulls, arrays and objects all give an empty text; callers that want a
// placeholder add it themselves.
std::string value_display_text(const json::Value* value) {
  if (value == nullptr) return {};
  if (value->is_bool()) return value->as_bool() ? "true" : "false";
  if (value->is_number()) return json::to_compact(*value);
  if (value->is_string()) return value->as_string();
  return {};
}

std::optional<std::string> lookup_boat_color(const json::Value& options, std::string_view log_id) {
  const json::Value* colors = options.find("boatColorsByLogId");
  const json::Value* color = colors ? colors->find(log_id) : nullptr;
  if (color == nullptr || !color->is_string()) return std::nullopt;
  const std::string& text = color->as_string();
  // Accepts '#' followed by three or six hex digits. The size test comes first, so front() is
  // never called on an empty string.
  if ((text.size() != 7 && text.size() != 4) || text.front() != '#') return std::nullopt;
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (!is_hex_digit(text[i])) return std::nullopt;
  }
  // The text is returned as written, with its letter case kept.
  return text;
}

// Returns exactly one cell per column id, in the order of the ids and not of the JSON, so exported
// rows line up with their header.
std::vector<ExportTableCell> export_cells_for_log_columns(const json::Value& cells,
                                                          std::span<const std::string> log_column_ids,
                                                          const json::Value& options) {
  std::vector<ExportTableCell> out;
  out.reserve(log_column_ids.size());
  for (const std::string& id : log_column_ids) {
    const json::Value* element = nullptr;
    if (cells.is_array()) {
      for (const json::Value& candidate : cells.as_array()) {
        // Ids are compared as display text, so a logId given as a JSON number can match too. The
        // first match wins and later duplicates are ignored.
        if (value_display_text(candidate.find("logId")) == id) {
          element = &candidate;
          break;
        }
      }
    }
    ExportTableCell cell;
    // The color depends only on the column id, so it is set before the element is checked and
    // placeholder cells get it as well.
    cell.color = lookup_boat_color(options, id);
    if (element == nullptr) {
      cell.text = "-";
      cell.kind = "metric";
      out.push_back(std::move(cell));
      continue;
    }
    const json::Value* baseline = element->find("baseline");
    // Only a JSON true marks the baseline, and it takes precedence over any sign.
    if (baseline && baseline->is_bool() && baseline->as_bool()) {
      cell.kind = "baseline";
    } else {
      const json::Value* sign = element->find("sign");
      const std::string sign_text = sign && sign->is_string() ? sign->as_string() : std::string();
      // Only these two signs pass through as the kind; a missing, non-string or other sign falls
      // back to "metric".
      cell.kind = sign_text == "positive" || sign_text == "negative" ? sign_text : "metric";
    }
    // An element without displayValue gives an empty text here; the dash is used only when the
    // whole element is missing.
    cell.text = value_display_text(element->find("displayValue"));
    cell.numericValue = finite_geometry_number(element->find("value"));
    out.push_back(std::move(cell));
  }
  return out;
}

ExportDataRow build_export_label_row(const json::Value& row, std::span<const std::string> log_column_ids,
                                     const json::Value& options) {
  ExportDataRow out;
  ExportTableCell label;
  label.text = value_display_text(row.find("label"));
  label.kind = "label";
  // The label takes position 0, so the cell of log column k sits at index k + 1.
  out.cells.push_back(std::move(label));
  const json::Value* cells = row.find("cells");
  std::vector<ExportTableCell> columns =
      export_cells_for_log_columns(cells ? *cells : json::Value(), log_column_ids, options);
  for (auto& cell : columns) out.cells.push_back(std::move(cell));
  return out;
}

std::vector<ExportTableCell> build_export_segment_cells(const json::Value& cells,
                                                        const std::optional<std::string>& boat_color) {
  std::vector<ExportTableCell> out;
  if (!cells.is_array()) return out;
  // Here the JSON array sets the number and order of cells, and all of them share the one boat
  // color.
  for (const json::Value& element : cells.as_array()) {
    const json::Value* segment = element.find("segment");
    ExportTableCell cell;
    cell.kind = "metric";
    cell.color = boat_color;
    cell.text = segment ? value_display_text(segment->find("displayValue")) : std::string();
    // Covers both a missing segment and an empty displayValue, so no segment cell is blank.
    if (cell.text.empty()) cell.text = "-";
    if (segment) cell.numericValue = finite_geometry_number(segment->find("value"));
    out.push_back(std::move(cell));
  }
  return out;
}

std::vector<Polygon> rotate_translate_polygons(std::span<const Polygon> polygons, double c, double s, double tx,
                                               double ty) {
  std::vector<Polygon> out;
  out.reserve(polygons.size());
  for (const Polygon& polygon : polygons) {
    Polygon moved;
    moved.reserve(polygon.size());
    // Rotation comes first, then translation. With c = 0, s = 1, tx = 10 and ty = 0 the point (2,
    // 3) moves to (7, 2). Regrouping the sums can change the last bits of the result, because
    // floating-point addition is not associative.
    for (const PolygonPoint& p : polygon) moved.push_back({(p.x * c + tx) - p.y * s, p.y * c + (p.x * s + ty)});
    out.push_back(std::move(moved));
  }
  return out;
}

std::vector<Polygon> offset_polygons_y(std::span<const Polygon> polygons, double dy) {
  std::vector<Polygon> out;
  out.reserve(polygons.size());
  for (const Polygon& polygon : polygons) {
    Polygon moved;
    moved.reserve(polygon.size());
    for (const PolygonPoint& p : polygon) moved.push_back({p.x, p.y + dy});
    out.push_back(std::move(moved));
  }
  return out;
}

}  // namespace bw::core
