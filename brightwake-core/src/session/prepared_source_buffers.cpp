// The prepared source's per-row arrays: each appender aligns the buffer to its element, then writes
// one element per row, little-endian, filling rows without a value with a fixed stand-in.
#include "brightwake/core/session/prepared_source_buffers.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "brightwake/core/numeric/numbers.h"

namespace bw::core {

static_assert(std::endian::native == std::endian::little, "elements are stored as little-endian");

namespace {

constexpr std::uint32_t kQuietNanF32Bits = 0x7FC00000u;
constexpr std::uint64_t kQuietNanF64Bits = 0x7FF8000000000000ull;

// Pads to the element's alignment, sizes the buffer for `rows` elements and describes them.
template <class T>
ProjectionNumericByteRange reserve_buffer_rows(Bytes& buffer, std::uint64_t rows, std::string_view scalar_type) {
  const std::size_t padded = (buffer.size() + alignof(T) - 1) / alignof(T) * alignof(T);
  ProjectionNumericByteRange range;
  range.scalar_type = scalar_type;
  range.offset = padded;
  range.length = rows;
  range.byte_length = rows > kU64Max / sizeof(T) ? kU64Max : rows * sizeof(T);
  buffer.resize(padded + static_cast<std::size_t>(rows) * sizeof(T), 0);
  return range;
}

template <class T>
void put(Bytes& buffer, const ProjectionNumericByteRange& range, std::uint64_t row, T value) {
  std::memcpy(buffer.data() + range.offset + row * sizeof(T), &value, sizeof(T));
}

}  // namespace

ProjectionNumericByteRange append_first_finite_f32(Bytes& buffer, std::uint64_t rows,
                                                   std::span<const ResidentColumn* const> candidates) {
  const ProjectionNumericByteRange range = reserve_buffer_rows<float>(buffer, rows, "f32");
  const float missing = std::bit_cast<float>(kQuietNanF32Bits);
  for (std::uint64_t r = 0; r < rows; ++r) {
    float out = missing;
    for (const ResidentColumn* candidate : candidates) {
      if (candidate == nullptr) continue;
      const std::optional<double> v = value_at(*candidate, r);
      if (v && std::isfinite(*v)) {
        out = static_cast<float>(*v);
        break;
      }
    }
    put(buffer, range, r, out);
  }
  return range;
}

ProjectionNumericByteRange append_column_f64(Bytes& buffer, std::uint64_t rows, const ResidentColumn& column) {
  const ProjectionNumericByteRange range = reserve_buffer_rows<double>(buffer, rows, "f64");
  const double missing = std::bit_cast<double>(kQuietNanF64Bits);
  for (std::uint64_t r = 0; r < rows; ++r) put(buffer, range, r, value_at(column, r).value_or(missing));
  return range;
}

ProjectionNumericByteRange append_rounded_i32_or_row(Bytes& buffer, std::uint64_t rows, const ResidentColumn* column) {
  constexpr double kI32Min = std::numeric_limits<std::int32_t>::min();
  constexpr double kI32Max = std::numeric_limits<std::int32_t>::max();
  const ProjectionNumericByteRange range = reserve_buffer_rows<std::int32_t>(buffer, rows, "i32");
  for (std::uint64_t r = 0; r < rows; ++r) {
    std::int32_t out = 0;
    const std::optional<double> v = column ? value_at(*column, r) : std::nullopt;
    if (v && std::isfinite(*v)) {
      out = static_cast<std::int32_t>(std::clamp(std::round(*v), kI32Min, kI32Max));  // std::round: half away from zero
    } else {
      out = static_cast<std::int32_t>(std::min<std::uint64_t>(r, static_cast<std::uint64_t>(kI32Max)));
    }
    put(buffer, range, r, out);
  }
  return range;
}

}  // namespace bw::core
