// The protobuf wire format as VTK records use it: a cursor over one buffer, bounded by it, with
// varint, scalar, length-delimited and skip reads. Nested messages are read in place.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "brightwake/foundation/result.h"

namespace bw::core {

struct VtkWireReader {
  std::span<const std::uint8_t> data;
  std::uint64_t position = 0;

  bool at_end() const { return position >= data.size(); }
};

// A raw scalar with the field it came from, so unknown fields can be kept as pairs.
struct VtkScalar {
  std::uint64_t value = 0;
  std::uint32_t fieldNumber = 0;
};

// A field's tag split into its number (low 32 bits of tag >> 3) and wire type.
struct VtkTag {
  std::uint32_t fieldNumber = 0;
  std::uint8_t wireType = 0;
};

inline constexpr std::uint8_t kVtkWireVarint = 0;
inline constexpr std::uint8_t kVtkWireFixed64 = 1;
inline constexpr std::uint8_t kVtkWireLengthDelimited = 2;
inline constexpr std::uint8_t kVtkWireFixed32 = 5;

// The varint read of the hot loops: false where read_vtk_varint would fail (the cursor is then
// unspecified). A caller that needs the message reads again from the varint's start.
inline bool next_vtk_varint(VtkWireReader& reader, std::uint64_t& out) {
  const std::uint64_t size = reader.data.size();
  const std::uint64_t at = reader.position;
  if (at >= size) return false;
  const std::uint8_t* bytes = reader.data.data() + at;
  if (bytes[0] < 0x80) {  // tags and small values
    out = bytes[0];
    reader.position = at + 1;
    return true;
  }
  if (size - at >= 10) {
    // All ten bytes a varint may take are there: no bound check per byte.
    std::uint64_t value = bytes[0] & 0x7F;
    for (int k = 1; k < 9; ++k) {
      value |= static_cast<std::uint64_t>(bytes[k] & 0x7F) << (7 * k);
      if (!(bytes[k] & 0x80)) {
        out = value;
        reader.position = at + static_cast<std::uint64_t>(k) + 1;
        return true;
      }
    }
    reader.position = at + 10;
    if (bytes[9] & 0x80) return false;
    out = value | (static_cast<std::uint64_t>(bytes[9]) << 63);  // only the lowest bit fits
    return true;
  }
  std::uint64_t value = 0;
  for (int k = 0; k < 10; ++k) {
    if (reader.position >= size) return false;
    const std::uint8_t byte = reader.data[reader.position++];
    if (k == 9) {
      if (byte & 0x80) return false;
      out = value | (static_cast<std::uint64_t>(byte) << 63);  // only the lowest bit fits
      return true;
    }
    value |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * k);
    if (!(byte & 0x80)) {
      out = value;
      return true;
    }
  }
  return false;
}

// A length-delimited field's bytes on the fast path: false where read_vtk_length_delimited would
// fail (the cursor is then unspecified).
inline bool next_vtk_length_delimited(VtkWireReader& reader, std::span<const std::uint8_t>& out) {
  std::uint64_t length = 0;
  if (!next_vtk_varint(reader, length)) return false;
  if (length > reader.data.size() - reader.position) return false;
  out = reader.data.subspan(reader.position, length);
  reader.position += length;
  return true;
}

Result<std::uint64_t> read_vtk_varint(VtkWireReader& reader);
Result<VtkTag> read_vtk_tag(VtkWireReader& reader);
Result<VtkScalar> read_vtk_scalar(VtkWireReader& reader, std::uint32_t field_number, std::uint8_t wire_type);
Result<std::span<const std::uint8_t>> read_vtk_length_delimited(VtkWireReader& reader);
Status skip_vtk_field(VtkWireReader& reader, std::uint8_t wire_type);

}  // namespace bw::core
