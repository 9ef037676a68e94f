// The table window as a document: the table transposed into one row per metric and one column per
// boat, written as CSV text and as a self-contained HTML page whose rows sort the boats on a click.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "brightwake/core/windows/table/table_window_payload.h"

namespace bw::core {

// One row of the exported matrix as the page asks for it: "divider" (exactly) or a metric row.
struct TableExportRowSpec {
  std::string kind;
  std::string key;
  std::string label;

  static const json::RecordSpec& json_record();
};

struct TableExportDocumentRequest {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  TableWindowRequest table_request;
  std::vector<std::string> header_lines;
  std::map<std::string, std::string> boat_header_labels;  // log id -> heading
  bool show_fleet_rank = false;
  bool color_best_worst = false;
  bool monochrome_text = false;
  std::optional<std::uint64_t> expected_model_revision;
  std::optional<std::uint64_t> expected_fleet_role_revision;
  std::optional<std::uint64_t> expected_selection_revision;
  std::vector<TableExportRowSpec> export_rows;
  bool omit_empty_metric_rows = false;

  static const json::RecordSpec& json_record();
};

struct TableExportMatrixRow {
  std::string kind;  // "metric" or "divider"
  std::string key;
  std::string label;
  std::string units;
  std::vector<table_export::TableMatrixCell> cells;  // one per boat; none for a divider

  static const json::RecordSpec& json_record();
};

struct BrightwakeTableExportDocument {
  std::string contract_name = "BrightwakeTableExportDocument";
  std::uint32_t contract_version = 1;
  BrightwakeTableWindowPayload table_payload;
  std::vector<std::string> header_lines;
  std::vector<std::string> boat_headers;
  std::vector<TableExportMatrixRow> matrix_rows;
  std::string aggregation_summary;
  std::string csv;
  std::string html;
  bool show_fleet_rank = false;
  bool color_best_worst = false;
  bool monochrome_text = false;

  static const json::RecordSpec& json_record();
};

// Builds the table of the embedded request, refuses when the session moved past the revisions the
// page expected, and renders it. The table's parts run on `executor`.
Result<BrightwakeTableExportDocument, CoreError> build_table_export_document(ResidentSession& session,
                                                                             const TableExportDocumentRequest& request,
                                                                             Executor& executor = sequential_executor());

// The rendering alone, for a payload that passed the checks.
BrightwakeTableExportDocument render_table_export(BrightwakeTableWindowPayload payload,
                                                  const TableExportDocumentRequest& request);

}  // namespace bw::core
