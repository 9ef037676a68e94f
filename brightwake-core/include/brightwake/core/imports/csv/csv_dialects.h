// Column signatures that each CSV dialect reader checks before reading rows, and the header renames of
// the TF35 Android logger and the E1 dialects.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bw::core {

// One entry of a dialect's header key table.
struct Rename {
  std::string_view from;
  std::string_view to;
};
// The table's key for `name`, or `name` itself when the table does not list it.
std::string_view renamed(std::span<const Rename> table, std::string_view name);

// Each takes cleaned header names (the reader's aliases applied); order and repeats play no part.
bool is_tf35_full_telemetry_header(std::span<const std::string> names);
bool is_sailgp_header(std::span<const std::string> names);
bool is_b_and_g_header(std::span<const std::string> names);
bool is_vakaros_header(std::span<const std::string> names);
bool is_sailteck_header(std::span<const std::string> names);

// Refusals of the readers whose signature check fails.
inline constexpr std::string_view kNotTf35CsvMessage = "CSV is not TF35 CSV: missing TF35 column signature.";
inline constexpr std::string_view kNotSailGpCsvMessage = "CSV is not SailGP CSV: missing SailGP column signature.";
inline constexpr std::string_view kNotBAndGCsvMessage = "CSV is not B&G CSV: missing B&G column signature.";
inline constexpr std::string_view kNotVakarosCsvMessage = "CSV is not Vakaros CSV: missing Vakaros column signature.";
inline constexpr std::string_view kNotSailteckCsvMessage =
    "CSV is not Sailteck CSV: missing Sailteck column signature.";
inline constexpr std::string_view kTf35NotCustomCsvMessage = "CSV is TF35, not CustomCSV.";

// Historical TF35 CSV of the Android logger: cleaned, renamed, "es_in_" prefix dropped; appended to `out`.
void normalize_tf35_header_names(std::span<const std::string> raw_cells, std::vector<std::string>& out);

enum class E1Dialect { e1_new, e1_racing };
// One name per input name; names outside the dialect's table stay as they are.
std::vector<std::string> normalize_e1_header_names(std::span<const std::string> names, E1Dialect dialect);

// Copies of the names that contain "travel" or "changes", in header order.
std::vector<std::string> select_travel_change_columns(std::span<const std::string> names);

}  // namespace bw::core
