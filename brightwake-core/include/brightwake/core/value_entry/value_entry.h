// Typed value entry: the text a user typed for one value, read under its descriptor (kind, unit,
// bounds, optional) into a JSON value, or the message that says what to correct.
#pragma once

#include "brightwake/foundation/result.h"
#include "brightwake/json/value.h"

namespace bw::core {

// Reads {"descriptor": {...}, "text": "..."}: null for a blank optional entry, a number, an array of
// numbers ("number-list") or {"latitude", "longitude"} ("coordinates").
Result<json::Value> parse_value_entry(const json::Value& request);

}  // namespace bw::core
