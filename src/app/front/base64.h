// Standard base64 (with padding) for bytes carried inside JSON lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/foundation/result.h"

namespace bw::app {

std::string encode_base64(const std::vector<std::uint8_t>& bytes);
// The same text written to `out` a slice of `slice_bytes` (a multiple of 3) at a time: a long reply
// is never held encoded whole beside itself.
void write_base64(std::span<const std::uint8_t> bytes, std::ostream& out,
                  std::size_t slice_bytes = std::size_t{3} << 20);
Result<std::vector<std::uint8_t>> decode_base64(std::string_view text);

}  // namespace bw::app
