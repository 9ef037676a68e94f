// Portable binary: a compact tagged little-endian byte form of one JSON value, shared with the page
// and used by the saved-log container for its metadata and provenance sections.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// Item tags of the encoding.
enum class PortableTag : std::uint8_t {
  null = 0, false_value = 1, true_value = 2, f64 = 3, i64 = 4, u64 = 5, string = 6, array = 7, object = 8,
};

// A compact text value already in the binary form, written beside its text by the code that wrote
// both. The encoders copy `parts` (one after another) for that very text, known by its buffer, which
// moves with the value; a copy or any other text is read as usual. `depth` is the deepest nesting
// inside the value (0 for a value without items), for the depth limit.
struct PortableBinaryHeld {
  const char* text_data = nullptr;
  std::size_t text_size = 0;
  std::vector<Bytes> parts;
  int depth = 0;
};

// An array or object held only in the binary form, as parts (one after another) written by its maker
// and later where the saved log it went into holds it, so that it is never held as text: its compact
// text is formed from the binary form as it is written (json::TextSource), the same text the value's
// writer would give. The encoders copy its binary form as it is; `depth` is the deepest nesting inside
// it, for the depth limit.
class PortableBinaryText : public json::TextSource {
 public:
  PortableBinaryText(std::vector<Bytes> parts, bool object, int depth)
      : parts_(std::move(parts)), object_(object), depth_(depth) {}
  bool is_object() const override { return object_; }
  void write_text(json::TextSink& sink) const override;
  int depth() const { return depth_; }
  // The binary form's stretches, in order.
  std::vector<ByteSpan> spans() const;
  // The binary form now lies at `placed`, which must outlive this; the parts are let go of.
  void place(ByteSpan placed);

 private:
  std::vector<Bytes> parts_;
  ByteSpan placed_;
  bool placed_set_ = false;
  bool object_ = false;
  int depth_ = 0;
};

// Strings from this size on stay where they are when the encoding is made in pieces. An import's
// archive is mostly strings of kilobytes to megabytes: copied into the own bytes, the document would be
// held twice (in the value, for the reply, and in the encoding) while the file it goes to is filled.
constexpr std::size_t kPortableSplicedStringBytes = 4 * 1024;

// An encoding as its own bytes with held parts and long strings to go in between, so that a large held
// value or string is copied once, straight to where the encoding is stored. The pieces point into the
// held parts and the encoded value, which must outlive them.
struct PortableBinaryPieces {
  struct Splice {
    std::size_t at = 0;  // position in `own` the part goes before
    ByteSpan part;
  };
  Bytes own;
  std::vector<Splice> splices;

  std::size_t size() const;
  // The encoding's stretches in order, own bytes and held parts, none empty, for a reader that takes
  // them apart.
  std::vector<ByteSpan> spans() const;
};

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
// The same, with the held binary forms of compact texts inside the value copied in.
Result<Bytes> encode_portable_binary_from(const json::Value& value, std::span<const PortableBinaryHeld> held);
// The same bytes as pieces that refer to the held parts (which must outlive them).
Result<PortableBinaryPieces> encode_portable_binary_pieces(const json::Value& value,
                                                           std::span<const PortableBinaryHeld> held);
// Whether every string and key of the value is UTF-8: the decoder refuses what the encoder copies as
// it is. Compact texts are left out, as reading them already checked their text.
bool portable_binary_strings_readable(const json::Value& value);
// Appends the value's encoding to `out`; on failure `out` is left as it was.
Status encode_portable_binary_value(Bytes& out, const json::Value& value);
// Deep copy with every object rebuilt by inserting its members in ascending key order; refuses values
// nested deeper than the encoding allows, so the copy's recursion stays bounded.
Result<json::Value> canonicalize_json_value(const json::Value& value);

// Item writers for a document built in one pass without a tree. Lengths and counts are the caller's
// to keep within the limits above.
inline void put_portable_u32(Bytes& out, std::uint32_t v) {
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                             static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
  out.insert(out.end(), b, b + 4);
}
inline void put_portable_tagged_u64(Bytes& out, PortableTag tag, std::uint64_t v) {
  std::uint8_t b[9] = {static_cast<std::uint8_t>(tag)};
  for (int i = 0; i < 8; ++i) b[1 + i] = static_cast<std::uint8_t>(v >> (8 * i));
  out.insert(out.end(), b, b + 9);
}
// A key or the bytes of a string item (without its tag).
inline void put_portable_text(Bytes& out, std::string_view text) {
  put_portable_u32(out, static_cast<std::uint32_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}
inline void put_portable_string(Bytes& out, std::string_view text) {
  out.push_back(static_cast<std::uint8_t>(PortableTag::string));
  put_portable_text(out, text);
}
// The tag and count of an array or object, whose items follow.
inline void put_portable_container(Bytes& out, PortableTag tag, std::uint32_t count) {
  out.push_back(static_cast<std::uint8_t>(tag));
  put_portable_u32(out, count);
}

// Item readers over a position in `bytes`; `label` names the item in messages. The position
// advances only on success.
Result<std::uint32_t> read_portable_u32(ByteSpan bytes, std::size_t& position, std::string_view label);
Result<std::string> read_portable_string(ByteSpan bytes, std::size_t& position, std::string_view label);

}  // namespace bw::core
