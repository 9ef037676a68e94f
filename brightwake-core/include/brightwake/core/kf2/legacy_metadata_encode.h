// The legacy (version 1 to 3) metadata block written from a metadata object: typed entries under
// fixed key ids, in a fixed order, then the carried-over unknown entries.
#pragma once

#include <cstdint>
#include <string_view>

#include "brightwake/foundation/bytes.h"
#include "brightwake/json/value.h"

namespace bw::core {

// Value types of a legacy metadata entry.
inline constexpr std::uint8_t kKf2MetaText = 1;
inline constexpr std::uint8_t kKf2MetaInteger = 2;
inline constexpr std::uint8_t kKf2MetaReal = 3;
// Key id of the boat number entry.
inline constexpr std::uint16_t kKf2BoatNumberKeyId = 15;

void write_legacy_metadata_entry(Bytes& block, std::uint16_t key_id, std::uint8_t value_type, ByteSpan payload);
// nullptr stands for an absent value; each appends one entry or nothing.
void write_legacy_text_entry(Bytes& block, std::uint16_t key_id, const json::Value* value);
void write_legacy_integer_entry(Bytes& block, std::uint16_t key_id, const json::Value* value);
void write_legacy_real_entry(Bytes& block, std::uint16_t key_id, const json::Value* value);

Bytes encode_kf2_metadata_block(const json::Value& meta);

}  // namespace bw::core
