// Performance polar targets of SailGP logs: the built-in catalog of F50 target tables, the choice of
// a log's table and the target boat speed at a true wind angle and speed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/snapshot/log_metadata.h"
#include "brightwake/foundation/result.h"

namespace bw::core {

// `PolarCatalogEntry`: what a catalog file name says about its table.
struct PolarCatalogEntry {
  std::string file_name;
  std::int32_t release = 0;
  std::int32_t polar_number = 0;
  std::string wing;  // equipment codes: ASCII letters and digits, upper-cased
  std::string board;
  std::string rudder;
  std::int32_t version = 0;
  std::string_view table_text;  // the built-in text, alive for the process
};

// `PolarTargetTable`: wind speeds (km/h) in header order; rows sorted by true wind angle, one
// optional cell (boat speed, km/h) per wind speed.
struct PolarTargetRow {
  double twa_deg = 0;
  std::vector<std::optional<double>> cells;
};
struct PolarTargetTable {
  std::vector<double> wind_speeds_kmh;
  std::vector<PolarTargetRow> rows;
};

// `PerformancePolarTarget`: the chosen table, the rule that chose it and whether that was a fallback.
struct PerformancePolarTarget {
  std::string file_name;
  std::string source;
  PolarTargetTable table;
  bool fallback = false;
};

// The number formed by the text's ASCII digits in order; 0 without digits or beyond 32 bits.
std::int32_t number_from_digits(std::string_view text);

// None for a name of fewer than five parts.
std::optional<PolarCatalogEntry> parse_polar_catalog_entry(std::string_view file_name, std::string_view table_text);

// `PolarFileName`: a polar table's name read piece by piece, empty pieces counted; the equipment
// codes are the pieces upper-cased as they are. The polar number is the release (2411), the
// configuration the boat's polar number (m10).
struct PolarFileName {
  std::string file_name;
  std::array<std::string, 3> equipment_codes;
  std::string_view table;  // the entry's content, kept alive by the catalogue
  std::int32_t polar_number = 0;
  std::int32_t version = 0;
  std::int32_t config_id = 0;
};

// None for a name of fewer than five pieces.
std::optional<PolarFileName> parse_polar_file_name(std::string_view file_name, std::string_view table);

// The entry's configuration is the wanted one (any when below 1) and, when `match_codes`, its three
// equipment codes are the wanted ones byte for byte.
bool polar_entry_matches_configuration(const PolarFileName& entry, std::int32_t wanted, bool match_codes,
                                       const std::array<std::string, 3>& codes);
// The entry's configuration is exactly the wanted one; an empty wanted code admits any code.
bool polar_entry_matches_named_configuration(const PolarFileName& entry, std::int32_t wanted,
                                             const std::array<std::string, 3>& codes);

// The built-in catalog items, in stored order, that `parse_polar_catalog_entry` accepts.
Result<std::vector<PolarCatalogEntry>> polar_target_catalog();

Result<PolarTargetTable> parse_polar_csv(std::string_view text);

// Target boat speed in knots; angles and speeds outside the table take its edge rows and columns.
std::optional<double> polar_target_speed_kn(const PolarTargetTable& table, double twa_deg, double tws_kmh);

// One item of a polar catalogue as stored: its file name and table text.
struct PolarCatalogItem {
  std::string_view file_name;
  std::string_view table;
};

// None for a log that is not a SailGP log; a failure when the chosen table does not parse.
Result<std::optional<PerformancePolarTarget>> load_performance_polar_target(
    const LogMetadata& metadata, std::optional<std::string_view> fallback_file_name);
// The same choice over the given catalogue items, in stored order, instead of the built-in ones;
// each item is read as `parse_polar_catalog_entry` reads it.
Result<std::optional<PerformancePolarTarget>> select_performance_polar_target(
    std::span<const PolarCatalogItem> catalogue, const LogMetadata& metadata,
    std::optional<std::string_view> fallback_file_name);

}  // namespace bw::core
