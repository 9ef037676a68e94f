// Race, start, segments and XY sections of the export document, and the rules every converter shares.
#include "brightwake/core/windows/export/export_sections.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "brightwake/core/imports/window_geometry.h"
#include "brightwake/core/track/track_lookups.h"
#include "brightwake/core/windows/table_export/table_export_cells.h"
#include "brightwake/core/windows/window_context.h"
#include "brightwake/core/windows/window_shared.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// The start table's fixed columns; the speed columns take the request's unit.
struct StartColumn {
  std::string_view key;
  std::string_view label;
  std::string_view units;  // "speed" for the speed unit's label
  // Used for measured columns only; the boat and text columns ignore it.
  int decimals;
  // Also decides how the cell is made: "boat" and "text" copy the member's text, and the others
  // format it as a number.
  std::string_view token;
};
constexpr std::string_view kSpeedUnits = "speed";
// The order here is the column order. The headings and the cells of each row are both made by
// walking this table, so a new entry extends both; the payload's own value column follows after
// it.
constexpr StartColumn kStartColumns[] = {
    {"rank", "Rank", "", 0, "number"},
    {"teamName", "Boat", "", 0, "boat"},
    {"lineDistAtGunCog", "COG", "m", 1, "metric"},
    {"lineDistAtGunHdg", "HDG", "m", 1, "metric"},
    {"distanceBasisLabel", "Basis", "", 0, "text"},
    {"lineTimeSec", "Line Time", "s", 1, "metric"},
    {"dtlAt0", "Gun", "m", 1, "metric"},
    {"dtlAt0TimeSec", "Gun time", "s", 1, "metric"},
    {"dtlAt30s", "+30 s", "m", 0, "metric"},
    {"dtlAt30sTimeSec", "+30 s time", "s", 1, "metric"},
    {"dtlAt60s", "+60 s", "m", 0, "metric"},
    {"dtlAt60sTimeSec", "+60 s time", "s", 1, "metric"},
    {"biasUsedM", "Bias Used", "m", 1, "metric"},
    {"sogAtGun", "SOG @0", kSpeedUnits, 1, "metric"},
    {"cogAtGun", "COG @0", "\u00b0", 1, "metric"},
    {"headingAtGun", "Heading @0", "\u00b0", 1, "metric"},
    {"vmgAtGun", "VMG @0", kSpeedUnits, 1, "metric"},
    {"vmcAtGun", "VMC @0", kSpeedUnits, 1, "metric"},
};
// Decimals of the start table's value column when the payload names none.
constexpr int kDefaultValueDigits = 1;
// The widest count of decimals written.
constexpr std::uint64_t kMaxDecimals = 65535;

// A cell of the window routines' export rows in the export document's cell form.
ExportCell document_cell(ExportTableCell cell) {
  return {std::move(cell.text), cell.numericValue, std::move(cell.kind), std::move(cell.color)};
}

// The number with its decimals and units, or "-".
ExportCell measured_cell(const json::Value* value, int decimals, std::string_view units, std::string_view token) {
  // 12.345 with one decimal and the unit "m" reads "12.3 m", while the cell's number stays the
  // unrounded 12.345. A missing, non-numeric or non-finite value gives "-" and no number.
  const auto number = export_finite_number(value);
  if (!number) return {"-", std::nullopt, std::string(token), std::nullopt};
  std::string text = fixed_decimal_text(*number, decimals);
  if (!units.empty()) text.append(" ").append(units);
  return {std::move(text), number, std::string(token), std::nullopt};
}

}  // namespace

// A missing member and one that is not an array both give an empty span, so callers loop without
// checks of their own. The span looks into the value rather than copying it, so the value must
// outlive it.
std::span<const json::Value> export_items(const json::Value* value) {
  if (value == nullptr || !value->is_array()) return {};
  return value->as_array();
}

std::string export_member_text(const json::Value& object, std::string_view key) {
  return json_value_text(object.find(key));
}

// Accepts "#" with three or six hex digits, such as "#abc" or "#a1b2c3". The length is tested
// first, so an empty text is not indexed.
bool is_export_color(std::string_view text) {
  if ((text.size() != 4 && text.size() != 7) || text[0] != '#') return false;
  return std::all_of(text.begin() + 1, text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); });
}

// The conversion and the finite check come after the type check, so a number held as a string does
// not count as a number.
std::optional<double> export_finite_number(const json::Value* value) {
  double x = 0;
  if (value == nullptr || !value->is_number() || !value->to_double(x) || !std::isfinite(x)) return std::nullopt;
  return x;
}

// A name made only of blanks counts as missing. Any other name is returned as it stands,
// untrimmed.
std::string export_boat_label(const json::Value& row) {
  std::string name = export_member_text(row, "teamName");
  return trim(name).empty() ? std::string("Unnamed") : name;
}

std::string fixed_decimal_text(double value, int decimals) {
  char buffer[512];
  // snprintf returns the length the full text needs, even when the buffer is too small, and that
  // length sizes the second attempt. The value 1 with 65535 decimals needs 65537 characters.
  const int n = std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  if (n >= 0 && static_cast<std::size_t>(n) < sizeof buffer) return buffer;
  std::string out(static_cast<std::size_t>(n) + 1, '\0');  // beyond 1e300 with many decimals
  std::snprintf(out.data(), out.size(), "%.*f", decimals, value);
  // The string had one extra place for the terminating zero that snprintf writes, which is not
  // part of the text.
  out.pop_back();
  return out;
}

// Leaves the text colour absent; columns that have one are built directly.
ExportColumn export_column(std::string key, std::string label, std::string units) {
  return {std::move(key), std::move(label), std::move(units), std::nullopt};
}

// Converts each payload section on its own and stores it at the same index, so the output keeps
// the payload's order whatever order the items finish in.
std::vector<ExportSection> export_race_sections(const json::Value& payload, const json::Value& options,
                                                Executor& executor) {
  // Stands in for a missing "logs" member. It lives outside the loop because the items refer to it
  // while they run.
  const json::Value empty_logs;
  const json::Value* logs = payload.find("logs");
  const auto sources = export_items(payload.find("sections"));
  std::vector<ExportSection> sections(sources.size());
  run_window_items(executor, sources.size(), [&](std::size_t s) {
    const json::Value& source = sources[s];
    ExportSection& section = sections[s];
    // The Metric column comes first, and one column for each log follows.
    section = {export_member_text(source, "id"), export_member_text(source, "title"), {export_column("metric", "Metric")},
               {}};
    std::vector<std::string> log_ids;
    for (const json::Value& id : export_items(source.find("logIds"))) {
      const ExportLogEntry entry =
          export_log_entry(logs != nullptr ? *logs : empty_logs, options, json_value_text(&id));
      section.columns.push_back({entry.log_id, entry.name, "", entry.color});
      // Collected in the same order as the columns, because the row builder gets this list to lay
      // out a row's cells.
      log_ids.push_back(entry.log_id);
    }
    for (const json::Value& row : export_items(source.find("rows"))) {
      ExportRow out;
      for (ExportTableCell& cell : build_export_label_row(row, log_ids, options).cells) {
        out.cells.push_back(document_cell(std::move(cell)));
      }
      section.rows.push_back(std::move(out));
    }
  });
  return sections;
}

// Builds the fixed columns followed by one column whose label, units and decimals the payload may
// set. Without valueFormatting that column is called "Value", has no units and shows one decimal.
ExportSection export_start_section(const json::Value& payload, const json::Value& options,
                                   std::string_view speed_unit) {
  std::string value_label = "Value";
  std::string value_units;
  int digits = kDefaultValueDigits;
  if (const json::Value* formatting = payload.find("valueFormatting");
      formatting != nullptr && formatting->is_object()) {
    // An empty label keeps "Value", while empty units are taken over and simply mean no unit.
    if (std::string label = export_member_text(*formatting, "label"); !label.empty()) value_label = std::move(label);
    value_units = export_member_text(*formatting, "units");
    // Only a whole JSON integer counts; a number written with a fraction keeps the default.
    if (const json::Value* d = formatting->find("digits"); d != nullptr && d->is_unsigned()) {
      // Limited before the cast: 2 stays 2 and 70000 becomes 65535.
      digits = static_cast<int>(std::min(d->as_unsigned(), kMaxDecimals));
    }
  }
  // Looked up once and used for both headings and cells, so the two agree on the unit.
  const std::string_view speed_label = window_speed_unit(speed_unit).label;
  ExportSection section{"start-table", "", {}, {}};
  for (const StartColumn& c : kStartColumns) {
    section.columns.push_back(export_column(std::string(c.key), std::string(c.label),
                                            std::string(c.units == kSpeedUnits ? speed_label : c.units)));
  }
  section.columns.push_back(export_column("valueAtGun", value_label, value_units));
  for (const json::Value& row : export_items(payload.find("rows"))) {
    ExportRow out;
    for (const StartColumn& c : kStartColumns) {
      if (c.token == "boat" || c.token == "text") {
        // The boat name is copied as it stands here, without the "Unnamed" that export_boat_label
        // would put in for a blank one.
        out.cells.push_back({export_member_text(row, c.key), std::nullopt, std::string(c.token), std::nullopt});
      } else {
        out.cells.push_back(
            measured_cell(row.find(c.key), c.decimals, c.units == kSpeedUnits ? speed_label : c.units, c.token));
      }
    }
    // Must come after the fixed cells, as its column comes after the fixed columns.
    out.cells.push_back(measured_cell(row.find("valueAtGun"), digits, value_units, "metric"));
    if (const json::Value* log_id = row.find("logId"); log_id != nullptr) {
      // The colour goes on the whole row, not just on the boat's name. Rows without a logId keep
      // their cells uncoloured.
      const auto color = lookup_boat_color(options, json_value_text(log_id));
      for (ExportCell& cell : out.cells) cell.textColor = color;
    }
    section.rows.push_back(std::move(out));
  }
  return section;
}

// The metric gives the section its title and one unit for the duration columns. When it is missing
// or not an object, both are empty.
ExportSection export_segments_section(const json::Value& payload, const json::Value& options) {
  const json::Value* metric = payload.find("metric");
  const bool has_metric = metric != nullptr && metric->is_object();
  const std::string units = has_metric ? export_member_text(*metric, "units") : std::string();
  ExportSection section{"segments",
                        has_metric ? export_member_text(*metric, "label") : std::string(),
                        {export_column("boat", "Boat")},
                        {}};
  for (const json::Value& duration : export_items(payload.find("durations"))) {
    // The duration's own text serves as the column key, so durations need different durationMs
    // values to stay apart in the CSV.
    section.columns.push_back(
        export_column(export_member_text(duration, "durationMs"), export_member_text(duration, "label"), units));
  }
  for (const json::Value& row : export_items(payload.find("rows"))) {
    const auto color = lookup_boat_color(options, export_member_text(row, "logId"));
    ExportRow out;
    // Fills the Boat column, so the segment cells that follow start at the first duration.
    out.cells.push_back({export_boat_label(row), std::nullopt, "boat", color});
    const json::Value* cells = row.find("cells");
    for (ExportTableCell& cell : build_export_segment_cells(cells != nullptr ? *cells : json::Value(), color)) {
      out.cells.push_back(document_cell(std::move(cell)));
    }
    section.rows.push_back(std::move(out));
  }
  return section;
}

// One row for the boats taken together, if wanted, then one for each series, in the payload's
// order.
ExportSection export_xy_section(const json::Value& payload, const json::Value& options) {
  const auto axis_label = [&](std::string_view key) {
    const json::Value* axis = payload.find(key);
    return axis != nullptr ? export_member_text(*axis, "label") : std::string();
  };
  // The options are on unless switched off: a missing flag or one that is not a boolean counts as
  // true.
  const auto flag = [&](std::string_view key) {
    const json::Value* v = options.find(key);
    return v == nullptr || !v->is_bool() || v->as_bool();
  };
  ExportSection section{
      "correlations",
      axis_label("xAxis") + " \u00d7 " + axis_label("yAxis"),
      {export_column("boat", "Boat"), export_column("correlation", "Correlation"), export_column("samples", "Samples")},
      {}};
  const auto add = [&](std::string label, const json::Value* stats, std::optional<std::string> color) {
    // Statistics without a finite correlation get no row at all, rather than a row with a dash.
    if (stats == nullptr || !export_finite_number(stats->find("correlation"))) return;
    section.rows.push_back(table_export::correlation_table_row(std::move(label), *stats, std::move(color)));
  };
  if (flag("showOverallCorrelation")) add("All boats", payload.find("overallStats"), std::nullopt);
  if (flag("showBoatCorrelation")) {
    for (const json::Value& series : export_items(payload.find("series"))) {
      add(export_boat_label(series), series.find("stats"),
          lookup_boat_color(options, export_member_text(series, "logId")));
    }
  }
  return section;
}

}  // namespace bw::core
