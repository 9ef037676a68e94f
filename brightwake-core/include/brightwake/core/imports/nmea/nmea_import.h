// The "nmea" reader: an NMEA 0183 sentence log as one sample per moment in UTC.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "brightwake/core/imports/canonical_import_record.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/value.h"

namespace bw::core {

inline constexpr std::string_view kNmeaEmptyBytesMessage = "NMEA import bytes are empty.";

Result<CanonicalImportRecord> parse_nmea(std::span<const std::uint8_t> bytes, std::string_view file_name,
                                         std::optional<json::Value> metadata_patch);

// "hhmmss", then ".mmm" when the milliseconds are not zero.
std::string nmea_time_of_day_text(std::int64_t time_of_day_ms);

}  // namespace bw::core
