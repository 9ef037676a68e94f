// The packed buffer record and the typed decoding of its hex text.
#include "brightwake/core/snapshot/packed_buffer.h"

#include <cstring>

#include "brightwake/core/columns/packed_hex.h"

namespace bw::core {
namespace {

// The alternative of TypedColumn that a scalar type name selects; bytes for any other name.
TypedColumn empty_column(std::string_view scalar_type) {
  // The vector is empty because callers need just its type, either as a target to decode into or
  // for its variant index.
  if (scalar_type == "f32") return std::vector<float>{};
  if (scalar_type == "f64") return std::vector<double>{};
  if (scalar_type == "i32") return std::vector<std::int32_t>{};
  if (scalar_type == "u32") return std::vector<std::uint32_t>{};
  // Both "u8" and unknown names end here, so decoding can go ahead and the name is rejected later,
  // in take_packed_buffer_column.
  return std::vector<std::uint8_t>{};
}

// Keep this list in step with empty_column: a name added here alone would be handed out as bytes.
bool is_supported_scalar_type(std::string_view scalar_type) {
  return scalar_type == "f32" || scalar_type == "f64" || scalar_type == "i32" || scalar_type == "u32" ||
         scalar_type == "u8";
}

// Decodes the text held since the field was read, now that the scalar type is known.
void finish_packed_buffer(PackedBuffer& buffer) {
  PackedHex& hex = buffer.data_hex;
  // The test is on the pointer, not on the size: an empty string found in the document has a view
  // with a non-null pointer and length zero.
  const std::string_view text = hex.pending_view.data() ? hex.pending_view : std::string_view(hex.pending_text);
  // Decode into a separate object, since text may point into hex.pending_text, which the
  // assignment below replaces.
  PackedHex decoded = PackedHex::decode(text, buffer.scalar_type);
  hex = std::move(decoded);
}

}  // namespace

// Has no error return; the outcome of the hex check is kept in lowercase_hex for the taker to
// test.
PackedHex PackedHex::decode(std::string_view hex, std::string_view scalar_type) {
  PackedHex out;
  out.text_length = hex.size();
  out.elements = empty_column(scalar_type);
  out.lowercase_hex = std::visit([&](auto& v) { return decode_hex_elements(hex, v); }, out.elements);
  return out;
}

// Writes from elements alone, so text still pending is not included.
std::string PackedHex::encode() const {
  std::string out;
  std::visit([&](const auto& v) { append_hex_elements(std::span(v), out); }, elements);
  return out;
}

bool PackedHex::operator==(const PackedHex& other) const {
  if (text_length != other.text_length || lowercase_hex != other.lowercase_hex) return false;
  // Must come before std::get, which throws when the other variant holds a different type.
  if (elements.index() != other.elements.index()) return false;
  return std::visit(
      [&](const auto& v) {
        const auto& w = std::get<std::decay_t<decltype(v)>>(other.elements);
        // Compares bits, not numbers: NaNs with equal bits match, while 0.0 and -0.0 differ. Three
        // f32 values compare 12 bytes.
        return v.size() == w.size() && (v.empty() || std::memcmp(v.data(), w.data(), v.size() * sizeof(v[0])) == 0);
      },
      elements);
}

// The dataHex codec just stores the text, because scalarType may follow it in the input. Read
// through Codec<PackedBuffer>, which does the decoding afterwards.
const json::RecordSpec& packed_buffer_record() {
  using json::field;
  static const json::RecordSpec record_spec(
      "PackedBuffer", {
                          field("contractName", &PackedBuffer::contract_name),
                          field("contractVersion", &PackedBuffer::contract_version),
                          field("id", &PackedBuffer::id),
                          field("scalarType", &PackedBuffer::scalar_type),
                          field("byteOrder", &PackedBuffer::byte_order),
                          field("length", &PackedBuffer::length).usize(),
                          field("byteLength", &PackedBuffer::byte_length).usize(),
                          field("ownership", &PackedBuffer::ownership),
                          field("encoding", &PackedBuffer::encoding),
                          json::FieldDef<PackedBuffer, PackedHex, json::PackedHexText>("dataHex", &PackedBuffer::data_hex),
                      });
  return record_spec;
}

// Moves the column out of the buffer, so take it once. An unsupported type is reported ahead of
// bad hex.
Result<TypedColumn> take_packed_buffer_column(PackedBuffer& buffer) {
  if (!is_supported_scalar_type(buffer.scalar_type))
    return fail(packed_buffer_unsupported_type_message(buffer.id, buffer.scalar_type));
  if (!buffer.data_hex.lowercase_hex) return fail(packed_buffer_invalid_hex_message(buffer.id));
  TypedColumn& elements = buffer.data_hex.elements;
  if (elements.index() == empty_column(buffer.scalar_type).index()) return std::move(elements);
  // Decoded under another type (a caller changed the scalar type): regroup the bytes.
  TypedColumn out = empty_column(buffer.scalar_type);
  std::visit(
      [&](const auto& from, auto& to) {
        using T = typename std::decay_t<decltype(to)>::value_type;
        const std::size_t bytes = from.size() * sizeof(from[0]);
        // Division rounds down: 12 bytes regrouped as f64 give one element, and 8 bytes are
        // copied.
        to.resize(bytes / sizeof(T));
        if (!to.empty()) std::memcpy(to.data(), from.data(), to.size() * sizeof(T));
      },
      elements, out);
  // Leaves the buffer empty here too, as the direct move does.
  elements = std::vector<std::uint8_t>{};
  return out;
}

}  // namespace bw::core

namespace bw::json {

bool Codec<PackedHexText>::read_text(core::PackedHex& out, TextReader& r) {
  std::string_view text;
  if (!r.read_string_view(text)) return false;
  out = core::PackedHex{};
  // A view into the document stays valid for the whole read; one into the reader's scratch
  // (a string with escapes) does not, so that text is kept.
  const std::string_view doc = r.text();
  if (text.data() >= doc.data() && text.data() + text.size() <= doc.data() + doc.size()) out.pending_view = text;
  else out.pending_text.assign(text);
  return true;
}

bool Codec<PackedHexText>::read_value(core::PackedHex& out, Value&& v, std::string& error) {
  if (!v.is_string()) {
    error = invalid_type_text(v, "a string");
    return false;
  }
  out = core::PackedHex{};
  // pending_view stays null, which makes finish_packed_buffer use this text.
  out.pending_text = std::move(v.as_string());
  return true;
}

bool Codec<core::PackedBuffer>::read_text(core::PackedBuffer& out, TextReader& r) {
  out = core::PackedBuffer{};
  if (!read_record_text(core::packed_buffer_record(), &out, r)) return false;
  // Runs after the whole record is read, when the scalar type is known, and before any view into
  // the document can expire.
  core::finish_packed_buffer(out);
  return true;
}

bool Codec<core::PackedBuffer>::read_value(core::PackedBuffer& out, Value&& v, std::string& error) {
  out = core::PackedBuffer{};
  if (!read_record_value(core::packed_buffer_record(), &out, std::move(v), error)) return false;
  core::finish_packed_buffer(out);
  return true;
}

}  // namespace bw::json
