// Wind annotations as a log stores them: the compact form of each entry, the normalised
// wind-derived keys, and the slot order of annotation keys.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "brightwake/json/value.h"

namespace bw::core {

// The value stored for an annotation: long lists cut to fixed lengths, typed documents dropped.
json::Value compact_wind_annotation(std::string_view key, json::Value value);

// Lower-case ASCII letters, digits and '_' kept; each run of other characters becomes one '_'
// (outer runs too, unlike `normalize_value_key`). Empty for a text of white space only.
std::string normalize_wind_derived_key(std::string_view key);

}  // namespace bw::core
