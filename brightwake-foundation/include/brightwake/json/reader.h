// JSON text reader: one forward pass, byte positions, nesting budget, exact refusal texts.
#pragma once

#include <string>
#include <string_view>

#include "brightwake/foundation/result.h"
#include "brightwake/json/value.h"

namespace bw::json {

// Parses a whole text into a Value. On failure the message ends with " at line L column C".
Result<Value> parse(std::string_view text);

}  // namespace bw::json
