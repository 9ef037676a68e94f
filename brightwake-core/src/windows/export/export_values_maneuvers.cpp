// Values and maneuvers sections of the export document.
#include "brightwake/core/windows/export/export_values_maneuvers.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "brightwake/core/numeric/civil_time.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/session/list_orderings.h"
#include "brightwake/core/session/value_registry_export.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/core/text/line_split.h"
#include "brightwake/core/track/track_lookups.h"
#include "brightwake/core/windows/export/export_sections.h"
#include "brightwake/core/windows/window_routines.h"
#include "brightwake/core/windows/window_shared.h"

namespace bw::core {

namespace {

// One column of the values table. Its position in the list below is what links it to a cell.
struct ValuesColumn {
  std::string_view key;
  std::string_view label;
  std::string_view kind;
  bool counted;  // the text reads as the cell's number
};
// The order has to match that of the cells from value_registry_export_row, since
// build_value_registry_export_cells picks a cell's kind by its position alone. Memory has the kind
// "number" but is not counted, so its cells carry no number.
constexpr ValuesColumn kValuesColumns[] = {
    {"logs", "Logs", "number", true},      {"key", "Key", "text", false},         {"display", "Display", "text", false},
    {"units", "Unit", "text", false},      {"storage", "Storage", "text", false}, {"derived", "Source", "text", false},
    {"points", "Points", "number", true},  {"stored", "Stored", "number", true},  {"memory", "Memory", "number", false},
    {"mode", "Point mode", "text", false}, {"flags", "Flags", "text", false},
};

// The text read whole as a decimal number, when finite.
std::optional<double> parsed_number(const std::string& text) {
  // Text that does not parse, and text that parses to a value that is not finite, both give no
  // number.
  const auto number = parse_decimal_number(text);
  return number && std::isfinite(*number) ? number : std::nullopt;
}

// Only a JSON true counts; a missing member, a number or a string does not.
bool is_true(const json::Value* v) { return v != nullptr && v->is_bool() && v->as_bool(); }

// A missing option and one of another type both read as empty, which option_filters takes as no
// filter.
std::string option_text(const json::Value& options, std::string_view key) {
  const json::Value* v = options.find(key);
  return v != nullptr && v->is_string() ? v->as_string() : std::string();
}

bool option_filters(const std::string& option) { return !option.empty() && option != "all"; }

// Joins the searchable parts with spaces into one lower-case text. Besides the row's own members
// it holds the word Defined or Default, the labels of its logs and its flags, so a search can
// match any of these.
std::string values_search_text(const json::Value& row, const std::map<std::string, std::string>& labels) {
  std::string text;
  for (std::string_view key : {"key", "displayName", "units", "storage", "derived", "pointMode"}) {
    text.append(export_member_text(row, key)).append(" ");
  }
  text.append(is_true(row.find("defined")) ? "Defined" : "Default").append(" ");
  std::string log_labels;
  for (const json::Value& id : export_items(row.find("logIds"))) {
    const auto label = labels.find(json_value_text(&id));
    // A log without a known label adds nothing, so its bare id cannot be searched for.
    if (label == labels.end()) continue;
    if (!log_labels.empty()) log_labels += ' ';
    log_labels += label->second;
  }
  text.append(log_labels).append(" ");
  std::string flags;
  for (const json::Value& flag : export_items(row.find("flags"))) {
    if (!flags.empty()) flags += ' ';
    flags += json_value_text(&flag);
  }
  text += flags;
  // Only ASCII letters are lowered, here and in the query, so accented letters match only in the
  // same case.
  return ascii_lower(text);
}

// A row must pass each filter that is set: the search text, the log, the storage, the source and
// the defined-only switch. With no options set it is kept.
bool keeps_values_row(const json::Value& row, const json::Value& options,
                      const std::map<std::string, std::string>& labels) {
  const std::string query = ascii_lower(option_text(options, "query"));
  // A plain substring test: the query "DEF" is lowered to "def" and so finds both Defined and
  // Default rows.
  if (!query.empty() && values_search_text(row, labels).find(query) == std::string::npos) return false;
  if (const std::string log_id = option_text(options, "logId"); option_filters(log_id)) {
    const auto ids = export_items(row.find("logIds"));
    // The chosen log has to be among the row's logs, so a row without any logs fails this filter.
    if (std::none_of(ids.begin(), ids.end(), [&](const json::Value& id) { return json_value_text(&id) == log_id; })) {
      return false;
    }
  }
  for (std::string_view key : {"storage", "derived"}) {
    if (const std::string wanted = option_text(options, key);
        option_filters(wanted) && export_member_text(row, key) != wanted) {
      return false;
    }
  }
  const json::Value* defined_only = options.find("definedOnly");
  return !is_true(defined_only) || is_true(row.find("defined"));
}

ExportCell yes_no_cell(const json::Value* value) {
  return {is_true(value) ? "Yes" : "No", std::nullopt, "boolean", std::nullopt};
}

// Uses the first cell with the key. An empty display text shows as "-" but keeps its number, while
// a key that is not found gives "-" without one.
ExportCell maneuver_metric_cell(const json::Value& row, const std::string& key) {
  for (const json::Value& cell : export_items(row.find("cells"))) {
    const json::Value* cell_key = cell.find("key");
    if (json_value_text(cell_key) != key) continue;
    std::string text = json_value_text(cell.find("displayValue"));
    return {text.empty() ? std::string("-") : std::move(text), export_finite_number(cell.find("numericValue")),
            "metric", std::nullopt};
  }
  return {"-", std::nullopt, "metric", std::nullopt};
}

}  // namespace

// first_column says which table column the first text belongs to. With 6, the texts "12" and "5"
// fall under Points and Stored and get the numbers 12 and 5. Positions past the table's end become
// plain text cells.
std::vector<ExportCell> build_value_registry_export_cells(const std::vector<std::string>& texts,
                                                          std::size_t first_column) {
  std::vector<ExportCell> cells;
  cells.reserve(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::size_t column = first_column + i;
    const bool known = column < std::size(kValuesColumns);
    ExportCell cell{texts[i], std::nullopt, std::string(known ? kValuesColumns[column].kind : "text"), std::nullopt};
    if (known && kValuesColumns[column].counted) cell.sortValue = parsed_number(texts[i]);
    cells.push_back(std::move(cell));
  }
  return cells;
}

// Builds the cells for the columns that export_maneuvers_section sets up, and both must walk the
// same payload list in the same order. Rows are filled in parallel, each into the slot of its
// source row, so their order is kept.
std::vector<ExportRow> build_maneuver_export_rows(const json::Value& payload, bool summary,
                                                  const json::Value& time_labels, Executor& executor) {
  const auto columns = export_items(payload.find(summary ? "overallColumns" : "detailColumns"));
  std::vector<std::string> keys;
  for (const json::Value& column : columns) keys.push_back(export_member_text(column, "key"));
  const auto source = export_items(payload.find(summary ? "overallRows" : "detailRows"));
  std::vector<ExportRow> rows(source.size());
  run_window_items(executor, source.size(), [&](std::size_t i) {
    const json::Value& row = source[i];
    // Counts from 1 along the payload's order and fills the "#" column.
    const std::uint64_t counter = i + 1;
    ExportRow& out = rows[i];
    out.cells.reserve(keys.size() + (summary ? 1 : 3));
    out.cells.push_back({std::to_string(counter), static_cast<double>(counter), "number", std::nullopt});
    // These two cells match the Selected and Alt colour columns, which only the detail table has.
    // That is why it reserves three extra places and the summary one.
    if (!summary) {
      out.cells.push_back(yes_no_cell(row.find("selected")));
      out.cells.push_back(yes_no_cell(row.find("alternateColor")));
    }
    for (const std::string& key : keys) {
      if (key == "count") {
        out.cells.push_back(
            {export_member_text(row, "count"), export_finite_number(row.find("count")), "number", std::nullopt});
      } else if (key == "time") {
        // The event's time stays the cell's number even when a label replaces the text, so the
        // wording does not affect the value.
        const auto ts = export_finite_number(row.find("eventTs"));
        std::string text = json_value_text(time_labels.find(export_member_text(row, "eventId")));
        // A label given for the event comes first, then the UTC text of its time, then "-" when
        // there is neither.
        if (text.empty()) text = ts ? format_utc_timestamp_text(*ts) : std::string("-");
        out.cells.push_back({std::move(text), ts, "timestamp", std::nullopt});
      } else if (key == "boat") {
        out.cells.push_back({export_boat_label(row), std::nullopt, "boat", std::nullopt});
      } else {
        // The keys without a case of their own are looked up among the row's metric cells.
        out.cells.push_back(maneuver_metric_cell(row, key));
      }
    }
  });
  return rows;
}

// Filters first, then sorts what is left, and only then builds cells, so no cells are made for
// rows that are dropped.
ExportSection export_values_section(const json::Value& payload, const json::Value& options) {
  ExportSection section{"values", "", {}, {}};
  for (const ValuesColumn& c : kValuesColumns)
    section.columns.push_back(export_column(std::string(c.key), std::string(c.label)));
  // If a log is listed twice, the later label replaces the earlier one.
  std::map<std::string, std::string> labels;
  for (const json::Value& option : export_items(payload.find("logOptions")))
    labels[export_member_text(option, "logId")] = export_member_text(option, "label");
  // Pointers into the payload, so sorting moves no JSON values. The payload must stay unchanged
  // until the rows are built.
  std::vector<const json::Value*> kept;
  for (const json::Value& row : export_items(payload.find("rows"))) {
    if (keeps_values_row(row, options, labels)) kept.push_back(&row);
  }
  std::string sort_key = option_text(options, "sortKey");
  if (sort_key.empty()) sort_key = "key";
  // Any direction other than "desc", including a missing one, sorts ascending.
  const bool descending = option_text(options, "sortDirection") == "desc";
  // The sort is stable: rows that compare as equal keep their payload order. The direction goes
  // into the comparison instead of reversing the result, which would turn that order round.
  std::stable_sort(kept.begin(), kept.end(), [&](const json::Value* a, const json::Value* b) {
    return values_export_row_before(*a, *b, sort_key, descending);
  });
  for (const json::Value* row : kept) {
    section.rows.push_back({"data", build_value_registry_export_cells(value_registry_export_row(*row).cells)});
  }
  return section;
}

// The summary flag picks both the section id and the pair of payload lists: overallColumns and
// overallRows, or detailColumns and detailRows. The column headings are made here and the rows in
// build_maneuver_export_rows.
ExportSection export_maneuvers_section(const json::Value& payload, bool summary, const json::Value& options,
                                       Executor& executor) {
  ExportSection section{summary ? "summary" : "list",
                        export_member_text(payload, "filterContextLabel"),
                        {export_column("index", "#")},
                        {}};
  // Added before the payload's columns, in the order in which the row builder writes these two
  // cells.
  if (!summary) {
    section.columns.push_back(export_column("selected", "Selected"));
    section.columns.push_back(export_column("alternateColor", "Alt colour"));
  }
  for (const json::Value& column : export_items(payload.find(summary ? "overallColumns" : "detailColumns"))) {
    section.columns.push_back(export_column(export_member_text(column, "key"), export_member_text(column, "label"),
                                            export_member_text(column, "units")));
  }
  const json::Value* labels = options.find("timeLabelsByEventId");
  // Passed on when the options hold no label object; it is a local because the row builder takes a
  // reference.
  const json::Value none;
  section.rows =
      build_maneuver_export_rows(payload, summary, labels != nullptr && labels->is_object() ? *labels : none, executor);
  return section;
}

}  // namespace bw::core
