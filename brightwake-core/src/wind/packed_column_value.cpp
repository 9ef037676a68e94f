// One row of a packed wind input column, bounds-checked against its limit and the buffer.
#include "brightwake/core/wind/packed_column_value.h"

#include <bit>
#include <cmath>
#include <limits>

#include "brightwake/core/numeric/numbers.h"
#include "brightwake/foundation/byte_io.h"

namespace bw::core {

// Decodes one little-endian element of a packed column to double, with a flag that is true only
// when the result is finite. No scalar type, a row at or past count, or bytes beyond the limit or
// the buffer give {NaN, false}; a stored infinity comes back as itself, flagged false.
PackedColumnValue read_packed_column_value(const PackedWindColumn& column, ByteSpan bytes, std::uint64_t row) {
  if (!column.scalar || row >= column.count) return {kNan, false};
  const std::uint64_t width = *column.scalar == PackedWindScalar::f64 ? 8 : 4;
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  // Dividing here keeps the offset sum below from wrapping to a small, plausible position.
  if (row > (max - column.byte_offset) / width) return {kNan, false};
  const std::uint64_t at = column.byte_offset + row * width;
  // The whole element must fit: with width 8 at byte 16, both the limit and the buffer must reach
  // 24.
  if (at > max - width || at + width > column.byte_limit || at + width > bytes.size()) return {kNan, false};
  const std::uint8_t* p = bytes.data() + at;
  double v = kNan;
  switch (*column.scalar) {
    case PackedWindScalar::f64: v = std::bit_cast<double>(load_u64_le(p)); break;
    case PackedWindScalar::f32: v = static_cast<double>(std::bit_cast<float>(load_u32_le(p))); break;
    case PackedWindScalar::i32: v = static_cast<double>(static_cast<std::int32_t>(load_u32_le(p))); break;
  }
  return {v, std::isfinite(v)};
}

}  // namespace bw::core
