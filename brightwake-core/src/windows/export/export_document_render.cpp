// CSV and HTML of an export document.
#include "brightwake/core/windows/export/export_document_render.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "brightwake/core/boat_color/boat_color.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/core/windows/export/export_sections.h"
#include "brightwake/core/windows/table_export/export_text.h"
#include "brightwake/core/windows/window_shared.h"
#include "brightwake/json/record.h"
#include "brightwake/json/writer.h"

namespace bw::core {

namespace {

// Colours of the page as CSS text. The background also goes to export_cell_style along with a
// cell's own colour.
struct ExportPalette {
  std::string_view background;
  std::string_view text;
  std::string_view border;
  std::string_view divider;
  std::string_view negative;
  std::string_view positive;
};
constexpr ExportPalette kLightPalette{"#ffffff", "#17212b", "#cbd5df", "#e9eef3", "#b42318", "#067647"};
constexpr ExportPalette kDarkPalette{"#0b0f13", "#dceaf5", "#36434e", "#16232d", "#ff938a", "#75d9a0"};

void append_csv_field(std::string& out, std::string_view text) { out += csv_quote_field(text); }

// Rows of one section written together on a part.
constexpr std::size_t kRowsPerPiece = 256;

// A half-open range of rows, begin up to but not including end, within the section at that index.
struct RowPiece {
  std::size_t section = 0;
  std::size_t begin = 0;
  std::size_t end = 0;
};

// Cuts the rows into stretches that can be written independently. 600 rows give 0-256, 256-512 and
// 512-600. The stretches come out in section order and then row order, which the joining loops
// rely on; a section without rows gets none.
std::vector<RowPiece> row_pieces(const std::vector<ExportSection>& sections) {
  std::vector<RowPiece> pieces;
  for (std::size_t s = 0; s < sections.size(); ++s) {
    const std::size_t rows = sections[s].rows.size();
    for (std::size_t begin = 0; begin < rows; begin += kRowsPerPiece) {
      pieces.push_back({s, begin, std::min(rows, begin + kRowsPerPiece)});
    }
  }
  return pieces;
}

// The CSV's columns: every section's keys in first-seen order.
struct CsvColumns {
  // These views point into the sections' column keys, so the sections must outlive this struct and
  // stay unchanged while it is used.
  std::vector<std::string_view> keys;
  std::map<std::string_view, std::size_t> index;
};

// Sections with the keys metric, a and metric, b share the columns metric, a, b at positions 0, 1
// and 2.
CsvColumns csv_columns(const std::vector<ExportSection>& sections) {
  CsvColumns columns;
  for (const ExportSection& section : sections) {
    for (const ExportColumn& column : section.columns) {
      // The emplace fails for a key already seen, so the key keeps its first position and is not
      // listed twice.
      if (columns.index.emplace(column.key, columns.keys.size()).second) columns.keys.push_back(column.key);
    }
  }
  return columns;
}

// The header line has no line break at its end, because append_csv_rows puts one in front of each
// row.
std::string csv_head(const CsvColumns& columns) {
  std::string out;
  append_csv_field(out, "Section");
  for (std::string_view key : columns.keys) {
    out += ',';
    append_csv_field(out, key);
  }
  return out;
}

// Writes each row across the full set of CSV columns, leaving those its section lacks empty. As a
// row starts with its own line break, the texts of separate stretches join without anything
// between them.
void append_csv_rows(std::string& out, const ExportSection& section, const RowPiece& piece,
                     const CsvColumns& columns) {
  // One slot per CSV column, reused from row to row. It holds pointers to the cell texts, so
  // nothing is copied before quoting.
  std::vector<const std::string*> line(columns.keys.size());
  for (std::size_t r = piece.begin; r < piece.end; ++r) {
    const ExportRow& row = section.rows[r];
    // Dividers are headings within the HTML table and have no place among the CSV's data lines.
    if (row.kind == "divider") continue;
    // Without this reset a short row would repeat cells of the row before it.
    std::fill(line.begin(), line.end(), nullptr);
    // Cells beyond the section's columns have no key and are left out; columns beyond the cells
    // stay empty.
    const std::size_t paired = std::min(row.cells.size(), section.columns.size());
    // The lookup finds its key because csv_columns indexed these same sections. If a section
    // repeats a key, the later cell takes the slot.
    for (std::size_t i = 0; i < paired; ++i) line[columns.index.at(section.columns[i].key)] = &row.cells[i].text;
    out += "\r\n";
    append_csv_field(out, section.id);
    for (const std::string* text : line) {
      out += ',';
      if (text != nullptr) append_csv_field(out, *text);
    }
  }
}

// One "-" for each character that is not an ASCII letter, digit, "_" or "-": the continuation
// bytes of a UTF-8 character add nothing of their own.
std::string sanitised_token(std::string_view token) {
  std::string out;
  out.reserve(token.size());
  bool in_character = false;  // inside a multi-byte UTF-8 character
  for (const char c : token) {
    const auto byte = static_cast<unsigned char>(c);
    // Only continuation bytes that follow a lead byte are dropped. A stray one outside a character
    // gets a "-" of its own.
    if (in_character && (byte & 0xC0) == 0x80) continue;
    in_character = byte >= 0xC0;
    out += is_ascii_alnum(c) || c == '_' || c == '-' ? c : '-';
  }
  return out;
}

// A colour that is_export_color rejects gives no style at all, so arbitrary text does not reach
// the attribute. Callers place the result directly before the tag's ">" without adding a space.
std::string style_for(const std::optional<std::string>& color, const ExportPalette& palette) {
  return color && is_export_color(*color) ? export_cell_style(*color, palette.background) : std::string();
}

// Leaves the body element open; render_export_html_document closes it after the last table. The
// classes token-negative and token-positive take effect on cells whose token is "negative" or
// "positive". The print rules repeat the table head on each page and keep a row from being split.
std::string html_head(const BrightwakeExportDocument& heading, const ExportPalette& p) {
  std::string out;
  out.reserve(4096);
  out += R"(<!doctype html><html><head><meta charset="utf-8"><style>body{font:13px system-ui;margin:24px;background:)";
  out.append(p.background).append(";color:").append(p.text);
  out += "}table{border-collapse:collapse;margin:12px 0 24px;width:100%}th,td{border:1px solid ";
  out.append(p.border);
  out += ";padding:7px 9px;text-align:right}th:first-child,td:first-child{text-align:left}.divider th{background:";
  out.append(p.divider).append("}.token-negative{color:").append(p.negative).append("}.token-positive{color:");
  out.append(p.positive);
  out += "}@media print{thead{display:table-header-group}tr{break-inside:avoid}}</style></head><body><h1>";
  out += escape_html(heading.title);
  out += R"(</h1><div class="meta">)";
  for (const std::string& line : heading.header_lines) out.append("<div>").append(escape_html(line)).append("</div>");
  out += "</div>";
  return out;
}

// Leaves the tbody open for the rows, and the caller closes it, so a section without rows still
// gives a complete table with its headings.
void append_section_head(std::string& out, const ExportSection& section, const ExportPalette& p) {
  if (!section.title.empty()) out.append("<h2>").append(escape_html(section.title)).append("</h2>");
  out += "<table><thead><tr>";
  for (const ExportColumn& column : section.columns) {
    std::string heading_text = column.label;
    // Units join the label before escaping, so both are escaped together: "Gun" with "m" reads
    // "Gun (m)".
    if (!column.units.empty()) heading_text.append(" (").append(column.units).append(")");
    out.append("<th")
        .append(style_for(column.text_color, p))
        .append(">")
        .append(escape_html(heading_text))
        .append("</th>");
  }
  out += "</tr></thead><tbody>";
}

// Writes the cells as they come, without pairing them with columns as the CSV does.
void append_html_rows(std::string& out, const ExportSection& section, const RowPiece& piece, const ExportPalette& p) {
  for (std::size_t r = piece.begin; r < piece.end; ++r) {
    const ExportRow& row = section.rows[r];
    if (row.kind == "divider") {
      // A divider is one heading cell across the table, showing its first cell's text or nothing.
      // The span is at least 1, even for a section without columns.
      out.append(R"(<tr class="divider"><th colspan=")")
          .append(std::to_string(std::max<std::size_t>(section.columns.size(), 1)));
      out.append(R"(">)")
          .append(row.cells.empty() ? std::string() : escape_html(row.cells.front().text))
          .append("</th></tr>");
      continue;
    }
    out += "<tr>";
    for (const ExportCell& cell : row.cells) {
      out.append(R"(<td class="token-)").append(sanitised_token(cell.token)).append("\"");
      out.append(style_for(cell.textColor, p)).append(">").append(escape_html(cell.text)).append("</td>");
    }
    out += "</tr>";
  }
}

std::size_t total_size(const std::vector<std::string>& texts) {
  std::size_t n = 0;
  for (const std::string& text : texts) n += text.size();
  return n;
}

// Bytes of a long text escaped together on a part.
constexpr std::size_t kTextPieceBytes = std::size_t{256} << 10;

// The text's string escape without its quotes: escaping is byte by byte, so stretches escaped
// apart join to the escape of the whole.
std::vector<std::string> escaped_pieces(std::string_view text, Executor& executor) {
  // Rounds up: 600 KiB of text makes three pieces of 256, 256 and 88 KiB, and an empty text makes
  // none.
  std::vector<std::string> pieces((text.size() + kTextPieceBytes - 1) / kTextPieceBytes);
  run_window_items(executor, pieces.size(), [&](std::size_t i) {
    std::string& piece = pieces[i];
    // substr shortens the last stretch to what is left. write_string adds a quote at each end, and
    // the two lines after it take them off again so that the pieces can be joined.
    json::write_string(text.substr(i * kTextPieceBytes, kTextPieceBytes), piece);
    piece.pop_back();
    piece.erase(0, 1);
  });
  return pieces;
}

// Each stretch of a section's rows as compact row texts joined by commas.
std::vector<std::string> row_texts(const std::vector<ExportSection>& sections, const std::vector<RowPiece>& pieces,
                                   Executor& executor) {
  // Each stretch is written into its own slot, so no locking is needed and the order does not
  // depend on which finishes first. The commas lie between rows of one stretch only; the caller
  // adds those between stretches.
  std::vector<std::string> texts(pieces.size());
  run_window_items(executor, pieces.size(), [&](std::size_t i) {
    const RowPiece& piece = pieces[i];
    json::TextWriter writer(texts[i]);
    for (std::size_t r = piece.begin; r < piece.end; ++r) {
      writer.element();
      json::write_record_text(ExportRow::json_record(), &sections[piece.section].rows[r], writer);
    }
  });
  return texts;
}

// Takes `suffix` off the end of `text`; false when the text does not end with it.
bool drop_suffix(std::string& text, std::string_view suffix) {
  if (!std::string_view(text).ends_with(suffix)) return false;
  text.resize(text.size() - suffix.size());
  return true;
}

}  // namespace

// Takes the document by value and returns it with csv and html filled in from its title, header
// lines and sections. Both texts come from the same row stretches, written in parallel and then
// joined in order.
BrightwakeExportDocument render_export_html_document(BrightwakeExportDocument document, bool light,
                                                     Executor& executor) {
  const ExportPalette& palette = light ? kLightPalette : kDarkPalette;
  const std::vector<ExportSection>& sections = document.sections;
  const CsvColumns columns = csv_columns(sections);
  const std::vector<RowPiece> pieces = row_pieces(sections);
  std::vector<std::string> html_rows(pieces.size());
  std::vector<std::string> csv_rows(pieces.size());
  // Items share only data they read, and each writes to its own index in the two vectors. The
  // joins below must wait until this call has returned.
  run_window_items(executor, pieces.size(), [&](std::size_t i) {
    const ExportSection& section = sections[pieces[i].section];
    append_html_rows(html_rows[i], section, pieces[i], palette);
    append_csv_rows(csv_rows[i], section, pieces[i], columns);
  });

  std::string csv = csv_head(columns);
  csv.reserve(csv.size() + total_size(csv_rows));
  for (const std::string& text : csv_rows) csv += text;

  std::string html = html_head(document, palette);
  // The extra 1024 bytes a section are an allowance for its heading and tags; a longer one just
  // makes the string grow.
  html.reserve(html.size() + total_size(html_rows) + 1024 * sections.size());
  // This index runs on across sections. It works because the stretches are sorted by section, and
  // a section without rows takes none.
  std::size_t next = 0;
  for (std::size_t s = 0; s < sections.size(); ++s) {
    append_section_head(html, sections[s], palette);
    for (; next < pieces.size() && pieces[next].section == s; ++next) html += html_rows[next];
    html += "</tbody></table>";
  }
  html += "</body></html>";
  // The document's own fields are set last, since the sections and heading were read from it up to
  // here.
  document.csv = std::move(csv);
  document.html = std::move(html);
  return document;
}

// Takes the long members out, writes the short remainder through the record, then appends the long
// ones from pieces escaped and written in parallel. The result has to match what the record itself
// would write.
std::string write_export_document_text(BrightwakeExportDocument document, Executor& executor) {
  std::vector<ExportSection> sections = std::move(document.sections);
  std::optional<ExportPlot> plot = std::move(document.plot);
  const std::string csv = std::move(document.csv);
  const std::string html = std::move(document.html);
  // Moving from a field does not promise to empty it, and a moved-from optional still holds a
  // value. Without these four lines the plot would still be written and the expected tail would
  // not match.
  document.sections.clear();
  document.plot.reset();
  document.csv.clear();
  document.html.clear();
  // The document's last members as the record writes them when empty: the long ones go in their place.
  constexpr std::string_view kEmptyTail = R"("sections":[],"csv":"","html":""})";
  std::string out = json::write_contract_compact(document);
  // If the record ends differently, the members go back into place and the whole document is
  // written in one go, which is slower but does not depend on the field order.
  if (!drop_suffix(out, kEmptyTail)) {
    document.sections = std::move(sections);
    document.plot = std::move(plot);
    document.csv = csv;
    document.html = html;
    return json::write_contract_compact(document);
  }
  const std::vector<RowPiece> pieces = row_pieces(sections);
  const std::vector<std::string> rows = row_texts(sections, pieces, executor);
  const std::vector<std::string> csv_text = escaped_pieces(csv, executor);
  const std::vector<std::string> html_text = escaped_pieces(html, executor);

  std::vector<std::string> section_heads(sections.size());
  for (std::size_t s = 0; s < sections.size(); ++s) {
    // The rows are set aside so that the record writes only the section's short fields. Their
    // texts were already made by row_texts above.
    std::vector<ExportRow> section_rows = std::move(sections[s].rows);
    sections[s].rows.clear();
    section_heads[s] = json::write_contract_compact(sections[s]);
    // With empty rows the text ends in "rows":[]} and, cut by two characters, in "rows":[ where
    // the row texts can follow.
    section_heads[s].resize(section_heads[s].size() - 2);  // the rows' "]}"
    sections[s].rows = std::move(section_rows);
  }
  out.reserve(out.size() + total_size(section_heads) + total_size(rows) + total_size(csv_text) +
              total_size(html_text) + kEmptyTail.size());
  // No comma is needed here: the removed tail began at "sections", so the text still ends with the
  // comma before it.
  out += R"("sections":[)";
  std::size_t next = 0;
  for (std::size_t s = 0; s < sections.size(); ++s) {
    if (s > 0) out += ',';
    out += section_heads[s];
    for (; next < pieces.size() && pieces[next].section == s; ++next) {
      // A stretch that does not start its section needs a comma first. For 600 rows these are the
      // ones beginning at 256 and 512.
      if (pieces[next].begin > 0) out += ',';
      out += rows[next];
    }
    out += "]}";
  }
  out += ']';
  // The comma belongs to the plot, so leaving the plot out leaves no gap in the list of members.
  if (plot) {
    out += R"(,"plot":)";
    json::write_contract_compact(*plot, out);
  }
  // The quotes around both long texts are written here because escaped_pieces stripped them.
  out += R"(,"csv":")";
  for (const std::string& text : csv_text) out += text;
  out += R"(","html":")";
  for (const std::string& text : html_text) out += text;
  out += "\"}";
  return out;
}

}  // namespace bw::core
