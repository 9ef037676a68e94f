// Header and cell helpers every tabular reader shares: the one rule that turns a header into a value key.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/foundation/text.h"

namespace bw::core {

// Lower-case ASCII letters, digits and "_"; every other character separates; no "_" at either end.
std::string clean_csv_header(std::string_view header);
// True for the six time and position names, compared byte for byte on cleaned names.
bool is_core_track_column(std::string_view cleaned_name);
// "Boat Speed (m/s)" -> "Boat Speed"; nothing when the label carries no metres-per-second unit.
std::optional<std::string> strip_metres_per_second_suffix(std::string_view label);
// Appends one comma-separated line, quoting cells that hold a comma, quote or line break.
void append_csv_row(std::string& out, std::span<const std::string> cells);
// Date and time cells joined with "T" (ISO dates) or a blank; empty when either is blank.
std::string join_date_time_cells(std::string_view date, std::string_view time);
// The row's date cell replaced by the date and time joined (an empty time when the row has no time
// cell); a row too short for the date column is left as it is.
void join_date_time_column(std::vector<std::string>& cells, std::size_t date_at, std::size_t time_at);
bool text_has_colon(std::string_view text);

// Calls visit(key, value) for each line "#key: value", both trimmed; a line without ":" or with an
// empty key or value is passed over.
template <class Visit>
void for_each_preamble_entry(std::span<const std::string_view> lines, Visit visit) {
  for (std::string_view raw : lines) {
    std::string_view line = bw::trim(raw);
    if (line.empty() || line.front() != '#') continue;
    line.remove_prefix(1);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = bw::trim(line.substr(0, colon));
    const std::string_view value = bw::trim(line.substr(colon + 1));
    if (key.empty() || value.empty()) continue;
    visit(key, value);
  }
}
bool text_has_non_digit(std::string_view text);

}  // namespace bw::core
