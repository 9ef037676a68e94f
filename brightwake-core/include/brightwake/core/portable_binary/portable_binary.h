// Portable binary: a compact tagged little-endian byte form of one JSON value, shared with the page
// and used by the saved-log container for its metadata and provenance sections.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "brightwake/foundation/bytes.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/value.h"

namespace bw::core {

// Longest string or object key, in bytes.
constexpr std::uint32_t kPortableMaxStringBytes = 268'435'456;
// Most elements of one array or members of one object.
constexpr std::uint32_t kPortableMaxCount = 1'000'000;
// Deepest value; the root has depth 0.
constexpr int kPortableMaxDepth = 64;

// One value from the whole slice; bytes after it are an error.
Result<json::Value> decode_portable_binary(ByteSpan bytes);
// The same checks without building the value (for readers that only validate).
Status validate_portable_binary(ByteSpan bytes);
// Like decode_portable_binary, but of a top-level object only the members named in `keys` are built;
// the others are checked the same way and read as null.
Result<json::Value> decode_portable_binary_members(ByteSpan bytes, std::span<const std::string_view> keys);
// The value at depth 0 into a new buffer; no bytes on failure.
Result<Bytes> encode_portable_binary(const json::Value& value);
// Encodes a canonical copy of the value (object members in ascending key order at every depth).
Result<Bytes> encode_portable_binary_from(const json::Value& value);
// Appends the value's encoding to `out`; on failure `out` is left as it was.
Status encode_portable_binary_value(Bytes& out, const json::Value& value);
// Deep copy with every object rebuilt by inserting its members in ascending key order; refuses values
// nested deeper than the encoding allows, so the copy's recursion stays bounded.
Result<json::Value> canonicalize_json_value(const json::Value& value);

// Item readers over a position in `bytes`; `label` names the item in messages. The position
// advances only on success.
Result<std::uint32_t> read_portable_u32(ByteSpan bytes, std::size_t& position, std::string_view label);
Result<std::string> read_portable_string(ByteSpan bytes, std::size_t& position, std::string_view label);

}  // namespace bw::core
