// The export document's two renderings of its sections: one flat CSV table for spreadsheets and a
// self-contained HTML page in a light or dark palette with boat-coloured cells.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/windows/export/export_document_records.h"

namespace bw::core {

// A text that a spreadsheet would run as a formula ("=", "+", "-", "@", TAB or CR first) gets a
// leading single quote, unless it is a plain number such as "-3.2", "+3", "1.5e-7" or a lone "-".
std::string escape_csv_spreadsheet_field(std::string_view field);

// "&", "<", ">" and the double quote as entities; the single quote stays.
std::string html_escape(std::string_view text);

// ` style="color:…"` for a text in `color` on `background`, with an outline where the colour would
// vanish; both colours are "#" and three or six hexadecimal digits.
std::string export_cell_style(std::string_view color, std::string_view background);

// The document with its CSV and HTML written from its title, header lines and sections.
BrightwakeExportDocument render_export_html_document(BrightwakeExportDocument document, bool light);

}  // namespace bw::core
