// Typed columns of resident logs: one contiguous list of a single element type, decoded from the
// hex text of packed buffers, read back as 64-bit floats, and digested in a canonical form.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "brightwake/foundation/bytes.h"
#include "brightwake/foundation/result.h"

namespace bw::core {

// Alternatives in this order: f32, f64, i32, u32, u8.
using TypedColumn = std::variant<std::vector<float>, std::vector<double>, std::vector<std::int32_t>,
                                 std::vector<std::uint32_t>, std::vector<std::uint8_t>>;

std::size_t typed_column_length(const TypedColumn& column);
// The element widened to a 64-bit float; none beyond the length or when not finite.
std::optional<double> typed_column_value(const TypedColumn& column, std::uint64_t index);
// Scalar type name of the column: "f32", "f64", "i32", "u32" or "u8".
std::string_view typed_column_type_name(const TypedColumn& column);

// Hex text of a buffer (lower-case digit pairs) as bytes; "buffer {id} has invalid lowercase hex".
Result<Bytes> decode_buffer_bytes(std::string_view id, std::string_view data_hex);
// Typed decoders: the scalar type must be exactly theirs ("buffer {id} is not f32"); whole
// little-endian elements, trailing bytes dropped.
Result<std::vector<float>> decode_buffer_f32(std::string_view id, std::string_view scalar_type, std::string_view data_hex);
Result<std::vector<double>> decode_buffer_f64(std::string_view id, std::string_view scalar_type, std::string_view data_hex);
Result<std::vector<std::int32_t>> decode_buffer_i32(std::string_view id, std::string_view scalar_type,
                                                    std::string_view data_hex);

// One packed buffer as a typed column. The scalar type is compared exactly, before the data.
Result<TypedColumn> decode_packed_buffer(std::string_view id, std::string_view scalar_type, std::string_view data_hex);
// The refusal texts of packed buffers, shared by every reader that decodes them.
std::string packed_buffer_invalid_hex_message(std::string_view id);
std::string packed_buffer_unsupported_type_message(std::string_view id, std::string_view scalar_type);

// from, from + 1, ..., to - 1 as signed 32-bit integers; "KF2 v4 sequence index exceeds i32." when
// any does not fit.
Result<std::vector<std::int32_t>> collect_kf2_v4_sequence_indices(std::uint64_t from, std::uint64_t to);

// Appends the scalar type name and every element, little-endian, to a running digest. Floats are
// canonical: every NaN as one quiet NaN, -0.0 as +0.0. `Digest` offers update(ByteSpan).
template <class Digest>
void digest_typed_value_buffer(Digest& digest, const TypedColumn& column) {
  static_assert(std::endian::native == std::endian::little);
  const std::string_view name = typed_column_type_name(column);
  digest.update(ByteSpan(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()));
  std::visit(
      [&digest](const auto& values) {
        using T = typename std::decay_t<decltype(values)>::value_type;
        constexpr std::size_t kChunk = 512;  // elements canonicalised per update
        std::uint8_t buffer[kChunk * sizeof(T)];
        for (std::size_t start = 0; start < values.size(); start += kChunk) {
          const std::size_t n = std::min(kChunk, values.size() - start);
          for (std::size_t i = 0; i < n; ++i) {
            T v = values[start + i];
            if constexpr (std::is_floating_point_v<T>) {
              if (std::isnan(v)) v = std::numeric_limits<T>::quiet_NaN();
              else if (v == 0) v = 0;  // -0.0 digests like +0.0
            }
            std::memcpy(buffer + i * sizeof(T), &v, sizeof(T));
          }
          digest.update(ByteSpan(buffer, n * sizeof(T)));
        }
      },
      column);
}

}  // namespace bw::core
