// A line mark's local coordinates turned for its start or finish line role.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "brightwake/json/value.h"

namespace bw::core {

// None when the member is missing or lacks numeric "x" and "y"; (NaN, NaN) when a coordinate is not
// finite or reaches 1e8 in magnitude, before or after turning. Results are rounded to f32.
std::optional<std::pair<double, double>> rotated_mark_coordinates(const json::Value& object, std::string_view member,
                                                                  double angle_deg);

}  // namespace bw::core
