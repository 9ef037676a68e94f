// Performance polar targets of SailGP logs: the built-in catalog of F50 target tables, the choice of
// a log's table and the target boat speed at a true wind angle and speed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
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
// codes are the pieces upper-cased as they are.
struct PolarFileName {
  std::string file_name;
  std::array<std::string, 3> equipment_codes;
  std::string table;
  std::int32_t polar_number = 0;
  std::int32_t version = 0;
  std::int32_t config_id = 0;
};

// None for a name of fewer than five pieces.
std::optional<PolarFileName> parse_polar_file_name(std::string_view file_name, std::string_view table);

// The built-in catalog items, in stored order, that `parse_polar_catalog_entry` accepts.
Result<std::vector<PolarCatalogEntry>> polar_target_catalog();

Result<PolarTargetTable> parse_polar_csv(std::string_view text);

// Target boat speed in knots; angles and speeds outside the table take its edge rows and columns.
std::optional<double> polar_target_speed_kn(const PolarTargetTable& table, double twa_deg, double tws_kmh);

// None for a log that is not a SailGP log; a failure when the chosen table does not parse.
Result<std::optional<PerformancePolarTarget>> load_performance_polar_target(
    const LogMetadata& metadata, std::optional<std::string_view> fallback_file_name);

}  // namespace bw::core
