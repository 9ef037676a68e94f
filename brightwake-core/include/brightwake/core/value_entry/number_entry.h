// The one grammar for numbers a user types into value entry: sign, digits, one "." or ",".
#pragma once

#include <string_view>

#include "brightwake/foundation/result.h"

namespace bw::core {

// A typed number as the nearest double, or the message shown to the user unchanged.
Result<double> parse_number_text(std::string_view text);

}  // namespace bw::core
