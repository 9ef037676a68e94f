// CRC-32C (Castagnoli): SSE4.2 instruction path when the processor has it, portable tables otherwise.
#pragma once

#include <cstdint>

#include "brightwake/foundation/bytes.h"

namespace bw {

// Extends `crc` (0 for a fresh checksum) over `data`; "123456789" gives 0xE3069283.
std::uint32_t crc32c(ByteSpan data, std::uint32_t crc = 0);
// The portable path alone, for tests and machines without SSE4.2.
std::uint32_t crc32c_portable(ByteSpan data, std::uint32_t crc = 0);
// The checksum of A followed by B from those of A and B and B's length, so that the parts of a long
// range can be checked side by side.
std::uint32_t crc32c_combine(std::uint32_t crc_a, std::uint32_t crc_b, std::uint64_t length_b);
bool crc32c_has_hardware();

}  // namespace bw
