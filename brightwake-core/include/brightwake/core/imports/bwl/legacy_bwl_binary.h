// The binary form of the legacy BWL log: lead-in with optional magic and version, a skipped track
// preview, text header lines, a '|'-separated column line and fixed-width big-endian records.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/imports/telemetry_rows.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/value.h"

namespace bw::core {

struct LegacyBwlHeader {
  std::vector<std::string> headerLines;
  std::uint32_t version = 0;
  std::uint64_t bodyOffset = 0;
};

// Samples of the binary form and what the import reports of them.
struct LegacyBwlBody {
  std::vector<std::string> rawColumns;
  std::vector<TelemetryRow> rows;
  std::uint64_t trailingBytes = 0;
  std::uint32_t skippedExtraValueColumns = 0;
};

inline constexpr std::size_t kMaxLegacyBwlValueColumns = kMaxImportValueColumns;

Result<LegacyBwlHeader> read_legacy_bwl_header(std::span<const std::uint8_t> bytes);
json::Value read_legacy_bwl_header_metadata(std::span<const std::string> header_lines);
void insert_start_line_coordinate(json::Object& metadata, std::string_view key, std::string_view text, double minimum,
                                  double maximum);
// Degrees per stored unit of latitude and longitude: 10 to the "#LocPrecision:" power (default 7).
double legacy_bwl_precision_factor(std::span<const std::string> header_lines, std::uint32_t version);
// The column line and the records after it.
Result<LegacyBwlBody> read_legacy_bwl_body(std::span<const std::uint8_t> bytes, std::uint64_t body_offset,
                                           double precision_factor);

}  // namespace bw::core
