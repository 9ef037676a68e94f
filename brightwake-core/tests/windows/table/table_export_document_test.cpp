// The table export document: the revision guard, the matrix of metrics by boats, its CSV and HTML.
#include "brightwake/core/windows/table/table_export_document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/cpu_growth.h"
#include "windows/table/table_fixtures.h"

namespace bw::core {
namespace {

using testing::fastest_cpu_ms;
using testing::fleet_session;
using testing::kCpuTimesMeanSomething;
using testing::table_request;
using testing::thread_cpu_ms;

// A request that is valid as it stands, so each test breaks or adds one thing. Log "c" is hidden,
// which leaves boats "a" and "b" as the two columns of the matrix.
TableExportDocumentRequest export_request(std::vector<std::string> keys) {
  TableExportDocumentRequest r;
  r.contract_name = "BrightwakeTableExportDocumentRequest";
  r.contract_version = 1;
  r.table_request = table_request(std::move(keys));
  r.table_request.fleetRoleScope.assignments = {{"c", FleetRole::hidden}};
  return r;
}

// The names are chosen to need care on output: "=1+1" would be read as a formula by a spreadsheet,
// and the quotes in the other must be doubled in CSV and escaped in HTML. Only the first boat has
// a number, so only its header can be given a colour.
ResidentSession export_session() {
  ResidentSession session = fleet_session();
  ResidentLog& a = *session.mutable_log_for_handle(session.log_order[0]);
  a.metadata.team_name = "=1+1";
  a.metadata.boat_number = 3;
  ResidentLog& b = *session.mutable_log_for_handle(session.log_order[1]);
  b.metadata.team_name = "Say \"hi\"";
  b.metadata.boat_number = std::nullopt;
  return session;
}

TEST(TableExportDocument, contract_and_revisions_guard_the_export) {
  ResidentSession session = export_session();
  TableExportDocumentRequest r = export_request({"bsp"});
  r.contract_version = 2;
  auto refused = build_table_export_document(session, r);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), (CoreError{{"error", "table_export_document_contract",
                                         "Expected BrightwakeTableExportDocumentRequest v1", std::nullopt}}));

  r = export_request({"bsp"});
  // One past the current revision stands for a table that changed after the client read it. The
  // requests of the other tests leave the expected revision unset and are built without this
  // check.
  r.expected_model_revision = session.revisions.model_revision + 1;
  auto stale = build_table_export_document(session, r);
  ASSERT_FALSE(stale.ok());
  ASSERT_EQ(stale.error().size(), 1u);
  EXPECT_EQ(stale.error()[0].code, "table_export_snapshot_revision");
  EXPECT_EQ(stale.error()[0].message, "The Table changed while its export document was being prepared.");

  r.expected_model_revision = session.revisions.model_revision;
  EXPECT_TRUE(build_table_export_document(session, r).ok());
  // The revision still matches here, so the request gets past the guard and the table's own error
  // comes through under its own code.
  r.table_request.metricKeys = {};
  auto table_failed = build_table_export_document(session, r);
  ASSERT_FALSE(table_failed.ok());
  EXPECT_EQ(table_failed.error()[0].code, "table_window_metric_keys");
}

// The table holds at most kTableWindowMaxMetricKeys distinct keys: more are refused before any
// work, and keys repeated past the bound still count once. The export's own rows have no bound:
// each row asked for gives its row, and one that names no column is skipped.
TEST(TableExportDocument, keys_are_bounded_by_the_table_and_rows_are_not) {
  ResidentSession session = export_session();
  std::vector<std::string> many;
  for (std::size_t i = 0; i < 400'000; ++i) many.push_back("k" + std::to_string(i));
  auto refused = build_table_export_document(session, export_request(many));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), (CoreError{{"error", "table_window_metric_count",
                                         "Table window supports at most 10000 metric keys", std::nullopt}}));

  // 9,999 distinct keys plus "bsp" make exactly the 10,000 allowed, although the request lists
  // over 400,000 entries. A bound on the raw count would refuse it.
  std::vector<std::string> bounded(many.begin(), many.begin() + (kTableWindowMaxMetricKeys - 1));
  bounded.insert(bounded.end(), 400'000, "bsp");
  TableExportDocumentRequest r = export_request(bounded);
  auto built = build_table_export_document(session, r);
  ASSERT_TRUE(built.ok()) << built.error().front().message;
  // Keys without a definition still get a column each, so the count equals the number of distinct
  // keys.
  EXPECT_EQ(built->table_payload.columns.size(), kTableWindowMaxMetricKeys);
  ASSERT_EQ(built->matrix_rows.size(), kTableWindowMaxMetricKeys);
  EXPECT_EQ(built->matrix_rows.back().key, "bsp");
  EXPECT_EQ(built->matrix_rows.back().cells[0].text, "7.0");

  // 200 rows of the same metric are all kept, the divider follows at index 200, and "k_none" adds
  // nothing: 201 rows in total.
  r.export_rows.assign(200, {"metric", "bsp", ""});
  r.export_rows.push_back({"divider", "", "Speed"});
  r.export_rows.push_back({"metric", "k_none", ""});
  auto long_export = build_table_export_document(session, r);
  ASSERT_TRUE(long_export.ok()) << long_export.error().front().message;
  ASSERT_EQ(long_export->matrix_rows.size(), 201u);
  EXPECT_EQ(long_export->matrix_rows[200].kind, "divider");
  EXPECT_EQ(long_export->matrix_rows[200].label, "Speed");
}

TEST(TableExportDocument, csv_holds_the_matrix_with_names_as_text) {
  ResidentSession session = export_session();
  TableExportDocumentRequest r = export_request({"bsp", "!Time", "hdg"});
  r.table_request.portStarboardSplit = true;
  // A blank header label counts as none, so boat "b" keeps its team name.
  r.boat_header_labels = {{"b", "   "}};
  // A blank row label falls back to the column's own. The kind is matched exactly: "Divider" with
  // a capital is not a divider, and as its key names no column the row is dropped. "hdg" is in the
  // table but not asked for here, so the matrix leaves it out.
  r.export_rows = {{"divider", "d1", "Speed, and time"},
                   {"metric", "bsp", "   "},
                   {"Divider", "nothing", "skipped"},
                   {"metric", "!Time", "Elapsed"}};
  auto doc = build_table_export_document(session, r);
  ASSERT_TRUE(doc.ok()) << doc.error().front().message;
  // The headers hold the names unchanged; quoting and the leading apostrophe are added only when
  // the CSV is written.
  EXPECT_EQ(doc->boat_headers, (std::vector<std::string>{"=1+1", "Say \"hi\""}));
  ASSERT_EQ(doc->matrix_rows.size(), 3u);
  EXPECT_EQ(doc->matrix_rows[1].label, "Boat speed");
  EXPECT_EQ(doc->matrix_rows[1].cells[0].text, "7.0/7.0");
  // Each line is padded to three fields, the label and two boats, so the title, blank and divider
  // lines end in commas. Lines are parted by CRLF, with none after the last. The apostrophe makes
  // a spreadsheet take "=1+1" as text.
  EXPECT_EQ(doc->csv,
            "Aggregation: Average,,\r\n"
            ",,\r\n"
            "Value,'=1+1,\"Say \"\"hi\"\"\"\r\n"
            "\"Speed, and time\",,\r\n"
            "Boat speed,7.0/7.0,5.0/5.0\r\n"
            "Elapsed,0:04/0:05,0:04/0:05");
}

TEST(TableExportDocument, html_escapes_texts_and_marks_best_and_worst) {
  ResidentSession session = export_session();
  TableExportDocumentRequest r = export_request({"bsp", "hdg"});
  r.header_lines = {"Race <1>"};
  r.show_fleet_rank = true;
  r.color_best_worst = true;
  auto doc = build_table_export_document(session, r);
  ASSERT_TRUE(doc.ok());
  const std::string& html = doc->html;
  // Searching backwards from position 0 can only match at the very start, so this is a prefix
  // check.
  EXPECT_EQ(html.rfind("<!doctype html>", 0), 0u);
  EXPECT_NE(html.find(R"(<body class="table-export"><div class="meta"><div>Race &lt;1&gt;</div><div>Aggregation: Average</div></div>)"),
            std::string::npos);
  EXPECT_NE(html.find(R"(<th scope="col" data-log-id="a" style="color:)"), std::string::npos) << "boat 3 has a colour";
  EXPECT_NE(html.find(R"(<th scope="col" data-log-id="b">Say &quot;hi&quot;</th>)"), std::string::npos);
  // The sort value is the raw number, 7, not the shown text "7.0", so sorting does not depend on
  // formatting.
  EXPECT_NE(html.find(R"(<th scope="row" data-sort-key="bsp" tabindex="0">Boat speed</th><td class="metric-best" data-sort-value="7" style=")"),
            std::string::npos);
  EXPECT_NE(html.find(R"(<td class="metric-worst" data-sort-value="5"><span class="fleet-rank">#2</span>5.0</td>)"),
            std::string::npos);
  EXPECT_NE(html.find(R"(<td class="neutral" data-sort-value="30" style=")"), std::string::npos)
      << "directions are not ranked";
  EXPECT_NE(html.find("</tbody></table><script>"), std::string::npos);
  // 23 is the length of the closing text, so nothing may follow it.
  EXPECT_EQ(html.substr(html.size() - 23), "</script></body></html>");

  r.monochrome_text = true;
  r.color_best_worst = false;
  auto plain = build_table_export_document(session, r);
  ASSERT_TRUE(plain.ok());
  EXPECT_NE(plain->html.find(R"(<body class="table-export monochrome">)"), std::string::npos);
  // Monochrome covers the boat headers too: the colour of boat 3 must be gone along with the cell
  // styles.
  EXPECT_EQ(plain->html.find(" style=\""), std::string::npos);
  // The + 1 steps over the selector's dot, so both sides name the same position when the first
  // mention is the style sheet's rule.
  EXPECT_EQ(plain->html.find("metric-best"), plain->html.find(".metric-best{") + 1) << "only the style sheet names it";
}

TEST(TableExportDocument, empty_metrics_can_be_left_out) {
  ResidentSession session = export_session();
  TableExportDocumentRequest r = export_request({"bsp", "missing"});
  auto kept = build_table_export_document(session, r);
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(kept->matrix_rows.size(), 2u);
  EXPECT_EQ(kept->matrix_rows[1].cells[0].text, "-");
  // Leaving a metric out shrinks the table payload as well as the matrix: its column and each
  // boat's value go together, so columns and values stay aligned.
  r.omit_empty_metric_rows = true;
  auto omitted = build_table_export_document(session, r);
  ASSERT_TRUE(omitted.ok());
  EXPECT_EQ(omitted->matrix_rows.size(), 1u);
  EXPECT_EQ(omitted->table_payload.columns.size(), 1u);
  EXPECT_EQ(omitted->table_payload.rows[0].values.size(), 1u);
  EXPECT_EQ(omitted->csv.find("missing"), std::string::npos);
}

// The matrix finds each boat's cell of a metric by a lookup: ten times the metrics render in about
// ten times as long, where a walk along each boat's cells for every metric took a hundred.
TEST(TableExportDocument, renders_a_matrix_in_time_linear_in_its_metrics) {
  if (!kCpuTimesMeanSomething) GTEST_SKIP() << "the sanitized build's times tell nothing of growth";
  // Builds the payload by hand and hands it straight to the renderer, which lets the long case
  // hold 20,000 metrics, twice what a table request may ask for.
  const auto payload_of = [](std::size_t keys) {
    BrightwakeTableWindowPayload payload;
    for (std::size_t k = 0; k < keys; ++k) {
      TableWindowColumn& column = payload.columns.emplace_back();
      column.key = "k" + std::to_string(k);
      column.label = column.key;
    }
    for (const char* id : {"a", "b", "c", "d"}) {
      TableWindowRow& row = payload.rows.emplace_back();
      row.logId = id;
      for (const TableWindowColumn& column : payload.columns) {
        row.values.push_back({column.key, 1.0, "1.0", json::Value(), std::nullopt, "none"});
      }
    }
    return payload;
  };
  constexpr std::size_t kShort = 2'000;
  const BrightwakeTableWindowPayload short_payload = payload_of(kShort);
  const BrightwakeTableWindowPayload long_payload = payload_of(10 * kShort);
  // The renderer takes its metrics from the payload, so the single key in this request does not
  // limit the rows.
  const TableExportDocumentRequest request = export_request({"k0"});
  const auto run = [&](const BrightwakeTableWindowPayload& payload) {
    // Rendering consumes its payload, so each run needs its own copy, made before the clock starts
    // to keep the copying out of the time.
    BrightwakeTableWindowPayload copy = payload;
    const double start = thread_cpu_ms();
    const BrightwakeTableExportDocument doc = render_table_export(std::move(copy), request);
    const double took = thread_cpu_ms() - start;
    EXPECT_EQ(doc.matrix_rows.size(), payload.columns.size());
    // The last boat's cell of the last metric is the furthest a lookup has to reach.
    EXPECT_EQ(doc.matrix_rows.back().cells.back().text, "1.0");
    return took;
  };
  const auto [short_took, long_took] =
      fastest_cpu_ms(3, [&] { return run(short_payload); }, [&] { return run(long_payload); });
  // Lies between the factor of 10 expected of linear work and the 100 of quadratic work, leaving
  // 2.5 times the linear figure for noise.
  constexpr double kLinearGrowth = 25;
  EXPECT_LE(long_took, short_took * kLinearGrowth)
      << 10 * kShort << " metrics: " << long_took << " ms, " << kShort << ": " << short_took << " ms";
}

}  // namespace
}  // namespace bw::core
