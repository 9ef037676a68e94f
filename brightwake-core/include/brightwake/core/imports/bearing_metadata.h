// The bearing references (true, magnetic, unknown) of a log's bearing columns, as its metadata stores them.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "brightwake/core/bearing_reference/bearing_source_metadata.h"
#include "brightwake/json/value.h"

namespace bw::core {

// One {"key", "reference", "declinationKey" when present} object per entry, in order.
json::Array bearing_entries_to_json(std::span<const BearingSourceValue> entries);
// One {"key", "reference"} object per name of the map, in ascending byte order of the names.
json::Array bearing_reference_map_to_json(const std::map<std::string, std::string>& references);
// The "BrightwakeBearingSourceMetadata" object of the given entries, in order.
json::Value build_bearing_source_metadata_value(std::span<const BearingSourceValue> entries);
// Reference of each bearing column decided from its canonical name and the words of its raw header;
// JSON null when no column is a bearing column.
json::Value build_bearing_source_metadata(std::span<const std::string> raw_cells, std::span<const std::string> names);
// References of "cog"/"heading" from a confirmed universal CSV column mapping.
std::vector<BearingSourceValue> universal_csv_bearing_values(std::span<const std::string> keys, const json::Value& mapping);

}  // namespace bw::core
