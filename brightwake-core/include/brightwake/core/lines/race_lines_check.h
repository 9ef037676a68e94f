// Race lines taken from saved-log metadata: a stored record accepted only when consistent, and the
// start line made from the legacy start pins.
#pragma once

#include <optional>

#include "brightwake/core/lines/race_lines.h"
#include "brightwake/json/value.h"

namespace bw::core {

// The record when the value reads as race lines and passes the consistency check; else none.
std::optional<RaceLines> read_valid_race_lines(const json::Value& value);

// A start line from a start time and the two pin positions (degrees); none without a finite start time.
std::optional<RaceLines> race_lines_from_start_pins(std::optional<double> start_time, std::optional<double> port_lat,
                                                    std::optional<double> port_lon, std::optional<double> stbd_lat,
                                                    std::optional<double> stbd_lon);

}  // namespace bw::core
