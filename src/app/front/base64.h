// Standard base64 (with padding) for bytes carried inside JSON lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/foundation/result.h"

namespace bw::app {

std::string encode_base64(const std::vector<std::uint8_t>& bytes);
Result<std::vector<std::uint8_t>> decode_base64(std::string_view text);

}  // namespace bw::app
