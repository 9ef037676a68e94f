// The packed buffer of a lean log snapshot: one column of numbers carried as hex text, decoded into
// a typed column while the snapshot is read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "brightwake/core/columns/typed_column.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record.h"

namespace bw::core {

// `dataHex` as read. The text is decoded when its record closes: into the element type that the
// record's `scalarType` names, or into bytes when it names none of the five. The text itself is not
// kept, only the facts that the session checks about it.
struct PackedHex {
  TypedColumn elements = std::vector<std::uint8_t>{};
  // Characters of the text: twice the bytes when it is well formed.
  std::uint64_t text_length = 0;
  // Even length and only the characters 0-9 and a-f; otherwise `elements` is empty.
  bool lowercase_hex = true;

  // Decodes `hex` as elements of the named scalar type (bytes for an unknown name).
  static PackedHex decode(std::string_view hex, std::string_view scalar_type);
  // Hex text of the elements, every float NaN written canonically.
  std::string encode() const;

  // Element bits compared, so NaN elements compare equal to themselves.
  bool operator==(const PackedHex& other) const;

  // Between reading the text and decoding it when the record closes: a view into the document,
  // or the text itself when it came from a parsed value or held escapes.
  std::string_view pending_view;
  std::string pending_text;
};

// `PackedBuffer` (10 fields). The reader checks shapes only; names, counts and the hex text are
// judged when the session decodes the snapshot.
struct PackedBuffer {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::string id;
  std::string scalar_type;
  std::string byte_order;
  std::uint64_t length = 0;
  std::uint64_t byte_length = 0;
  std::string ownership;
  std::string encoding;
  PackedHex data_hex;

  bool operator==(const PackedBuffer& other) const = default;
};

// The field table of `PackedBuffer`; reading goes through `Codec<PackedBuffer>`, which decodes the
// hex text once the whole record, and so its scalar type, has been read.
const json::RecordSpec& packed_buffer_record();

// The buffer's elements as the session keeps them, moved out of the buffer. Refuses an unknown
// scalar type before looking at the data, then text that is not lower-case hex of even length.
Result<TypedColumn> take_packed_buffer_column(PackedBuffer& buffer);

}  // namespace bw::core

namespace bw::json {

// `dataHex`: the hex text, held until its record closes.
struct PackedHexText {};

template <>
struct Codec<PackedHexText> {
  using Stored = core::PackedHex;
  static bool read_text(core::PackedHex& out, TextReader& r);
  static bool read_value(core::PackedHex& out, Value&& v, std::string& error);
  static void write_text(const core::PackedHex& v, TextWriter& w) { w.string(v.encode()); }
  static Value to_value(const core::PackedHex& v) { return Value(v.encode()); }
};

template <>
struct Codec<core::PackedBuffer> {
  using Stored = core::PackedBuffer;
  static bool read_text(core::PackedBuffer& out, TextReader& r);
  static bool read_value(core::PackedBuffer& out, Value&& v, std::string& error);
  static void write_text(const core::PackedBuffer& v, TextWriter& w) {
    write_record_text(core::packed_buffer_record(), &v, w);
  }
  static Value to_value(const core::PackedBuffer& v) { return record_to_value(core::packed_buffer_record(), &v); }
};

}  // namespace bw::json
