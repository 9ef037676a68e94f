// Bounded narrowing and header word patching used when a legacy (version 1 to 3) file is rewritten.
#pragma once

#include <cstdint>
#include <string_view>

#include "brightwake/foundation/bytes.h"
#include "brightwake/foundation/result.h"

namespace bw::core {

// "<name> exceeds KF2 u32 range." for counts of 2^32 or more.
Result<std::uint32_t> to_kf2_u32(std::uint64_t count, std::string_view name);
// "KF2 header write is outside bounds." when the word does not lie inside the buffer.
Status write_kf2_header_u32(Bytes& buffer, std::uint64_t index, std::uint32_t value);

}  // namespace bw::core
