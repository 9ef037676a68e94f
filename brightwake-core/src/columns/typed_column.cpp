// Typed columns of resident logs.
#include "brightwake/core/columns/typed_column.h"

#include <limits>

#include "brightwake/core/columns/packed_hex.h"

namespace bw::core {

namespace {

// Decodes packed hex text into typed columns, reads single values from them and builds runs of
// 32-bit row indexes. decode_packed_buffer picks the element type from the scalar type name, and
// the typed decoders insist on one name. Text is checked as lower-case hex before the output is
// allocated, and bad input comes back as a failure that names the buffer id.
constexpr std::uint64_t kMaxSequenceIndex = 2147483647;


// The type name is compared first, so a wrong type is reported even if the hex is bad too. Asking
// for "f32" from buffer b1 of type "f64" fails with "buffer b1 is not f32".
template <class T>
Result<std::vector<T>> decode_typed(std::string_view id, std::string_view scalar_type, std::string_view expected,
                                    std::string_view data_hex) {
  if (scalar_type != expected) return fail("buffer " + std::string(id) + " is not " + std::string(expected));
  // The whole text is checked before anything is allocated.
  if (!is_lowercase_hex(data_hex)) return fail(packed_buffer_invalid_hex_message(id));
  std::vector<T> out;
  if (!decode_hex_elements(data_hex, out)) return fail(packed_buffer_invalid_hex_message(id));
  return out;
}

}  // namespace

std::size_t typed_column_length(const TypedColumn& column) {
  return std::visit([](const auto& v) { return v.size(); }, column);
}

// Gives none for an index past the end and for NaN or infinity, so a present value is a finite
// number. Each element type fits a double exactly.
std::optional<double> typed_column_value(const TypedColumn& column, std::uint64_t index) {
  return std::visit(
      [index](const auto& v) -> std::optional<double> {
        if (index >= v.size()) return std::nullopt;
        const double x = static_cast<double>(v[static_cast<std::size_t>(index)]);
        if (!std::isfinite(x)) return std::nullopt;
        return x;
      },
      column);
}

std::string_view typed_column_type_name(const TypedColumn& column) {
  // Looked up by the variant's index, so the names must stay in the order of the TypedColumn
  // alternatives. They are also the names decode_packed_buffer accepts.
  static constexpr std::string_view kNames[] = {"f32", "f64", "i32", "u32", "u8"};
  return kNames[column.index()];
}

Result<Bytes> decode_buffer_bytes(std::string_view id, std::string_view data_hex) {
  if (!is_lowercase_hex(data_hex)) return fail(packed_buffer_invalid_hex_message(id));
  // The check above guarantees an even length, so "00ff" gives exactly two bytes and no digit is
  // left over.
  Bytes out(data_hex.size() / 2);
  if (!decode_lowercase_hex(data_hex, out.data())) return fail(packed_buffer_invalid_hex_message(id));
  return out;
}

Result<std::vector<float>> decode_buffer_f32(std::string_view id, std::string_view scalar_type,
                                             std::string_view data_hex) {
  return decode_typed<float>(id, scalar_type, "f32", data_hex);
}

Result<std::vector<double>> decode_buffer_f64(std::string_view id, std::string_view scalar_type,
                                              std::string_view data_hex) {
  return decode_typed<double>(id, scalar_type, "f64", data_hex);
}

Result<std::vector<std::int32_t>> decode_buffer_i32(std::string_view id, std::string_view scalar_type,
                                                    std::string_view data_hex) {
  return decode_typed<std::int32_t>(id, scalar_type, "i32", data_hex);
}

Result<TypedColumn> decode_packed_buffer(std::string_view id, std::string_view scalar_type,
                                         std::string_view data_hex) {
  // Moves a decoded vector into the variant, or passes the failure on with its message unchanged.
  auto wrap = [](auto result) -> Result<TypedColumn> {
    if (!result.ok()) return result.failure();
    return TypedColumn(std::move(result).value());
  };
  if (scalar_type == "f32") return wrap(decode_buffer_f32(id, scalar_type, data_hex));
  if (scalar_type == "f64") return wrap(decode_buffer_f64(id, scalar_type, data_hex));
  if (scalar_type == "i32") return wrap(decode_buffer_i32(id, scalar_type, data_hex));
  if (scalar_type == "u8") return wrap(decode_buffer_bytes(id, data_hex));
  // There is no separate decoder for u32, so the hex check is made here before the vector is
  // filled.
  if (scalar_type == "u32") {
    if (!is_lowercase_hex(data_hex)) return fail(packed_buffer_invalid_hex_message(id));
    std::vector<std::uint32_t> out;
    if (!decode_hex_elements(data_hex, out)) return fail(packed_buffer_invalid_hex_message(id));
    return TypedColumn(std::move(out));
  }
  return fail(packed_buffer_unsupported_type_message(id, scalar_type));
}

std::string packed_buffer_invalid_hex_message(std::string_view id) {
  return "buffer " + std::string(id) + " has invalid lowercase hex";
}

std::string packed_buffer_unsupported_type_message(std::string_view id, std::string_view scalar_type) {
  return "buffer " + std::string(id) + " uses unsupported scalar type " + std::string(scalar_type);
}

// The range excludes its end: 2 to 5 gives 2, 3, 4. An empty or reversed range gives an empty
// vector, even for bounds beyond i32.
Result<std::vector<std::int32_t>> collect_kf2_v4_sequence_indices(std::uint64_t from, std::uint64_t to) {
  if (from >= to) return std::vector<std::int32_t>{};
  // The first index above the largest i32 ends the range; decided before anything is allocated.
  if (to - 1 > kMaxSequenceIndex) return fail("KF2 v4 sequence index exceeds i32.");
  std::vector<std::int32_t> out;
  out.reserve(static_cast<std::size_t>(to - from));
  for (std::uint64_t i = from; i < to; ++i) out.push_back(static_cast<std::int32_t>(i));
  return out;
}

}  // namespace bw::core
