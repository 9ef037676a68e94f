// The saved-log prefix check and the bounds-checked little-endian access every version 4 reader and writer uses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "brightwake/foundation/bytes.h"
#include "brightwake/foundation/result.h"

namespace bw::core {

// Version (1..4) of a saved log of any version.
Result<std::uint32_t> read_kf2_file_version(ByteSpan bytes);

Result<std::uint32_t> read_u32_le_at(ByteSpan bytes, std::uint64_t offset);
Result<std::uint64_t> read_u64_le_at(ByteSpan bytes, std::uint64_t offset);
Result<std::int32_t> read_i32_le_at(ByteSpan bytes, std::uint64_t offset);

// Overwrite in place; the buffer never grows.
Status write_u32_le_at(std::span<std::uint8_t> buffer, std::uint64_t offset, std::uint32_t value);
Status write_u64_le_at(std::span<std::uint8_t> buffer, std::uint64_t offset, std::uint64_t value);

// The sub-slice [offset, offset + length), or "KF2 v4 <name> range overflow." / "... is out of bounds.".
Result<ByteSpan> check_kf2_v4_range(ByteSpan bytes, std::uint64_t offset, std::uint64_t length,
                                    std::string_view name);

}  // namespace bw::core
