// Header and cell helpers every tabular reader shares: the one rule that turns a header into a value key.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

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
bool text_has_colon(std::string_view text);
bool text_has_non_digit(std::string_view text);

}  // namespace bw::core
