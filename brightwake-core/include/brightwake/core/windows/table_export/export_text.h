// Texts of the export writers, shared by every CSV and HTML export: a CSV field that a spreadsheet
// reads as text, HTML-escaped text, and the colour style of a boat-coloured HTML cell.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace bw::core {

// Text from an imported file must never run as a spreadsheet formula: a field beginning with "=",
// "+", "-", "@", TAB or CR gets a leading single quote unless it is a plain number ("-3.2", "+3",
// "1.5e-7") or a lone "-". The field is then quoted when it holds a comma, a double quote, LF or
// CR, with inner double quotes doubled.
std::string csv_quote_field(std::string_view text);

// Each field through `csv_quote_field`, joined by commas.
std::string csv_line(std::span<const std::string> fields);

// "&", "<", ">" and the double quote as entities; apostrophes stay.
std::string escape_html(std::string_view text);

// ` style="color:…"` for a text in `color` on `background`, with an outline where the colour would
// vanish; both colours are "#" and three or six hexadecimal digits.
std::string export_cell_style(std::string_view color, std::string_view background);

}  // namespace bw::core
