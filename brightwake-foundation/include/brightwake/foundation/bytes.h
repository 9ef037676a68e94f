// Byte span aliases shared by every binary module.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace bw {

using Bytes = std::vector<std::uint8_t>;
using ByteSpan = std::span<const std::uint8_t>;

}  // namespace bw
