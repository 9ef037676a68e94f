// Protobuf wire reads over one bounded buffer; every length is checked against the buffer before use.
#include "brightwake/core/imports/vtk/vtk_wire.h"

#include <limits>

namespace bw::core {

namespace {

// Reads tags, scalars and length-delimited fields through one cursor, the reader's position, which
// each successful call leaves just after what it read. Callers read a tag first and pass its wire
// type on, because that decides how many bytes follow. Varints are decoded by next_vtk_varint, and
// the code here turns its failures into messages. Embedded messages are returned as views into the
// caller's buffer, not as copies.
constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();
// A varint holds 64 bits in at most ten bytes of seven bits each.
constexpr int kMaxVarintBytes = 10;

// The lowest byte comes first in the buffer, so the loop starts at the last one: 2C 01 00 00 gives
// 300. Nothing is checked here; the caller must have made sure that width bytes remain.
std::uint64_t read_wire_le(std::span<const std::uint8_t> data, std::uint64_t at, int width) {
  std::uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | data[at + static_cast<std::uint64_t>(i)];
  return value;
}

}  // namespace

Result<std::uint64_t> read_vtk_varint(VtkWireReader& reader) {
  const std::uint64_t start = reader.position;
  std::uint64_t value = 0;
  if (next_vtk_varint(reader, value)) return value;
  // Ten bytes were read only when the tenth still announced more.
  if (reader.position - start == kMaxVarintBytes) {
    return fail("Malformed VTK protobuf varint at byte " + std::to_string(start) + ".");
  }
  return fail("Truncated VTK protobuf varint at byte " + std::to_string(start) + ".");
}

Result<VtkTag> read_vtk_tag(VtkWireReader& reader) {
  auto tag = read_vtk_varint(reader);
  if (!tag.ok()) return std::move(tag).failure();
  // The low three bits are the wire type and the rest the field number: 0x12 is 18, so field 2
  // with wire type 2.
  return VtkTag{static_cast<std::uint32_t>(*tag >> 3), static_cast<std::uint8_t>(*tag & 7)};
}

Result<VtkScalar> read_vtk_scalar(VtkWireReader& reader, std::uint32_t field_number, std::uint8_t wire_type) {
  if (wire_type == kVtkWireVarint) {
    auto value = read_vtk_varint(reader);
    if (!value.ok()) return std::move(value).failure();
    return VtkScalar{*value, field_number};
  }
  if (wire_type == kVtkWireFixed64 || wire_type == kVtkWireFixed32) {
    const int width = wire_type == kVtkWireFixed64 ? 8 : 4;
    const std::string name = wire_type == kVtkWireFixed64 ? "fixed64" : "fixed32";
    // Testing by subtraction avoids the sum, which could wrap past 2^64 and then pass the size
    // check below.
    if (reader.position > kMaxU64 - static_cast<std::uint64_t>(width)) {
      return fail("VTK protobuf " + name + " field overflow.");
    }
    if (reader.position + static_cast<std::uint64_t>(width) > reader.data.size()) {
      return fail("Truncated VTK protobuf " + name + " at byte " + std::to_string(reader.position) + ".");
    }
    // The value is the raw bit pattern; a float or double sent in a fixed field is not converted.
    const std::uint64_t value = read_wire_le(reader.data, reader.position, width);
    reader.position += static_cast<std::uint64_t>(width);
    return VtkScalar{value, field_number};
  }
  return fail("VTK protobuf field " + std::to_string(field_number) + " is not a scalar (wire type " +
              std::to_string(wire_type) + ").");
}

Result<std::span<const std::uint8_t>> read_vtk_length_delimited(VtkWireReader& reader) {
  auto length = read_vtk_varint(reader);
  if (!length.ok()) return std::move(length).failure();
  // The length comes from the data and can be any 64-bit value. At position 3 a length of 2^64 - 1
  // would wrap the sum to 2 and slip past the size check.
  if (reader.position > kMaxU64 - *length) return fail("VTK protobuf length-delimited field overflow.");
  if (reader.position + *length > reader.data.size()) {
    return fail("Truncated VTK protobuf length-delimited field at byte " + std::to_string(reader.position) +
                ", length " + std::to_string(*length) + ".");
  }
  // The view lives no longer than the reader's buffer. A length of 0 is valid and gives an empty
  // view.
  const auto view = reader.data.subspan(reader.position, *length);
  reader.position += *length;
  return view;
}

// Steps over the value of one field whose tag has already been read. The bounds are checked as in
// the real reads, so a truncated field is an error even when its content is not wanted.
Status skip_vtk_field(VtkWireReader& reader, std::uint8_t wire_type) {
  switch (wire_type) {
    case kVtkWireVarint: {
      auto value = read_vtk_varint(reader);
      if (!value.ok()) return std::move(value).failure();
      return {};
    }
    case kVtkWireFixed64:
    case kVtkWireFixed32: {
      const std::uint64_t width = wire_type == kVtkWireFixed64 ? 8 : 4;
      if (reader.position > kMaxU64 - width) return fail("VTK protobuf fixed-width field overflow.");
      if (reader.position + width > reader.data.size()) {
        return fail("Truncated VTK protobuf fixed-width field at byte " + std::to_string(reader.position) +
                    ", length " + std::to_string(width) + ".");
      }
      reader.position += width;
      return {};
    }
    case kVtkWireLengthDelimited: {
      auto view = read_vtk_length_delimited(reader);
      if (!view.ok()) return std::move(view).failure();
      return {};
    }
    default:
      return fail("Unsupported VTK protobuf wire type " + std::to_string(wire_type) + "; groups are not supported.");
  }
}

}  // namespace bw::core
