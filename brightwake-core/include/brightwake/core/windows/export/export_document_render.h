// The export document's two renderings of its sections: one flat CSV table for spreadsheets and a
// self-contained HTML page in a light or dark palette with boat-coloured cells.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/windows/export/export_document_records.h"
#include "brightwake/foundation/executor.h"

namespace bw::core {

// The document with its CSV and HTML written from its title, header lines and sections; the
// executor writes stretches of rows in parts, joined in order.
BrightwakeExportDocument render_export_html_document(BrightwakeExportDocument document, bool light,
                                                     Executor& executor = sequential_executor());

// The document's compact JSON text, byte for byte json::write_contract_compact's: the section rows
// and the escaped CSV and HTML are written in stretches on the executor's parts, joined in order.
std::string write_export_document_text(BrightwakeExportDocument document, Executor& executor = sequential_executor());

}  // namespace bw::core
