// What the frame CSV providers share: decoding and lines, the header search, canonical header keys,
// speed and course fallbacks, and the canonical CSV reader.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/imports/canonical_import_record.h"
#include "brightwake/core/imports/csv/csv_finalize.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/value.h"

namespace bw::core {

// Knots per metre per second as a 32-bit column factor (3600 / 1852 rounded to 32 bits).
inline constexpr float kCsvMetresPerSecondToKnots = 1.9438444f;
// Kilometres per hour to knots as the CSV providers scale it.
inline constexpr float kCsvKilometresPerHourToKnots = 0.539957f;

// Text of a CSV file (invalid UTF-8 replaced) with its lines as views into it.
struct CsvText {
  std::string text;
  std::vector<std::string_view> lines;
};
CsvText decode_csv_text(std::span<const std::uint8_t> bytes);

// First line that is neither blank nor a "#" comment.
std::optional<std::size_t> find_csv_header_line(std::span<const std::string_view> lines);

bool has_track_columns(std::span<const std::string> keys);
std::string canonical_track_header(std::string_view raw_cell);
// Column factor that goes with a raw header's canonical key: metres-per-second aliases of "sog" read in knots.
float canonical_track_header_scale(std::string_view raw_cell);
std::string canonical_csv_column_key(std::string_view provider_id, std::string_view raw_cell);
std::vector<CsvExtraColumn> speed_course_fallbacks(std::span<const std::string> keys,
                                                   std::span<const std::string> raw_cells, bool keep_speed_units);

struct CanonicalCsvSource {
  std::string text;
  json::Value metadata;
  json::Value diagnostics;
};

struct CanonicalCsvSettings {
  std::string csvProviderId;
  std::string csvFormatId;
  std::string sourceLabel;
  std::string providerFlagKey;
  std::vector<CsvTimestampFormat> preferredTimestampFormats;
  bool keepRowsWithoutPosition = false;
  bool dropConsecutiveDuplicateLocations = false;
  bool sortChronologically = false;
};

Result<CanonicalImportRecord> parse_canonical_csv(CanonicalCsvSettings settings, CanonicalCsvSource source,
                                                  std::string_view file_name, std::optional<json::Value> metadata_patch);

// Generic Track CSV: any track with a time column and a position.
Result<CanonicalImportRecord> parse_generic_track_csv(std::span<const std::uint8_t> bytes, std::string_view file_name,
                                                      std::optional<json::Value> metadata_patch);

}  // namespace bw::core
