// Changing the metadata block of a stored version 3 saved log without touching anything behind it:
// the whole block from a patched metadata object, or only the boat number entry.
#pragma once

#include <cstdint>

#include "brightwake/foundation/bytes.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/value.h"

namespace bw::core {

Result<Bytes> rewrite_kf2_metadata(ByteSpan file, const json::Value& patched_meta);
Result<Bytes> rewrite_kf2_boat_number(ByteSpan file, std::int64_t boat_number);

// Bounded little-endian reads: "Unexpected end of KF2 metadata." past the end.
Result<std::uint32_t> read_kf2_metadata_u32(ByteSpan bytes, std::uint64_t offset);
Result<std::uint64_t> read_kf2_metadata_u64(ByteSpan bytes, std::uint64_t offset);

}  // namespace bw::core
