// The export document: its request ("BrightwakeExportDocumentRequest" version 1), its tables as
// sections of columns, rows and cells, and the document ("BrightwakeExportDocument" version 1)
// with its CSV and HTML renderings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/windows/table_export/table_export_cells.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::core {

inline constexpr std::string_view kExportDocumentRequestContract = "BrightwakeExportDocumentRequest";
inline constexpr std::string_view kExportDocumentContract = "BrightwakeExportDocument";
inline constexpr std::uint32_t kExportDocumentVersion = 1;

// A cell: its text (HTML and CSV), a finite sort value, a style token and an optional colour.
using ExportCell = table_export::ExportTableCell;
// A row: kind "data", or "divider" (HTML only, spanning the table).
using ExportRow = table_export::ExportTableRow;

struct ExportColumn {
  std::string key;  // the CSV head
  std::string label;
  std::string units;
  std::optional<std::string> text_color;

  static const json::RecordSpec& json_record();
  bool operator==(const ExportColumn&) const = default;
};

struct ExportSection {
  std::string id;  // first CSV field of each of its rows
  std::string title;
  std::vector<ExportColumn> columns;
  std::vector<ExportRow> rows;

  static const json::RecordSpec& json_record();
  bool operator==(const ExportSection&) const = default;
};

// What the page redraws the start plot from.
struct ExportPlot {
  std::string kind;
  json::Value prepared_payload;
  std::vector<std::uint8_t> packed_bytes;
  json::Value options;

  static const json::RecordSpec& json_record();
};

// `ExportDocumentRequest`.
struct ExportDocumentRequest {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::string window_id;
  json::Value window_request;
  std::vector<std::string> header_lines;
  std::optional<std::uint64_t> expected_model_revision;
  std::optional<std::uint64_t> expected_selection_revision;
  std::optional<std::uint64_t> expected_fleet_role_revision;
  json::Value options;

  static const json::RecordSpec& json_record();
};

// `BrightwakeExportDocument`.
struct BrightwakeExportDocument {
  std::string contract_name{kExportDocumentContract};
  std::uint32_t contract_version = kExportDocumentVersion;
  std::string window_id;
  std::string title;
  std::uint64_t model_revision = 0;
  std::uint64_t selection_revision = 0;
  std::uint64_t fleet_role_revision = 0;
  std::vector<std::string> header_lines;
  std::vector<ExportSection> sections;
  std::optional<ExportPlot> plot;
  std::string csv;
  std::string html;

  static const json::RecordSpec& json_record();
};

}  // namespace bw::core
