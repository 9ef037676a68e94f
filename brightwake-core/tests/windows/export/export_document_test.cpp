// The export document: its checks in order, the window table, the CSV that spreadsheets read as
// text, and the HTML page with escaped texts, palettes and boat colours.
#include "brightwake/core/windows/export/export_document.h"

#include <gtest/gtest.h>

#include "brightwake/core/windows/table_export/export_text.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "brightwake/core/windows/export/export_document_render.h"
#include "brightwake/core/windows/export/export_values_maneuvers.h"
#include "brightwake/core/windows/start/start_window_payload.h"
#include "brightwake/json/reader.h"
#include "brightwake/json/record.h"
#include "core_test_support.h"
#include "session/session_fixtures.h"

namespace bw::core {
namespace {

using testing::FixtureColumn;
using testing::load_session;
using testing::session_log;

// Checks the export from the innermost step outwards: quoting one CSV field, rendering hand-built
// sections to CSV and HTML, then building whole documents from a resident session. Small builders
// make the sections, rendered documents and requests, so a test states little beyond what it
// varies. Requests go through build_export_document, which answers with a coded error or with a
// document whose html and csv are filled, and the text writer turns that record into JSON. The
// later tests run the same work in order and split over threads and demand equal strings. parse
// dereferences its result unchecked, so its input must be valid JSON.
json::Value parse(std::string_view text) { return *json::parse(text); }

// A leading =, +, -, @, tab or carriage return earns an apostrophe, unless the whole field reads
// as a number or is a lone minus, which the tables write for a missing value.
TEST(ExportDocument, spreadsheet_formulas_stay_text) {
  struct Case {
    const char* field;
    const char* written;
  };
  // -1e and -3.2.1 begin like numbers but do not end as one, so they are prefixed, while a=1
  // passes because only the first character counts. The field with a carriage return needs CSV
  // quotes too, and its apostrophe goes inside them.
  const std::vector<Case> cases = {
      {"=1+1", "'=1+1"},    {"+SUM(A1)", "'+SUM(A1)"}, {"-x", "'-x"},         {"@cmd", "'@cmd"},    {"\tx", "'\tx"},
      {"\rx", "\"'\rx\""},      {"-3.2", "-3.2"},          {"+3", "+3"},          {"1.5e-7", "1.5e-7"}, {"-", "-"},
      {"-.5", "-.5"},       {"-1e", "'-1e"},           {"-3.2.1", "'-3.2.1"}, {"a=1", "a=1"},       {"", ""},
      {"Boat A", "Boat A"},
  };
  for (const Case& c : cases) EXPECT_EQ(csv_quote_field(c.field), c.written) << c.field;
}

// Sets only the id, title and sections; header lines and plot keep their defaults. The document is
// moved into the renderer, which hands it back with html and csv filled in.
BrightwakeExportDocument rendered(std::string window_id, std::string title, std::vector<ExportSection> sections,
                                  bool light = true) {
  BrightwakeExportDocument document;
  document.window_id = std::move(window_id);
  document.title = std::move(title);
  document.sections = std::move(sections);
  return render_export_html_document(std::move(document), light);
}

// Columns and cells are filled by position, so a change in the member order of ExportColumn or
// ExportCell style aggregates must be followed here. Columns get no units or colour, and cells get
// no sort value. Rows keep the default kind, which the CSV includes.
ExportSection section(std::string id, std::vector<std::string> keys, std::vector<std::vector<std::string>> rows) {
  ExportSection s{std::move(id), "", {}, {}};
  for (auto& k : keys) s.columns.push_back({k, k + " label", "", std::nullopt});
  for (auto& r : rows) {
    ExportRow row;
    for (auto& text : r) row.cells.push_back({text, std::nullopt, "text", std::nullopt});
    s.rows.push_back(std::move(row));
  }
  return s;
}

// The columns of all sections merge by key in the order they first appear: a gives sog and x, b
// reuses sog and adds y and -bad. A row leaves the columns of other sections empty, so a ends in
// two empty fields and b has a gap under x.
TEST(ExportDocument, csv_is_one_table_over_every_section) {
  std::vector<ExportSection> sections = {section("a", {"sog", "x"}, {{"1,5", "say \"hi\""}}),
                                         section("b", {"sog", "y", "-bad"}, {{"2", "line\nbreak", "=cmd"}})};
  // A divider carries one cell and is left out of the CSV. In the HTML it spans the full width of
  // its own section, here three columns, not the four of the merged table.
  sections[1].rows.push_back({"divider", {{"Leg 2", std::nullopt, "label", std::nullopt}}});
  const auto document = rendered("values", "Values", sections);
  // Header keys pass through the same quoting as cells, hence '-bad. Lines are joined with CRLF
  // and the last one has no line break after it.
  EXPECT_EQ(document.csv,
            "Section,sog,x,y,'-bad\r\n"
            "a,\"1,5\",\"say \"\"hi\"\"\",,\r\n"
            "b,2,,\"line\nbreak\",'=cmd");
  EXPECT_NE(document.html.find(R"(<tr class="divider"><th colspan="3">Leg 2</th></tr>)"), std::string::npos);
}

// Three fixed columns, index, selected and alternateColor, come before those of the payload. The
// formula-like name gets its apostrophe, while the negative speed stays a plain number that a
// spreadsheet can add up.
TEST(ExportDocument, a_team_name_that_looks_like_a_formula_is_text_in_the_csv) {
  const json::Value payload = parse(R"({"filterContextLabel":"Tacks",
      "detailColumns":[{"key":"boat","label":"Boat"},{"key":"time","label":"Time"},{"key":"vmg","label":"VMG","units":"kn"}],
      "detailRows":[{"teamName":"=1+1","eventId":"e1","eventTs":86400000,"selected":true,
                     "cells":[{"key":"vmg","displayValue":"-3.5","numericValue":-3.5}]},
                    {"teamName":"  ","eventId":"e2","cells":[]}]})");
  // The option gives e2 a ready time label. Event e1 has none, so its time is written from
  // eventTs: 86400000 ms is exactly one day after the epoch, 1970-01-02 00:00:00.000 UTC. A blank
  // team name becomes Unnamed, and a missing cell becomes a minus.
  const ExportSection list =
      export_maneuvers_section(payload, false, parse(R"({"timeLabelsByEventId":{"e2":"12:03:04"}})"));
  const auto document = rendered("maneuvers-list", "Maneuvers", {list});
  EXPECT_EQ(document.csv,
            "Section,index,selected,alternateColor,boat,time,vmg\r\n"
            "list,1,Yes,No,'=1+1,1970-01-02 00:00:00.000 UTC,-3.5\r\n"
            "list,2,No,No,Unnamed,12:03:04,-");
  EXPECT_EQ(list.title, "Tacks");
  // Cell 4 is the time column. Its sort value is the raw timestamp rather than the shown text, so
  // rows order by instant whatever label is displayed.
  EXPECT_EQ(list.rows[0].cells[4].sortValue, 86400000.0);
  EXPECT_EQ(list.rows[0].cells[5].sortValue, -3.5);

  // In the overall form a row holds its values directly under the column keys, without a cells
  // list. One payload column gives two in the section, because a leading column is added.
  const json::Value overall =
      parse(R"({"overallColumns":[{"key":"count","label":"Count"}],"overallRows":[{"count":4}]})");
  const ExportSection summary = export_maneuvers_section(overall, true, json::Value());
  ASSERT_EQ(summary.columns.size(), 2u);
  EXPECT_EQ(summary.id, "summary");
  EXPECT_EQ(summary.rows[0].cells[1].text, "4");
  EXPECT_EQ(summary.rows[0].cells[1].sortValue, 4.0);
}

// Colours are checked before they reach a style attribute: #abc is widened to #AABBCC, while
// #12345 with five digits and the name green are dropped and leave no style.
TEST(ExportDocument, html_escapes_every_text_and_styles_boat_colours) {
  ExportSection s{"t", "<Legs> & \"gates\"", {{"boat", "Boat", "", "#FFA500"}, {"sog", "SOG", "kn", "green"}}, {}};
  // Tokens become class names with one dash for each character that does not fit, counted in
  // characters and not in UTF-8 bytes. The accented token thus gives d-j--vu, where the double
  // dash stands for the second accented letter and the space.
  s.rows.push_back({"data",
                    {{"<b>", std::nullopt, "best result", std::string("#abc")},
                     {"O'Neil", std::nullopt, "negative", std::string("#12345")},
                     {"x", std::nullopt, "d\u00e9j\u00e0 vu", std::nullopt}}});
  BrightwakeExportDocument document;
  document.title = "A & B";
  document.header_lines = {"Line <1>"};
  document.sections = {s};
  const auto light = render_export_html_document(std::move(document), true);
  const std::string& html = light.html;
  // rfind with position 0 can only match at the very start, so this checks a prefix and does not
  // search the rest of the page.
  EXPECT_EQ(html.rfind("<!doctype html><html><head><meta charset=\"utf-8\"><style>body{font:13px "
                       "system-ui;margin:24px;background:#ffffff;color:#17212b}",
                       0),
            0u);
  // The pieces are searched one by one, so their order on the page is not checked here. An
  // apostrophe in text stays as it is, while <, >, & and the double quote are escaped.
  for (
      const char* piece :
      {"<h1>A &amp; B</h1>", "<div>Line &lt;1&gt;</div>", "<h2>&lt;Legs&gt; &amp; &quot;gates&quot;</h2>",
       "<th>SOG (kn)</th>",
       R"(<td class="token-best-result" style="color:#AABBCC;-webkit-text-stroke:0.8px #000000a6;paint-order:stroke fill">&lt;b&gt;</td>)",
       R"(<td class="token-negative">O'Neil</td>)", R"(<td class="token-d-j--vu">x</td>)",
       ".token-negative{color:#b42318}",
       R"(<th style="color:#FFA500;-webkit-text-stroke:0.8px #000000a6;paint-order:stroke fill">Boat</th>)"}) {
    EXPECT_NE(html.find(piece), std::string::npos) << piece;
  }
  EXPECT_TRUE(html.ends_with("</tbody></table></body></html>"));
  // A document without sections still renders: the CSV is just its header, with the Section column
  // alone and no line break.
  const auto dark = rendered("race", "R", {}, false);
  EXPECT_NE(dark.html.find("background:#0b0f13"), std::string::npos);
  EXPECT_NE(dark.html.find(".token-negative{color:#ff938a}"), std::string::npos);
  EXPECT_EQ(dark.csv, "Section");
}

// Builds a request that passes the contract check. The expected revisions keep their defaults, so
// a case that wants a mismatch sets one itself. Both JSON arguments go through parse and must be
// valid JSON, even where the window is meant to refuse them.
ExportDocumentRequest export_request(std::string window_id, std::string_view window_request,
                                     std::string_view options = "{}") {
  ExportDocumentRequest r;
  r.contract_name = "BrightwakeExportDocumentRequest";
  r.contract_version = 1;
  r.window_id = std::move(window_id);
  r.window_request = parse(window_request);
  r.options = parse(options);
  r.header_lines = {"Regatta", "Race 1"};
  return r;
}

// The smallest values request these tests use: a contract name and version with no further fields.
constexpr std::string_view kValuesRequest = R"({"contractName":"BrightwakeValuesWindowRequest","contractVersion":3})";

// Several requests break more than one rule on purpose, so the code that comes back shows which
// check ran first: contract, then revisions, then window id, then reading the request, then the
// window's own builder.
TEST(ExportDocument, checks_run_in_order_and_name_the_window) {
  ResidentSession session =
      load_session({session_log("a", 3, {FixtureColumn{"sog", "value", "f32", {1, 2, 3}, {}}})});
  // An empty message means that only the code is compared. The request is held by value in a
  // non-const vector, so a case can be changed through cases.back() after it is added.
  struct Case {
    const char* name;
    ExportDocumentRequest request;
    std::string code;
    std::string message;
  };
  std::vector<Case> cases;
  // Both the version and the model revision are wrong here; the contract error must win.
  cases.push_back({"version 2", export_request("values", kValuesRequest), "export_contract",
                   "Unsupported export document contract"});
  cases.back().request.contract_version = 2;
  cases.back().request.expected_model_revision = 99;
  // Races is no known window either, yet the stale model is reported first.
  cases.push_back({"stale model before the window", export_request("Races", kValuesRequest), "export_revision_mismatch",
                   "Session changed while preparing export"});
  cases.back().request.expected_model_revision = 99;
  cases.push_back({"stale selection", export_request("values", kValuesRequest), "export_revision_mismatch",
                   "Session changed while preparing export"});
  cases.back().request.expected_selection_revision = 99;
  // With current revisions the id is looked at. The message quotes it as sent, blanks included,
  // which is why two spaces stand before Races.
  cases.push_back({"unknown window", export_request(" Races ", kValuesRequest), "export_window_unsupported",
                   "Unsupported export window  Races "});
  // An empty array is valid JSON, so parse accepts it, but it is no request object and fails when
  // the window request is read.
  cases.push_back({"unreadable request", export_request("values", "[]"), "export_request_invalid", ""});
  // The builder's own text is passed on as the message, under the one code shared by the refusals
  // of all windows below.
  cases.push_back({"builder refusal", export_request("values", R"({"contractName":"X","contractVersion":3})"),
                   "export_window_failed", "Expected BrightwakeValuesWindowRequest, got X"});
  // The id with blanks and a capital still reaches the race window: an unknown id would give
  // export_window_unsupported instead.
  cases.push_back({"race window refusal",
                   export_request(" Race ", R"({"contractName":"x","contractVersion":2,"metricKeys":[]})"),
                   "export_window_failed", ""});
  cases.push_back({"start window refusal",
                   export_request("start", R"({"contractName":"x","contractVersion":1,"windAngleDeg":0})"),
                   "export_window_failed", ""});
  cases.push_back(
      {"segments window refusal",
       export_request(
           "Segments",
           R"({"contractName":"x","contractVersion":1,"metricKey":"sog","mode":"max","durationSeconds":[],"sort":{"kind":"boat","direction":"asc"}})"),
       "export_window_failed", ""});
  cases.push_back({"XY window refusal",
                   export_request("xy-correlations",
                                  R"({"contractName":"x","contractVersion":2,"xMetricKey":"a","yMetricKey":"b"})"),
                   "export_window_failed", ""});
  // A moved fleet role shares its code with the other stale revisions, and only the message tells
  // them apart.
  cases.push_back({"fleet roles moved", export_request("values", kValuesRequest), "export_revision_mismatch",
                   "Fleet-role revision changed while preparing export"});
  cases.back().request.expected_fleet_role_revision = 5;
  for (const Case& c : cases) {
    auto document = build_export_document(session, c.request);
    // The ASSERT forms leave the test at the first failure, so error() is read only on a refused
    // result and element 0 only when there is one.
    ASSERT_FALSE(document.ok()) << c.name;
    ASSERT_EQ(document.error().size(), 1u) << c.name;
    EXPECT_EQ(document.error()[0].code, c.code) << c.name;
    if (!c.message.empty()) {
      EXPECT_EQ(document.error()[0].message, c.message) << c.name;
    }
  }
}

// The request asks for the maximum over durations of 0 and 2 seconds. The highest sample is 9, so
// that figure is looked for in the CSV.
TEST(ExportDocument, the_segments_window_is_built_and_exported) {
  ResidentSession session =
      load_session({session_log("a", 5, {FixtureColumn{"sog", "value", "f32", {1, 2, 9, 4, 5}, {}}})});
  auto document = build_export_document(
      session, export_request("segments", R"({"contractName":"BrightwakeSegmentsWindowRequest","contractVersion":1,)"
                                          R"("metricKey":"sog","mode":"max","durationSeconds":[0,2],)"
                                          R"("sort":{"kind":"duration","durationMs":0,"direction":"desc"}})"));
  // GoogleTest evaluates the streamed message only when the assertion fails, so error() is not
  // touched on a good result.
  ASSERT_TRUE(document.ok()) << document.error().front().message;
  EXPECT_EQ(document->window_id, "segments");
  ASSERT_EQ(document->sections.size(), 1u);
  EXPECT_FALSE(document->sections.front().rows.empty());
  EXPECT_NE(document->csv.find("9"), std::string::npos) << document->csv;
}

// Window ids are trimmed and compared without regard to case, and the document carries the plain
// form values. The revisions given match the session, so the checks let the request through.
TEST(ExportDocument, values_window_exports_its_table) {
  ResidentSession session = load_session({session_log("a", 3, {FixtureColumn{"sog", "value", "f32", {1, 2, 3}, {}}})});
  ExportDocumentRequest request =
      export_request("  VALUES", kValuesRequest, R"({"exportLightMode":"no","query":"SOG"})");
  request.expected_fleet_role_revision = 0;
  request.expected_model_revision = session.revisions.model_revision;
  auto document = build_export_document(session, request);
  ASSERT_TRUE(document.ok()) << document.error().front().message;
  EXPECT_EQ(document->window_id, "values");
  EXPECT_EQ(document->title, "Values");
  EXPECT_EQ(document->header_lines, (std::vector<std::string>{"Regatta", "Race 1"}));
  EXPECT_FALSE(document->plot.has_value());
  ASSERT_EQ(document->sections.size(), 1u);
  ASSERT_EQ(document->sections[0].rows.size(), 1u) << document->csv;
  EXPECT_EQ(document->csv.substr(0, document->csv.find("\r\n")),
            "Section,logs,key,display,units,storage,derived,points,stored,memory,mode,flags");
  // One row follows the header and nothing follows that row, so the whole remainder can be
  // compared. The 12 B are three f32 samples of four bytes each.
  EXPECT_EQ(document->csv.substr(document->csv.find("\r\n") + 2),
            "values,1,sog,SOG,kn,dense,no,3,3,12 B,normal,Defined")
      << document->csv;
  EXPECT_NE(document->html.find("background:#ffffff"), std::string::npos);  // a text option counts as absent
  // A document without a plot leaves the key out of its JSON rather than writing null.
  const std::string text = json::write_contract_compact(*document);
  EXPECT_EQ(text.find("\"plot\""), std::string::npos);
  EXPECT_NE(text.find(R"("sections":[{"id":"values","title":"","columns":[{"key":"logs","label":"Logs","units":""})"),
            std::string::npos);
}

// The plot carries the start payload as its writer writes it: the envelope text's keys, in order.
TEST(ExportDocument, the_start_plot_keeps_the_payloads_key_order) {
  ResidentSession session = load_session({});
  const std::string start_request =
      R"({"contractName":"BrightwakeStartWindowRequest","contractVersion":1,"windAngleDeg":45,"bearingReference":"true"})";
  auto document = build_export_document(session, export_request("start", start_request));
  ASSERT_TRUE(document.ok()) << document.error().front().message;
  ASSERT_TRUE(document->plot.has_value());
  // The payload is built a second time straight from the same session and request text, as the
  // reference for the copy inside the plot. Equal compact texts mean equal keys, values and key
  // order.
  auto payload = build_start_window_payload(session, *json::read_contract_from_text<StartWindowRequest>(start_request));
  ASSERT_TRUE(payload.ok());
  const std::string payload_text = json::write_contract_compact(*payload);
  ASSERT_TRUE(payload_text.starts_with(R"({"contractName":"BrightwakeStartWindowPayload","contractVersion":1,)"));
  EXPECT_EQ(json::to_compact(document->plot->prepared_payload), payload_text);
  // The writer takes the document by move, so this comes after the last look at document->plot.
  const std::string text = write_export_document_text(std::move(*document));
  EXPECT_NE(text.find(R"("plot":{"kind":"start","preparedPayload":)" + payload_text + ","), std::string::npos) << text;
}

// The window id and the request's viewMode together choose the form: the summary window is a
// summary even when the view says detail, while the list window follows the view.
TEST(ExportDocument, maneuvers_export_as_list_or_summary) {
  ResidentSession session = load_session({session_log("a", 3)});
  ResidentLog& log = *session.mutable_log_for_handle(session.log_order[0]);
  log.metadata.team_name = "=1+1";
  // The maneuver data is a shared pointer to a const value, so it is replaced as a whole and not
  // edited in place.
  log.maneuver_data = std::make_shared<const json::Value>(parse(R"({"eventsByType":{"tack":[
      {"type":"tack","eventTs":1000,"sourceIndex":1,"fromTack":"P","toTack":"S","values":{"lossm":2.5}}]}})"));
  // VIEW is a placeholder that each case overwrites with its own view. The search is
  // case-sensitive, so it does not stop at the key viewMode.
  const std::string request = R"({"contractName":"BrightwakeManeuversWindowRequest","contractVersion":1,
      "allowedTypeIds":["tack"],"viewMode":"VIEW"})";
  struct Case {
    std::string window_id;
    std::string view;
    std::string title;
    std::string section;
  };
  const std::vector<Case> cases = {{"Maneuvers-Summary", "detail", "Maneuvers Summary", "summary"},
                                   {"maneuvers-list", "detail", "Maneuvers", "list"},
                                   {"maneuvers-list", "overall", "Maneuvers Summary", "summary"}};
  for (const Case& c : cases) {
    std::string window_request = request;
    window_request.replace(window_request.find("VIEW"), 4, c.view);
    auto document = build_export_document(session, export_request(c.window_id, window_request));
    ASSERT_TRUE(document.ok()) << document.error().front().message;
    EXPECT_EQ(document->title, c.title) << c.window_id << " " << c.view;
    EXPECT_EQ(document->sections.at(0).id, c.section) << c.window_id << " " << c.view;
    EXPECT_EQ(document->window_id, c.window_id == "maneuvers-list" ? "maneuvers-list" : "maneuvers-summary");
  }
  // Here viewMode is left out altogether and the request is still accepted. The commas around the
  // name show that it fills a field of its own.
  auto list = build_export_document(
      session, export_request("maneuvers-list", R"({"contractName":"BrightwakeManeuversWindowRequest",
      "contractVersion":1,"allowedTypeIds":["tack"]})"));
  ASSERT_TRUE(list.ok());
  EXPECT_NE(list->csv.find(",'=1+1,"), std::string::npos) << list->csv;
}

// Three boats with a few hundred maneuvers between them (more rows than one rendered stretch), a
// gap in a speed column and a second maneuver type.
ResidentSession fleet_with_maneuvers() {
  const std::uint64_t rows = 40;
  std::vector<std::string> logs;
  for (const char* id : {"a", "b", "c"}) {
    std::vector<double> sog, vmg;
    for (std::uint64_t i = 0; i < rows; ++i) {
      // The letter of the id shifts the pattern, so the boats differ but repeat exactly from run
      // to run. For a, whose code is 97, row 0 gives 97 % 11 = 9 and a speed of 5.0 + 9 * 0.3 =
      // 7.7. Row 7 is the gap.
      sog.push_back(i == 7 ? std::nan("") : 5.0 + static_cast<double>((i * 7 + id[0]) % 11) * 0.3);
      vmg.push_back(3.0 + static_cast<double>((i * 5 + id[0]) % 9) * 0.2);
    }
    logs.push_back(session_log(id, rows, {FixtureColumn{"sog", "value", "f32", sog, {}},
                                          FixtureColumn{"vmg", "value", "f64", vmg, {}}}));
  }
  ResidentSession session = load_session(logs);
  for (std::uint64_t handle : session.log_order) {
    ResidentLog& log = *session.mutable_log_for_handle(handle);
    log.metadata.team_name = "Team " + log.log_id;
    json::Array tacks, gybes;
    // Every tenth maneuver is a gybe, so each log has 135 tacks and 15 gybes, and the fleet has
    // 405 tacks.
    for (int k = 0; k < 150; ++k) {
      json::Object values;
      // Only seven different losses exist, so sorting by lossm meets many ties, and their order
      // must not depend on how the work is split.
      values.insert("lossm", json::Value(1.0 + (k * 3 + log.log_id[0]) % 7 * 0.4));
      values.insert("minSpeed", json::Value(4.0 + k % 5 * 0.1));
      (k % 10 == 9 ? gybes : tacks)
          .push_back(json::make_object({{"type", k % 10 == 9 ? "gybe" : "tack"},
                                        {"eventTs", 1000.0 + k * 1000.0 + log.log_id[0]},
                                        {"sourceIndex", static_cast<std::uint64_t>(k % rows)},
                                        {"fromTack", k % 2 ? "P" : "S"},
                                        {"toTack", k % 2 ? "S" : "P"},
                                        {"values", json::Value(std::move(values))}}));
    }
    log.maneuver_data = std::make_shared<const json::Value>(json::make_object(
        {{"eventsByType", json::make_object({{"gybe", std::move(gybes)}, {"tack", std::move(tacks)}})}}));
  }
  return session;
}

// The selected events are named by log id and eventTs. In the fixture the time is 1000 + k * 1000
// plus the letter's code, so a with k = 0 is a|1097 and b with k = 4 is b|5098. Change that
// formula and these ids no longer match.
TEST(ExportDocument, documents_built_in_parts_are_the_documents_built_in_order) {
  const std::string maneuvers = R"({"contractName":"BrightwakeManeuversWindowRequest","contractVersion":1,
      "allowedTypeIds":["tack","gybe"],"activeType":"tack","sortKey":"lossm","sortDirection":"desc",
      "selectedEventIds":["a|1097","a|2097","b|1098","b|5098","c|4099"],"alternateColorEventIds":["a|2097"]})";
  const std::vector<ExportDocumentRequest> requests = {
      export_request("maneuvers-list", maneuvers, R"({"timeLabelsByEventId":{"b|4098":"Late tack"}})"),
      export_request("maneuvers-summary", maneuvers),
      export_request("values", kValuesRequest, R"({"sortKey":"points","sortDirection":"desc"})"),
      export_request("segments", R"({"contractName":"BrightwakeSegmentsWindowRequest","contractVersion":1,
          "metricKey":"sog","mode":"max","durationSeconds":[0,2],
          "sort":{"kind":"duration","durationMs":0,"direction":"desc"}})"),
      export_request("xy-correlations", R"({"contractName":"BrightwakeXyWindowRequest","contractVersion":2,
          "xMetricKey":"sog","yMetricKey":"vmg"})"),
  };
  for (const ExportDocumentRequest& request : requests) {
    // The session is passed as the function that makes it, so the helper can create sessions
    // itself for the two builds.
    auto [in_order, in_parts] = test::build_in_order_and_in_parts(
        fleet_with_maneuvers,
        [&](ResidentSession& session, Executor& executor) { return build_export_document(session, request, executor); });
    ASSERT_TRUE(in_order.ok()) << request.window_id << ": " << in_order.error().front().message;
    ASSERT_TRUE(in_parts.ok()) << request.window_id;
    EXPECT_FALSE(in_order->sections.at(0).rows.empty()) << request.window_id;
    EXPECT_EQ(in_order->html, in_parts->html) << request.window_id;
    EXPECT_EQ(in_order->csv, in_parts->csv) << request.window_id;
    // The text of the document built in order is the reference for both the record writer and the
    // threaded writer on the document built in parts.
    const std::string text = json::write_contract_compact(*in_order);
    EXPECT_EQ(text, json::write_contract_compact(*in_parts)) << request.window_id;
    test::ThreadPerPart threads(4);
    EXPECT_EQ(write_export_document_text(*in_parts, threads), text) << request.window_id;
  }
}

// A long section, an empty one and a short one put the joins at uneven places, inside a section as
// well as between sections.
TEST(ExportDocument, rows_rendered_in_stretches_join_in_section_order) {
  std::vector<std::vector<std::string>> many;
  for (int i = 0; i < 600; ++i) many.push_back({"r" + std::to_string(i), std::to_string(i)});
  std::vector<ExportSection> sections = {section("long", {"name", "n"}, many), section("empty", {"name"}, {}),
                                         section("short", {"name", "m"}, {{"s", "1"}})};
  sections[0].rows[300].kind = "divider";
  BrightwakeExportDocument document;
  document.title = "T";
  document.sections = sections;
  test::ThreadPerPart threads(4);
  // The document is passed by copy both times, so the two renderings start from the same input.
  const auto in_parts = render_export_html_document(document, true, threads);
  const auto in_order = render_export_html_document(document, true);
  EXPECT_EQ(in_parts.html, in_order.html);
  EXPECT_EQ(in_parts.csv, in_order.csv);
  // The divider row leaves the CSV; the others keep their order.
  EXPECT_EQ(std::count(in_order.csv.begin(), in_order.csv.end(), '\n'), 600);
  EXPECT_LT(in_order.csv.find("long,r299,299"), in_order.csv.find("long,r301,301"));
  EXPECT_LT(in_order.html.find(">r599<"), in_order.html.find(">s<"));
}

// The writer that splits its work must give the same characters as the plain record writer.
// Quotes, backslashes and line breaks in the cells need escaping, and the second cell runs from 0
// to 39 characters, so rows differ in length.
TEST(ExportDocument, document_text_in_parts_is_the_record_text) {
  std::vector<std::vector<std::string>> many;
  for (int i = 0; i < 700; ++i) many.push_back({"r\"" + std::to_string(i) + "\\\n", std::string(i % 40, 'x')});
  BrightwakeExportDocument document;
  document.title = "T \"quoted\"";
  document.header_lines = {"a", "b\tc"};
  document.sections = {section("long", {"name", "n"}, many), section("empty", {"name"}, {}),
                       section("short", {"name", "m"}, {{"s", "1"}})};
  test::ThreadPerPart threads(4);
  document = render_export_html_document(document, true, threads);
  // Long enough that the CSV and HTML are escaped in several stretches.
  document.html += std::string(600'000, '"') + "\x01";
  for (const bool with_plot : {false, true}) {
    // The plot is added to the same document on the second pass. Its payload holds a quote inside
    // a string, which must be escaped again on writing.
    if (with_plot) document.plot = ExportPlot{"start", parse(R"({"rows":[],"k":"v\""})"), {1, 2, 3}, parse("{}")};
    const std::string text = json::write_contract_compact(document);
    EXPECT_EQ(write_export_document_text(document, threads), text) << with_plot;
    EXPECT_EQ(write_export_document_text(document), text) << with_plot;
  }
  // A default document covers the case with no sections, no header lines and no text to split.
  EXPECT_EQ(write_export_document_text(BrightwakeExportDocument()), json::write_contract_compact(BrightwakeExportDocument()));
}

}  // namespace
}  // namespace bw::core
