// The filter of a maneuver detail read applied to one event object.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "brightwake/json/value.h"

namespace bw::core {

struct ManeuverEventFilter {
  std::set<std::string, std::less<>> types;  // empty: every type
  std::optional<double> from_ms;
  std::optional<double> to_ms;
  std::string time_mode;  // "intervals" compares the event's window, any other mode its time
};

bool keep_maneuver_event(const ManeuverEventFilter& filter, const json::Value& event);

}  // namespace bw::core
