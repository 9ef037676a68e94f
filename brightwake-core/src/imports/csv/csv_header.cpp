// Header cleaning and small cell helpers of the tabular readers.
#include "brightwake/core/imports/csv/csv_header.h"

#include "brightwake/core/text/ascii.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Cleans header cells into comparable names and offers small helpers for splitting, joining and
// writing cells. The functions share no state, and missing or blank input yields an empty or
// absent result instead of an error.
bool ends_with_ci(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  std::string_view tail = text.substr(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    // Only the text is lowered, so the suffix must be passed in lower case.
    if (ascii_lower_char(tail[i]) != suffix[i]) return false;
  }
  return true;
}

}  // namespace

// A run of other characters becomes one underscore, written only once a further kept character
// follows: "Speed (km/h)" gives "speed_km_h". Underscores already in the cell are not merged.
// Bytes outside ASCII count as separators.
std::string clean_csv_header(std::string_view header) {
  std::string_view text = bw::trim(header);
  std::string out;
  out.reserve(text.size());
  bool pending_separator = false;
  for (char raw : text) {
    char c = ascii_lower_char(raw);
    bool kept = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!kept) {
      pending_separator = true;
      continue;
    }
    if (pending_separator && !out.empty()) out.push_back('_');
    pending_separator = false;
    out.push_back(c);
  }
  std::size_t first = out.find_first_not_of('_');
  if (first == std::string::npos) return {};
  std::size_t last = out.find_last_not_of('_');
  return out.substr(first, last - first + 1);
}

// Compares exactly, so it expects a name that is already cleaned; "Lat" does not match.
bool is_core_track_column(std::string_view n) {
  return n == "lat" || n == "lon" || n == "lng" || n == "latitude" || n == "longitude" || n == "timestamp";
}

// "Wind (m/s)" gives "Wind" and "SOG M/S" gives "SOG". A label that is nothing but the unit gives
// nullopt, so a caller never gets an empty name.
std::optional<std::string> strip_metres_per_second_suffix(std::string_view label) {
  std::string_view text = bw::trim(label);
  if (text.empty()) return std::nullopt;
  for (std::string_view suffix : {std::string_view("(m/s)"), std::string_view("[m/s]")}) {
    if (text.size() > 4 && ends_with_ci(text, suffix)) {
      std::string_view rest = bw::trim(text.substr(0, text.size() - 5));
      if (!rest.empty()) return std::string(rest);
    }
  }
  if (text.size() > 2 && ends_with_ci(text, "m/s")) {
    std::string_view rest = bw::trim(text.substr(0, text.size() - 3));
    if (!rest.empty()) return std::string(rest);
  }
  return std::nullopt;
}

void append_csv_row(std::string& out, std::span<const std::string> cells) {
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) out.push_back(',');
    const std::string& cell = cells[i];
    // Only these characters force quotes. Inside them a quote is doubled, so a"b is written as
    // "a""b".
    if (cell.find_first_of(",\"\n\r") == std::string::npos) {
      out += cell;
      continue;
    }
    out.push_back('"');
    for (char c : cell) {
      if (c == '"') out.push_back('"');
      out.push_back(c);
    }
    out.push_back('"');
  }
  out.push_back('\n');
}

std::string join_date_time_cells(std::string_view date, std::string_view time) {
  std::string_view d = bw::trim(date);
  std::string_view t = bw::trim(time);
  if (d.empty() || t.empty()) return {};
  std::string out(d);
  // Dashes mark an ISO date: "2024-05-01" and "12:00:00" join with 'T', while "01/05/2024" is
  // joined with a space.
  out.push_back(d.find('-') != std::string_view::npos ? 'T' : ' ');
  out += t;
  return out;
}

// The result replaces the date cell and the time cell stays, so column positions do not shift. In
// a row too short to hold the time, the date cell becomes empty.
void join_date_time_column(std::vector<std::string>& cells, std::size_t date_at, std::size_t time_at) {
  if (date_at >= cells.size()) return;
  cells[date_at] = join_date_time_cells(cells[date_at], time_at < cells.size() ? std::string_view(cells[time_at]) : "");
}

bool text_has_colon(std::string_view text) { return text.find(':') != std::string_view::npos; }

// Empty text returns false, so test for it separately. A sign or decimal point counts as a
// non-digit.
bool text_has_non_digit(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return true;
  }
  return false;
}

}  // namespace bw::core
