// The "legacy-bwl" reader: the program's older log format in its cache form (a prefix and one JSON
// document) and its binary form; KF2 bytes under the old extension are sent to the KF2 provider.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "brightwake/core/imports/canonical_import_record.h"
#include "brightwake/core/imports/telemetry_rows.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/value.h"

namespace bw::core {

Result<CanonicalImportRecord> parse_legacy_bwl(std::span<const std::uint8_t> bytes, std::string_view file_name,
                                               std::optional<json::Value> metadata_patch);

json::Value read_legacy_bwl_metadata(const json::Value& document);
std::optional<TelemetryRow> parse_legacy_cache_row(const json::Value& element);
// The values of one accepted cache row by cleaned key, as 32-bit floats; non-numbers are left out.
std::map<std::string, float, std::less<>> bwl_row_value_map(const json::Object& row);
json::Value apply_legacy_title_defaults(json::Value metadata, std::string_view file_name);
std::optional<std::string> legacy_title_from_metadata(const json::Value& metadata);
std::string display_name_from_file_name(std::string_view file_name);

}  // namespace bw::core
