// Metadata entries several importers attach alike: value registry patches and the TF35 class entries.
// (The bearing source record is built by build_bearing_source_metadata_value in bearing_metadata.h.)
#pragma once

#include <map>
#include <string>
#include <vector>

#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::core {

// Display settings of one value column, listed under the metadata key "valueRegistryPatches".
struct ValueRegistryPatch {
  std::string key;
  std::map<std::string, std::string> patch;  // "showname", "abbreviation", "units", "digitsshow", ... all texts

  static const json::RecordSpec& json_record();
};

inline constexpr const char* kTf35SailingClass = "TF35";

// The four foil ride-height columns of the TF35: port, starboard, windward, leeward.
json::Value tf35_height_registry_patches();
// {"sailingClass": "TF35", "valueRegistryPatches": [...]}.
json::Value build_tf35_class_metadata();

}  // namespace bw::core
