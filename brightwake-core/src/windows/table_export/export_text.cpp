// CSV fields, HTML escapes and coloured cell styles of the export writers.
#include "brightwake/core/windows/table_export/export_text.h"

#include <algorithm>
#include <cstdio>

#include "brightwake/core/boat_color/boat_color.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/json/writer.h"

namespace bw::core {

namespace {

// Compares against the ASCII range directly, so the locale has no say and a negative char is
// simply no digit.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// An optional sign, digits with at most one point (at least one digit), and an optional exponent.
bool is_plain_number(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  std::size_t digits = 0;
  bool point = false;
  for (; i < t.size(); ++i) {
    if (is_digit(t[i])) {
      ++digits;
    } else if (t[i] == '.' && !point) {
      // Only the first point is taken; a second one ends the scan. "1.2.3" stops at index 3 of 5
      // and fails the final length test.
      point = true;
    } else {
      break;
    }
  }
  // Refuses a lone sign or point, such as "+" or ".".
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    const std::size_t exponent_start = i;
    while (i < t.size() && is_digit(t[i])) ++i;
    // An exponent needs a digit of its own, so "1e" and "1e+" are not numbers.
    if (i == exponent_start) return false;
  }
  return i == t.size();
}

// Tells whether a spreadsheet could evaluate the text, judged by its first character. A lone "-"
// and plain numbers are exempt: "-12.5" stays as it is, while "-1+2" counts as a formula.
bool runs_as_formula(std::string_view t) {
  if (t.empty()) return false;
  const char c = t.front();
  if (c != '=' && c != '+' && c != '-' && c != '@' && c != '\t' && c != '\r') return false;
  return t != "-" && !is_plain_number(t);
}

}  // namespace

std::string csv_quote_field(std::string_view text) {
  std::string field;
  field.reserve(text.size() + 3);
  // The apostrophe goes in before quoting, so that it ends up inside the quotes: =A1,"x" becomes
  // "'=A1,""x""".
  if (runs_as_formula(text)) field += '\'';
  field += text;
  if (field.find_first_of(",\"\n\r") == std::string::npos) return field;
  std::string quoted = "\"";
  for (const char c : field) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

// Adds no line ending; the caller has to supply it.
std::string csv_line(std::span<const std::string> fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += ',';
    line += csv_quote_field(fields[i]);
  }
  return line;
}

// Works through the input once, so the ampersand of an entity just written is not escaped again.
std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Keeps the given colour when no style is resolved, and starts with a blank so it can directly
// follow a tag name.
std::string export_cell_style(std::string_view color, std::string_view background) {
  const json::Value request = json::make_object({{"color", color}, {"background", background}});
  const auto style = resolve_boat_style(request);
  std::string fill(color);
  std::string outline;
  if (style) {
    // A difference in case alone keeps the caller's spelling. Sizes are compared first because
    // std::equal reads as many characters from fill as color has.
    const bool same = style->fill.size() == color.size() &&
                      std::equal(color.begin(), color.end(), style->fill.begin(),
                                 [](char a, char b) { return ascii_lower_char(a) == ascii_lower_char(b); });
    if (!same) fill = style->fill;
    if (style->outline) {
      // Turns the opacity into two hex digits: 0.5 gives 127.5, rounds to 128 and prints "80". The
      // clamp keeps it to two digits, which with the terminator fill the three bytes.
      const double opacity = std::clamp(round_half_away(style->outline_opacity * 255.0), 0.0, 255.0);
      char byte[3];
      std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned>(opacity));
      outline = ";-webkit-text-stroke:";
      json::write_compact(json::Value(style->outline_width), outline);
      // The opacity digits follow the outline colour directly as its alpha part. Painting the
      // stroke first keeps it from covering the fill.
      outline += "px " + *style->outline + byte + ";paint-order:stroke fill";
    }
  }
  return " style=\"color:" + fill + outline + "\"";
}

}  // namespace bw::core
