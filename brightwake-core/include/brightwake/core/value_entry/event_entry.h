// Entry events of a value editor: typed text, edited segment fields, a stored value to present, or a
// local clock time with its candidate instants, answered with one response object.
#pragma once

#include "brightwake/json/value.h"

namespace bw::core {

// {"valid": true, "value", "text", "segments", previews and hint by kind} or {"valid": false,
// "message"}; never fails.
json::Value parse_event_entry(const json::Value& request);

}  // namespace bw::core
