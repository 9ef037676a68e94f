// The table export document: revision guard, empty-metric filter, matrix, CSV and HTML.
#include "brightwake/core/windows/table/table_export_document.h"

#include <array>
#include <cmath>
#include <set>
#include <unordered_map>

#include "brightwake/core/boat_color/boat_color.h"
#include "brightwake/core/numeric/number_text.h"
#include "brightwake/core/windows/table_export/export_text.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::core {

namespace {

using table_export::TableMatrixCell;

// The request must name this contract and version exactly. The error text in
// build_table_export_document spells both out by hand and has to be changed along with them.
constexpr std::string_view kTableExportRequestContract = "BrightwakeTableExportDocumentRequest";
constexpr std::uint32_t kTableExportRequestVersion = 1;
// Backgrounds a boat-coloured text sits on: the header row, worst, best and plain cells.
constexpr std::string_view kHeadingBackground = "#e9eef3";
// The two cell tints repeat the .metric-worst and .metric-best rules in kPageHead. Change both
// places together, or export_cell_style is given a background other than the one drawn.
constexpr std::string_view kWorstBackground = "#fde3e3";
constexpr std::string_view kBestBackground = "#dff5e4";
constexpr std::string_view kCellBackground = "#FFFFFF";

// Runs up to the end of the page head; render_table_export adds the body. The .monochrome rule
// carries !important so that it wins over inline colours on cells. In print the first column stops
// being sticky, the heading row repeats on each page and rows avoid being split.
constexpr std::string_view kPageHead =
    R"(<!doctype html><html><head><meta charset="utf-8"><meta name="viewport" content="width=device-width">)"
    R"(<style>body{font:13px system-ui,sans-serif;color:#17212b;background:#fff;margin:24px}.meta{color:#52606d;)"
    R"(margin-bottom:14px}table{border-collapse:collapse;min-width:100%}th,td{border:1px solid #cbd5df;)"
    R"(padding:7px 9px;text-align:right;white-space:nowrap}th:first-child{text-align:left;position:sticky;left:0;)"
    R"(background:#f4f7fa}thead th{background:#e9eef3}.metric-best{background:#dff5e4}.metric-worst{)"
    R"(background:#fde3e3}.fleet-rank{display:block;font-size:9px;font-weight:700}.unit{font-weight:normal;)"
    R"(color:#667}.divider-row th{background:#e0ecf7}.monochrome td{color:#17212b!important}@media print{body{)"
    R"(margin:8mm}th:first-child{position:static}thead{display:table-header-group}tr{break-inside:avoid}}</style>)"
    R"(</head>)";

// A click on a metric's heading orders the boat columns of every row by that metric, descending
// first, then ascending; boats without a value stay last, ties keep their order.
constexpr std::string_view kSortScript =
    R"(<script>(function(){var rows=document.querySelectorAll("table.table-grid tbody tr");)"
    R"(Array.prototype.forEach.call(rows,function(row){if(row.classList.contains("divider-row"))return;)"
    R"(var head=row.firstElementChild;if(!head||head.tagName!=="TH")return;head.style.cursor="pointer";)"
    R"(head.addEventListener("click",function(){var dir=row.getAttribute("data-sort-dir")==="desc"?"asc":"desc";)"
    R"(row.setAttribute("data-sort-dir",dir);var cells=Array.prototype.slice.call(row.children,1);)"
    R"(var keyed=cells.map(function(c,i){var s=c.getAttribute("data-sort-value");var v=s===null||s===""?NaN:Number(s);)"
    R"(return{i:i,v:isFinite(v)?v:null};});keyed.sort(function(a,b){if(a.v===null||b.v===null){)"
    R"(if(a.v===b.v)return a.i-b.i;return a.v===null?1:-1;}if(a.v!==b.v)return dir==="desc"?b.v-a.v:a.v-b.v;)"
    R"(return a.i-b.i;});var n=cells.length;Array.prototype.forEach.call(document.querySelectorAll("tr"),)"
    R"(function(tr){if(tr.children.length!==n+1)return;var kids=Array.prototype.slice.call(tr.children,1);)"
    R"(keyed.forEach(function(k){tr.appendChild(kids[k.i]);});});});});})();</script>)";

bool blank(std::string_view text) { return trim(text).empty(); }

bool has_finite(const std::optional<double>& v) { return v && std::isfinite(*v); }

// Columns without any finite value, whole or by tack, are dropped with their cells.
void omit_empty_metrics(BrightwakeTableWindowPayload& payload) {
  // Collected over all rows before a column is dropped, since one boat with a value, even on a
  // single tack, is enough to keep the column for everyone.
  std::set<std::string> filled;
  for (const TableWindowRow& row : payload.rows) {
    for (const TableWindowValue& cell : row.values) {
      if (has_finite(cell.value)) filled.insert(cell.key);
    }
    for (const auto& [key, split] : row.splitValues) {
      if (has_finite(split.port) || has_finite(split.starboard)) filled.insert(key);
    }
  }
  std::set<std::string> removed;
  // The predicate also records the key of each dropped column, and the row pass below relies on
  // that list. Cells whose key has no column stay, because their key never enters removed. Without
  // rows nothing is filled and the columns all go.
  std::erase_if(payload.columns, [&](const TableWindowColumn& c) {
    if (filled.contains(c.key)) return false;
    removed.insert(c.key);
    return true;
  });
  for (TableWindowRow& row : payload.rows) {
    std::erase_if(row.values, [&](const TableWindowValue& v) { return removed.contains(v.key); });
    std::erase_if(row.splitValues, [&](const auto& entry) { return removed.contains(entry.first); });
  }
}

std::string_view aggregate_name(MetricAggregateMode mode) {
  switch (mode) {
    case MetricAggregateMode::avg: return "Average";
    case MetricAggregateMode::median: return "Median";
    case MetricAggregateMode::mode: return "Mode";
    case MetricAggregateMode::stdev: return "Stdev";
  }
  return "Average";
}

// No fill means the cell gets no boat colour. That is the result for monochrome output, a missing,
// zero or negative boat number, and a style that cannot be resolved. The fill is asked for against
// white; render_table passes the real background to export_cell_style.
std::optional<std::string> boat_fill(const TableWindowRow& row, bool monochrome) {
  if (monochrome || !row.boatNumber || *row.boatNumber <= 0) return std::nullopt;
  const json::Value request =
      json::make_object({{"boatNumber", std::int64_t{*row.boatNumber}}, {"background", std::string_view("#FFFFFF")}});
  auto style = resolve_boat_style(request);
  if (!style) return std::nullopt;
  return std::move(style->fill);
}

std::vector<TableExportMatrixRow> matrix_rows(const BrightwakeTableWindowPayload& payload,
                                              const TableExportDocumentRequest& request) {
  std::vector<TableExportRowSpec> wanted = request.export_rows;
  // An empty export_rows asks for the columns that are left, in payload order, labelled as they
  // are.
  if (wanted.empty()) {
    for (const TableWindowColumn& c : payload.columns) wanted.push_back({"metric", c.key, c.label});
  }
  // The first column of each key.
  std::unordered_map<std::string_view, const TableWindowColumn*> columns;
  // The map holds views and pointers into payload.columns, so the columns must not change while it
  // is in use; a later column with an equal key leaves the entry alone.
  for (const TableWindowColumn& c : payload.columns) columns.try_emplace(c.key, &c);
  const table_export::TableRowValueIndex entries(payload.rows);
  std::vector<TableExportMatrixRow> rows;
  for (const TableExportRowSpec& row : wanted) {
    // A divider gets a label but no units and no cells, so both renderers have to accept rows
    // shorter than the number of boats.
    if (row.kind == "divider") {
      rows.push_back({"divider", row.key, row.label, "", {}});
      continue;
    }
    const auto found = columns.find(row.key);
    // A requested key without a column is skipped silently. That includes columns
    // omit_empty_metrics has just removed; asking for a row by name does not bring it back.
    if (found == columns.end()) continue;
    const TableWindowColumn& column = *found->second;
    rows.push_back({"metric", column.key, blank(row.label) ? column.label : row.label, column.units,
                    table_export::metric_matrix_cells(payload.rows, entries, column, request.table_request)});
  }
  return rows;
}

std::string render_csv(const BrightwakeTableExportDocument& doc) {
  const std::size_t boats = doc.boat_headers.size();
  // One buffer serves for the whole export: slot 0 is the row label, slots 1 to boats the cells.
  // With 3 boats each record has 4 fields.
  std::vector<std::string> line(boats + 1);
  std::string csv;
  // The line break goes before a record, not after it, so the text has no trailing break.
  const auto emit = [&](bool first) {
    if (!first) csv += "\r\n";
    csv += csv_line(line);
  };
  // The summary and the blank record must be emitted before the headers are copied in, while the
  // boat slots are still empty; otherwise the boat names would show up beside the summary.
  line[0] = doc.aggregation_summary;
  emit(true);
  line[0].clear();
  emit(false);
  line[0] = "Value";
  std::copy(doc.boat_headers.begin(), doc.boat_headers.end(), line.begin() + 1);
  emit(false);
  for (const TableExportMatrixRow& row : doc.matrix_rows) {
    line[0] = row.label;
    // Writes every boat slot on each row. Without the empty string for missing cells, a divider
    // would repeat the values of the row before it.
    for (std::size_t j = 0; j < boats; ++j) line[j + 1] = j < row.cells.size() ? row.cells[j].text : std::string();
    emit(false);
  }
  return csv;
}

// The result is both the CSS class and the key by which render_table picks the background.
// "neutral" has no rule in kPageHead.
std::string_view cell_class(const TableMatrixCell& cell, bool color_best_worst) {
  if (!color_best_worst) return "neutral";
  if (cell.comparisonKind == "best") return "metric-best";
  if (cell.comparisonKind == "worst") return "metric-worst";
  return "neutral";
}

// boat_headers, table_payload.rows and fills are read with the same index and need equal length
// and order, so the payload must already have been moved into doc.
std::string render_table(const BrightwakeTableExportDocument& doc, std::span<const std::optional<std::string>> fills) {
  const std::size_t boats = doc.boat_headers.size();
  std::string out = R"(<table class="table-grid"><thead><tr><th scope="col">Value</th>)";
  for (std::size_t j = 0; j < boats; ++j) {
    out.append(R"(<th scope="col" data-log-id=")").append(escape_html(doc.table_payload.rows[j].logId)).append("\"");
    if (fills[j]) out += export_cell_style(*fills[j], kHeadingBackground);
    out.append(">").append(escape_html(doc.boat_headers[j])).append("</th>");
  }
  out += "</tr></thead><tbody>";
  for (const TableExportMatrixRow& row : doc.matrix_rows) {
    // One cell across the label column and the boats, 4 wide for 3 boats. kSortScript reorders
    // only rows with one child per column, so dividers are left as they are.
    if (row.kind == "divider") {
      out.append(R"(<tr class="divider-row"><th colspan=")").append(std::to_string(boats + 1)).append("\">");
      out.append(escape_html(row.label)).append("</th></tr>");
      continue;
    }
    out.append(R"(<tr class="table-metric-row"><th scope="row" data-sort-key=")").append(escape_html(row.key));
    out.append(R"(" tabindex="0">)").append(escape_html(row.label)).append("</th>");
    for (std::size_t j = 0; j < row.cells.size(); ++j) {
      const TableMatrixCell& cell = row.cells[j];
      const std::string_view css = cell_class(cell, doc.color_best_worst);
      out.append(R"(<td class=")").append(css).append(R"(" data-sort-value=")");
      // Left empty when the cell has no sort value. The script reads an empty attribute as no
      // value and puts that boat last in both directions.
      if (cell.sortValue) out += escape_html(format_plain_number(*cell.sortValue));
      out += "\"";
      if (j < fills.size() && fills[j]) {
        // Follows the class just written, so the boat colour is matched to the tint actually
        // behind it.
        const std::string_view background =
            css == "metric-worst" ? kWorstBackground : css == "metric-best" ? kBestBackground : kCellBackground;
        out += export_cell_style(*fills[j], background);
      }
      out += ">";
      // Shown only when asked for and known. The CSV takes cell.text alone and so has no separate
      // rank.
      if (doc.show_fleet_rank && cell.fleetRank) {
        out.append(R"(<span class="fleet-rank">#)").append(std::to_string(*cell.fleetRank)).append("</span>");
      }
      out.append(escape_html(cell.text)).append("</td>");
    }
    out += "</tr>";
  }
  out += "</tbody></table>";
  return out;
}

}  // namespace

// key is defaulted, while kind and label are not. matrix_rows builds these by position as kind,
// key, label, so the members must keep that order in the struct.
const json::RecordSpec& TableExportRowSpec::json_record() {
  using json::field;
  using R = TableExportRowSpec;
  static const json::RecordSpec record_spec("TableExportRowSpec", {
                                                                      field("kind", &R::kind),
                                                                      field("key", &R::key).defaulted(),
                                                                      field("label", &R::label),
                                                                  });
  return record_spec;
}

// Everything but the contract name, the version and the table request is defaulted. An expected
// revision that is left out switches its comparison off in build_table_export_document.
const json::RecordSpec& TableExportDocumentRequest::json_record() {
  using json::field;
  using R = TableExportDocumentRequest;
  static const json::RecordSpec record_spec = json::RecordSpec(
      "TableExportDocumentRequest",
      {
          field("contractName", &R::contract_name),
          field("contractVersion", &R::contract_version),
          field("tableRequest", &R::table_request),
          field("headerLines", &R::header_lines).defaulted(),
          field("boatHeaderLabels", &R::boat_header_labels).defaulted(),
          field("showFleetRank", &R::show_fleet_rank).defaulted(),
          field("colorBestWorst", &R::color_best_worst).defaulted(),
          field("monochromeText", &R::monochrome_text).defaulted(),
          field("expectedModelRevision", &R::expected_model_revision).defaulted(),
          field("expectedFleetRoleRevision", &R::expected_fleet_role_revision).defaulted(),
          field("expectedSelectionRevision", &R::expected_selection_revision).defaulted(),
          field("exportRows", &R::export_rows).defaulted(),
          field("omitEmptyMetricRows", &R::omit_empty_metric_rows).defaulted(),
      }).minus_zero_as_float();
  return record_spec;
}

const json::RecordSpec& TableExportMatrixRow::json_record() {
  using json::field;
  using R = TableExportMatrixRow;
  static const json::RecordSpec record_spec("TableExportMatrixRow", {
                                                                        field("kind", &R::kind),
                                                                        field("key", &R::key),
                                                                        field("label", &R::label),
                                                                        field("units", &R::units),
                                                                        field("cells", &R::cells),
                                                                    });
  return record_spec;
}

// Carries the finished csv and html next to the data they were made from. tablePayload is the
// payload after empty metrics were dropped, when the request asked for that.
const json::RecordSpec& BrightwakeTableExportDocument::json_record() {
  using json::field;
  using R = BrightwakeTableExportDocument;
  static const json::RecordSpec record_spec("BrightwakeTableExportDocument",
                                            {
                                                field("contractName", &R::contract_name),
                                                field("contractVersion", &R::contract_version),
                                                field("tablePayload", &R::table_payload),
                                                field("headerLines", &R::header_lines),
                                                field("boatHeaders", &R::boat_headers),
                                                field("matrixRows", &R::matrix_rows),
                                                field("aggregationSummary", &R::aggregation_summary),
                                                field("csv", &R::csv),
                                                field("html", &R::html),
                                                field("showFleetRank", &R::show_fleet_rank),
                                                field("colorBestWorst", &R::color_best_worst),
                                                field("monochromeText", &R::monochrome_text),
                                            });
  return record_spec;
}

// The contract is tested before the payload is built, so a foreign request costs no table work.
// The revisions can be compared only afterwards, because the payload is what states them.
Result<BrightwakeTableExportDocument, CoreError> build_table_export_document(ResidentSession& session,
                                                                             const TableExportDocumentRequest& request,
                                                                             Executor& executor) {
  if (request.contract_name != kTableExportRequestContract || request.contract_version != kTableExportRequestVersion) {
    return fail(boxed_core_error("table_export_document_contract", "Expected BrightwakeTableExportDocumentRequest v1"));
  }
  auto payload = build_table_window_payload(session, request.table_request, executor);
  if (!payload) return fail(std::move(payload).error());
  // An absent expectation accepts whatever revision is found. Expected 7 against 8 counts as a
  // difference, and so does 8 against 7: the numbers must be equal, not merely recent.
  const auto differs = [](const std::optional<std::uint64_t>& expected, std::uint64_t actual) {
    return expected && *expected != actual;
  };
  if (differs(request.expected_model_revision, payload->model_revision) ||
      differs(request.expected_fleet_role_revision, payload->fleet_role_revision) ||
      differs(request.expected_selection_revision, payload->selection_revision)) {
    return fail(boxed_core_error("table_export_snapshot_revision",
                                 "The Table changed while its export document was being prepared."));
  }
  return render_table_export(std::move(payload).value(), request);
}

BrightwakeTableExportDocument render_table_export(BrightwakeTableWindowPayload payload,
                                                  const TableExportDocumentRequest& request) {
  // Has to run before the matrix is made, since matrix_rows takes its columns and cells from the
  // payload.
  if (request.omit_empty_metric_rows) omit_empty_metrics(payload);
  BrightwakeTableExportDocument doc;
  doc.header_lines = request.header_lines;
  doc.show_fleet_rank = request.show_fleet_rank;
  doc.color_best_worst = request.color_best_worst;
  doc.monochrome_text = request.monochrome_text;
  std::vector<std::optional<std::string>> fills;
  for (const TableWindowRow& row : payload.rows) {
    // The heading is the request's label for the log, else the team name, else the title; blank
    // texts are passed over for the first two. boat_headers and fills each gain one entry per row,
    // which keeps them parallel to payload.rows.
    const auto label = request.boat_header_labels.find(row.logId);
    if (label != request.boat_header_labels.end() && !blank(label->second)) {
      doc.boat_headers.push_back(label->second);
    } else {
      doc.boat_headers.push_back(blank(row.teamName) ? row.title : row.teamName);
    }
    fills.push_back(boat_fill(row, request.monochrome_text));
  }
  doc.matrix_rows = matrix_rows(payload, request);
  doc.aggregation_summary = "Aggregation: " + std::string(aggregate_name(payload.aggregate_mode));
  // The payload is moved here, after matrix_rows and the summary have read it and before
  // render_table, which takes the log ids from doc.table_payload.
  doc.table_payload = std::move(payload);
  doc.csv = render_csv(doc);

  std::string meta;
  for (const std::string& line : doc.header_lines) meta.append("<div>").append(escape_html(line)).append("</div>");
  meta.append("<div>").append(escape_html(doc.aggregation_summary)).append("</div>");
  // Only saves reallocations; the string still grows when the table needs more than the 4096 spare
  // bytes.
  doc.html.reserve(kPageHead.size() + kSortScript.size() + meta.size() + 4096);
  doc.html.append(kPageHead);
  doc.html.append(doc.monochrome_text ? R"(<body class="table-export monochrome">)" : R"(<body class="table-export">)");
  doc.html.append(R"(<div class="meta">)").append(meta).append("</div>");
  doc.html.append(render_table(doc, fills));
  // The script looks up the table rows as soon as it runs, so it has to follow the table in the
  // page.
  doc.html.append(kSortScript).append("</body></html>");
  return doc;
}

}  // namespace bw::core
