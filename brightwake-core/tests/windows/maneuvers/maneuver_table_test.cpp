/*
 * Checks how maneuver events become the text, columns and rows of the table. A JSON event is
 * looked up by column key and formatted into a cell, cells make up detail rows, and the selected
 * detail rows are grouped by log into overall rows. The overall step works from the numeric and
 * text values of the cells and not from their display text. Both sort functions reorder the given
 * rows in place. Small helpers build columns and rows in memory, so no session has to be loaded.
 */
#include "brightwake/core/windows/maneuvers/maneuver_table.h"

#include <gtest/gtest.h>

#include "brightwake/core/windows/maneuver_visuals/maneuver_visual_events.h"
#include "brightwake/json/value.h"
#include "core_test_support.h"

namespace bw::core {
namespace {

using test::parse_json;

// The metric key matters for speeds as well as the kind, so the speed cases below set it and the
// others leave it empty.
ManeuverColumnPresentation table_column(std::string key, std::string kind, std::string metric_key = "") {
  ManeuverColumnPresentation c;
  c.key = std::move(key);
  c.kind = std::move(kind);
  c.metric_key = std::move(metric_key);
  return c;
}

TEST(ManeuverTable, display_texts_follow_the_kind_and_the_speed_unit) {
  struct Case {
    ManeuverColumnPresentation column;
    std::optional<double> value;
    std::string unit;
    std::string shown;
  };
  // The tws_sgp_km_h_1 metric is shown unconverted, while sog turns 10 kn into 5.14 or 18.52. A
  // converted 111.12 loses its decimals, yet 100 in ms keeps two. Plain numbers drop trailing
  // zeros, and -0.001 becomes 0 without a minus sign. Integer halves round upwards, so 2.5 gives 3
  // but -2.5 gives -2. A signed duration of zero carries a plus.
  const Case cases[] = {
      {table_column("tws", "speed", "tws_sgp_km_h_1"), 31.5, "kn", "31.50"},
      {table_column("tws", "speed", "tws_sgp_km_h_1"), 31.5, "ms", "31.50"},
      {table_column("sog", "speed", "sog"), 10, "kn", "10.00"},
      {table_column("sog", "speed", "sog"), 10, "ms", "5.14"},
      {table_column("sog", "speed", "sog"), 10, "kmh", "18.52"},
      {table_column("sog", "speed", "sog"), 60, "kmh", "111"},
      {table_column("v", "meters_per_second_speed"), 100, "kn", "194"},
      {table_column("v", "meters_per_second_speed"), 100, "ms", "100.00"},
      {table_column("n", "number"), 99.999, "kn", "100"},
      {table_column("n", "number"), 100, "kn", "100"},
      {table_column("n", "number"), 0.5, "kn", "0.5"},
      {table_column("n", "number"), -0.001, "kn", "0"},
      {table_column("n", "angle"), 250.04, "kn", "250"},
      {table_column("n", "number"), 12.5, "kn", "12.5"},
      {table_column("n", "number"), std::nullopt, "kn", ""},
      {table_column("i", "integer"), 2.5, "kn", "3"},
      {table_column("i", "integer"), -2.5, "kn", "-2"},
      {table_column("d", "signed_duration_seconds"), 0, "kn", "+0.00s"},
      {table_column("d", "signed_duration_seconds"), 1.25, "kn", "+1.25s"},
      {table_column("d", "signed_duration_seconds"), -0.4, "kn", "-0.40s"},
  };
  for (const Case& c : cases) {
    // The -1 stands in for a missing value in the failure message only; the formatter itself gets
    // the empty optional.
    EXPECT_EQ(format_maneuver_cell_display(c.value, "", c.column, c.unit), c.shown)
        << c.column.kind << " " << c.value.value_or(-1) << " " << c.unit;
  }
  // A direction has no number, so the cell shows the text it is handed.
  EXPECT_EQ(format_maneuver_cell_display(std::nullopt, "P->S", table_column("dir", "direction"), "kn"), "P->S");
}

TEST(ManeuverTable, cells_read_the_event_and_its_values) {
  const json::Value event =
      parse_json(R"({"fromTack":" p","toTack":"s ","label":"Tack","transitionLabel":"H2->H1","sog":4,)"
                 R"("mode":2.5,"values":{"sog":9,"vmg":3.5,"note":"x","mode2":4}})");
  // The tacks are trimmed and put in capitals, so " p" and "s " give P->S. The pair goes ahead of
  // the transition label and the label, both of which this event also has.
  EXPECT_EQ(maneuver_direction_text(event), "P->S");
  // The word port is not accepted as a tack, so the pair fails and the label is used.
  EXPECT_EQ(maneuver_direction_text(parse_json(R"({"fromTack":"port","toTack":"S","label":"Tack"})")), "Tack");
  // A transitionLabel that is present but is not a string gives an empty text; the label is not
  // tried after it.
  EXPECT_EQ(maneuver_direction_text(parse_json(R"({"fromTack":"port","transitionLabel":1,"label":"Tack"})")), "");

  EXPECT_EQ(maneuver_event_number(event, "sog"), 4.0);  // the event's own entry wins
  EXPECT_EQ(maneuver_event_number(event, "vmg"), 3.5);
  // An own entry that is not a number does not block the lookup, which goes on to the values
  // object and finds 2.
  EXPECT_EQ(maneuver_event_number(parse_json(R"({"sog":"fast","values":{"sog":2}})"), "sog"), 2.0);
  EXPECT_FALSE(maneuver_event_number(parse_json(R"({"sog":null})"), "sog"));

  // A sailgp_mode cell turns the number into a text and leaves the numeric value empty. Here 2.5
  // gives F, while the 4 under mode2 has no text and shows nothing.
  const ManeuverCell mode = build_maneuver_detail_cell(event, table_column("mode", "sailgp_mode"), "kn");
  EXPECT_EQ(mode.text_value, "F");
  EXPECT_FALSE(mode.numeric_value);
  EXPECT_EQ(build_maneuver_detail_cell(event, table_column("mode2", "sailgp_mode"), "kn").display_value, "");
  // The event has no member called transition; for this key the cell takes its text from
  // transitionLabel.
  EXPECT_EQ(build_maneuver_detail_cell(event, table_column("transition", "text"), "kn").text_value, "H2->H1");
  EXPECT_EQ(build_maneuver_detail_cell(event, table_column("note", "text"), "kn").text_value, "x");
  // A number cell fills the numeric and display values and leaves the text empty, the reverse of
  // the mode cell above.
  const ManeuverCell vmg = build_maneuver_detail_cell(event, table_column("vmg", "number"), "kn");
  EXPECT_EQ(vmg.numeric_value, 3.5);
  EXPECT_EQ(vmg.display_value, "3.5");
  EXPECT_EQ(vmg.text_value, "");
}

TEST(ManeuverTable, value_columns_hide_document_keys_and_append_extra_keys) {
  ManeuverTypePresentation type;
  // time and boat are left out of the value keys although the type lists them, and invertTimeSec
  // stays only if a listed event carries it.
  type.list_column_order = {"time", "boat", "dir", "invertTimeSec", "sog"};
  const json::Value plain = parse_json(R"({"values":{"heelMax":3,"Ca2":1,"sog":2}})");
  const json::Value inverted = parse_json(R"({"invertTimeSec":1.5,"values":{"aaa":1}})");
  ResidentLog log;
  // The items hold pointers to the events and the log, so those are named variables that outlive
  // the list.
  std::vector<ManeuverListItem> items(1);
  items[0].event = &plain;
  items[0].log = &log;
  // Ca2 is hidden, sog is already in the type's order and is not repeated, and heelMax is new and
  // goes to the end.
  EXPECT_EQ(maneuver_value_column_keys(type, items), (std::vector<std::string>{"dir", "sog", "heelMax"}));
  // A second item on the same log brings invertTimeSec, which takes its listed place between dir
  // and sog. The extra keys are sorted over both items, so aaa comes before heelMax although it
  // was met later.
  items.push_back(items[0]);
  items[1].event = &inverted;
  EXPECT_EQ(maneuver_value_column_keys(type, items),
            (std::vector<std::string>{"dir", "invertTimeSec", "sog", "aaa", "heelMax"}));
  // A key without a presentation of its own gets a generated one: a number whose label is the key
  // with its first letter in capitals.
  const ManeuverColumnPresentation generated = lookup_maneuver_column_presentation("heelMax");
  EXPECT_EQ(generated.kind, "number");
  EXPECT_EQ(generated.label, "HeelMax");
}

// The log id is the team name, so rows with the same team form one group in the overall rows. Rows
// start selected, and the cell has neither text nor display value.
ManeuverDetailRow row(std::string id, double ts, std::optional<double> value, std::string team = "A") {
  ManeuverDetailRow r;
  r.event_id = std::move(id);
  r.log_id = team;
  r.team_name = std::move(team);
  r.event_ts = ts;
  r.selected = true;
  r.cells.push_back({"v", value, "", ""});
  return r;
}

std::vector<std::string> ids(const std::vector<ManeuverDetailRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.event_id);
  return out;
}

TEST(ManeuverTable, detail_rows_sort_stably_with_event_id_ties) {
  std::vector<ManeuverDetailRow> rows = {row("b", 5, 1), row("a", 5, 2), row("c", 1, std::nullopt)};
  // Key and direction are trimmed or lowercased before use. Rows a and b share the time 5, and the
  // tie goes to the lower id even when the order is descending.
  sort_maneuver_detail_rows(rows, " time ", "DESC");
  EXPECT_EQ(ids(rows), (std::vector<std::string>{"a", "b", "c"}));
  // A missing value ranks below every number: c comes first when ascending and, in the next sort,
  // last when descending.
  sort_maneuver_detail_rows(rows, "v", "asc");
  EXPECT_EQ(ids(rows), (std::vector<std::string>{"c", "b", "a"}));
  sort_maneuver_detail_rows(rows, "v", "desc");
  EXPECT_EQ(ids(rows), (std::vector<std::string>{"a", "b", "c"}));
  rows = {row("x", 1, 1, "beta"), row("y", 1, 1, "Alpha")};
  // A direction that is not desc is read as ascending. The team name decides before the event id,
  // so y of Alpha comes ahead of x of beta.
  sort_maneuver_detail_rows(rows, "boat", "up");
  EXPECT_EQ(ids(rows), (std::vector<std::string>{"y", "x"}));
}

TEST(ManeuverTable, overall_rows_aggregate_the_checked_rows_of_each_log) {
  const std::vector<ManeuverColumnPresentation> columns = {table_column("v", "number"),
                                                           table_column("dir", "direction")};
  // The values 1, 5 and 9 have the same median and mean, so one set of expectations serves both
  // modes. The 100 belongs to a row that is deselected below.
  std::vector<ManeuverDetailRow> rows = {row("1", 1, 1, "B"), row("2", 2, 5, "B"), row("3", 3, 9, "B"),
                                         row("4", 4, 100, "A")};
  rows[0].cells.push_back({"dir", std::nullopt, "P->S", "P->S"});
  rows[1].cells.push_back({"dir", std::nullopt, "S->P", "S->P"});
  // Log A then has no selected row and gets no overall row at all, rather than one with a count of
  // 0.
  rows[3].selected = false;
  for (std::string_view mode : {"median", "average"}) {
    const auto overall = build_maneuver_overall_rows(rows, columns, mode, "kn");
    ASSERT_EQ(overall.size(), 1u) << mode;
    EXPECT_EQ(overall[0].count, 3u);
    EXPECT_EQ(overall[0].cells[0].numeric_value, 5.0);
    EXPECT_EQ(overall[0].cells[0].display_value, "5");
    // Two rows of the group disagree on the direction, so the overall cell is left blank.
    EXPECT_EQ(overall[0].cells[1].display_value, "");
  }
  // Once those two agree, their text is shown. The third row has no direction cell, and that does
  // not count as a disagreement.
  rows[1].cells[1].text_value = "P->S";
  EXPECT_EQ(build_maneuver_overall_rows(rows, columns, "median", "kn")[0].cells[1].text_value, "P->S");
  // The per-log step: the group's first row names the log; the median of 5 and 9 is 7.
  const ManeuverDetailRow* group[] = {&rows[1], &rows[2]};
  const ManeuverOverallRow one = build_maneuver_overall_row(group, columns, "median", "kn");
  EXPECT_EQ(one.log_id, "B");
  EXPECT_EQ(one.count, 2u);
  EXPECT_EQ(one.cells[0].numeric_value, 7.0);
  // With nothing selected the result is an empty list, not a row of empty cells.
  for (auto& r : rows) r.selected = false;
  EXPECT_TRUE(build_maneuver_overall_rows(rows, columns, "median", "kn").empty());
}

// An overall row covers many events and has no time of its own, so the time key sorts by count.
// Teams a and b tie at 2 and are put in name order even though the direction is descending.
TEST(ManeuverTable, overall_rows_sort_by_count_for_time) {
  std::vector<ManeuverOverallRow> rows(3);
  rows[0].team_name = "b";
  rows[0].count = 2;
  rows[1].team_name = "a";
  rows[1].count = 2;
  rows[2].team_name = "c";
  rows[2].count = 1;
  sort_maneuver_overall_rows(rows, "time", "desc");
  EXPECT_EQ(rows[0].team_name, "a");
  EXPECT_EQ(rows[1].team_name, "b");
  EXPECT_EQ(rows[2].team_name, "c");
}

// Parsing trims, ignores case and never fails: text it does not know falls back to kn, detail or
// median. The payload can therefore use the results without a further check.
TEST(ManeuverTable, parsers_normalise_free_text) {
  EXPECT_EQ(parse_maneuvers_speed_unit(" KM/H "), "kmh");
  EXPECT_EQ(parse_maneuvers_speed_unit("mph"), "kn");
  EXPECT_EQ(parse_maneuvers_speed_unit("M/S"), "ms");
  EXPECT_EQ(parse_maneuvers_view_mode(" Overall"), "overall");
  EXPECT_EQ(parse_maneuvers_view_mode("table"), "detail");
  EXPECT_EQ(parse_maneuvers_aggregate_mode("AVERAGE"), "average");
  EXPECT_EQ(parse_maneuvers_aggregate_mode(""), "median");
}

}  // namespace
}  // namespace bw::core
