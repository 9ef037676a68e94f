// Changing the metadata block of a stored version 3 saved log without touching anything behind it:
// the whole block from a patched metadata object, or only the boat number entry.
#pragma once

#include <cstdint>
#include <string_view>

#include "brightwake/foundation/bytes.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/value.h"

namespace bw::core {

Result<Bytes> rewrite_kf2_metadata(ByteSpan file, const json::Value& patched_meta);
Result<Bytes> rewrite_kf2_boat_number(ByteSpan file, std::int64_t boat_number);

// A header count as a u32 word: "<name> exceeds KF2 u32 range." from 2^32 up.
Result<std::uint32_t> to_kf2_u32(std::uint64_t count, std::string_view name);
// Patches the little-endian word at `index`: "KF2 header write is outside bounds." when the four
// bytes do not all lie inside the buffer.
Status write_kf2_header_u32(Bytes& buffer, std::uint64_t index, std::uint32_t value);

// Bounded little-endian reads: "Unexpected end of KF2 metadata." past the end.
Result<std::uint32_t> read_kf2_metadata_u32(ByteSpan bytes, std::uint64_t offset);
Result<std::uint64_t> read_kf2_metadata_u64(ByteSpan bytes, std::uint64_t offset);

}  // namespace bw::core
