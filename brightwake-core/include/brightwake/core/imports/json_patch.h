// Metadata patching and object joining rules of the importers.
#pragma once

#include <cstdint>

#include "brightwake/json/value.h"

namespace bw::core {

// Lays `patch` over `target`: null values and blank texts of the patch are skipped; a patch that is not
// an object leaves an object target unchanged; a target that is not an object is replaced by the patch.
json::Value merge_json_object(json::Value target, json::Value patch);
// A new object from base's entries then overlay's (overlay wins, nulls included); non-objects add nothing.
json::Value join_json_objects(json::Value base, json::Value overlay);
// Largest non-negative integer under "skippedInvalidCoreRows"/"skippedInvalidCorePoints" (any letter case),
// searched at every depth, capped at the 32-bit maximum.
std::uint32_t skipped_invalid_core_count(const json::Value& value);

}  // namespace bw::core
