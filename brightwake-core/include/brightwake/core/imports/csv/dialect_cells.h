// Cell readers, required-column lookups and failure texts of single CSV dialects (SailLogger2, Velocitek
// device CSV, the specialised dialects and Custom CSV).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "brightwake/foundation/result.h"

namespace bw::core {

// SailLogger2: the preamble keys it requires, in the order the first missing one is reported.
inline constexpr std::string_view kSailLogger2RequiredMetadataKeys[] = {
    "FormatVersion", "SessionID", "Team", "BoatNo", "Class", "StartTime", "LoggingHz", "Interpolation",
    "Platform", "AppVersion"};
Result<std::string> require_saillogger2_metadata(std::optional<std::string> value, std::string_view key);
// NaN for an empty cell; any other text must be a finite 32-bit number. `line_index` counts from 0.
Result<float> read_saillogger2_float_cell(std::span<const std::string> cells, std::size_t line_index,
                                          std::size_t column, std::string_view column_name);

// Finite, |lat| <= 90, |lon| <= 180 and not both exactly 0; pairs read up to the shorter list.
bool has_valid_position(std::span<const double> latitudes, std::span<const double> longitudes);
std::optional<std::pair<double, double>> first_valid_position(std::span<const double> latitudes,
                                                              std::span<const double> longitudes);

// A boat number of a preamble: an optional sign, digits only, 1 up to the largest signed 64-bit value.
std::optional<std::int64_t> parse_positive_boat_number(std::string_view text);

// Velocitek device CSV: names compared byte for byte, not cleaned.
Result<std::size_t> find_velocitek_column(std::span<const std::string> names, std::string_view name);
// A whole count within 1e-6, 0 to 4294967295.
std::optional<std::uint32_t> parse_whole_u32_cell(std::string_view cell);
// NaN when the index is past the row, the cell is empty, unparsable or beyond the 32-bit range.
float read_float32_cell_or_nan(std::span<const std::string> cells, std::size_t index);

// "4807.038N" with 2 degree digits -> 48.1173; the hemisphere letter gives the sign only.
std::optional<double> parse_compact_degrees_minutes(std::string_view cell, std::size_t degree_digits);

inline constexpr std::string_view kE1SimMissingLongitudeMessage = "E1 Sim CSV missing GPS longitude.";
inline constexpr std::string_view kAc40SimMissingBoatXMessage = "AC40 Simulator CSV missing boat.x.";
inline constexpr std::string_view kAc40SimMissingBoatYMessage = "AC40 Simulator CSV missing boat.y.";

// `reader_error` is the JSON reader's message with its position, as the reader gives it.
std::string invalid_csv_metadata_error(std::string_view reader_error);

}  // namespace bw::core
