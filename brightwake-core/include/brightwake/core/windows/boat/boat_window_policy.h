// The built-in boat window policy: viewport and drawing constants of the boat attitude window
// (pitch, heel and VMG views), parsed once into a JSON tree and read by key path.
#pragma once

#include <initializer_list>
#include <optional>
#include <string_view>

#include "brightwake/foundation/result.h"
#include "brightwake/json/value.h"

namespace bw::core {

// A policy that does not parse is a broken build and stops the process.
const json::Value& boat_window_policy();

// The number at a key path such as {"rendering", "heel", "guideStepDeg"}; none when a key is missing
// or the value is not a number.
std::optional<double> boat_window_policy_number(std::initializer_list<std::string_view> path);

}  // namespace bw::core
