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

// Pads to the element's alignment and describes `rows` elements starting there.
template <class T>
ProjectionNumericByteRange pad_buffer_for(Bytes& buffer, std::uint64_t rows, std::string_view scalar_type) {
  const std::size_t padded = (buffer.size() + alignof(T) - 1) / alignof(T) * alignof(T);
  ProjectionNumericByteRange range;
  range.scalar_type = scalar_type;
  range.offset = padded;
  range.length = rows;
  range.byte_length = rows > kU64Max / sizeof(T) ? kU64Max : rows * sizeof(T);
  buffer.resize(padded, 0);
  return range;
}

// Appends the elements as they are (the buffer is never filled first and then overwritten).
template <class T>
void append_elements(Bytes& buffer, const std::vector<T>& values) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(values.data());
  buffer.insert(buffer.end(), bytes, bytes + values.size() * sizeof(T));
}

}  // namespace

ProjectionNumericByteRange append_first_finite_f32(Bytes& buffer, std::uint64_t rows,
                                                   std::span<const ResidentColumn* const> candidates) {
  const ProjectionNumericByteRange range = pad_buffer_for<float>(buffer, rows, "f32");
  std::vector<float> out(rows, std::bit_cast<float>(kQuietNanF32Bits));
  std::uint64_t missing = rows;  // rows still without a value
  for (const ResidentColumn* candidate : candidates) {
    if (candidate == nullptr || missing == 0) continue;
    // Widened once per candidate: rows a better candidate filled keep their value.
    const std::vector<double> values = column_values(*candidate, rows);
    for (std::uint64_t r = 0; r < rows; ++r) {
      if (std::isnan(out[r]) && std::isfinite(values[r])) {
        out[r] = static_cast<float>(values[r]);
        --missing;
      }
    }
  }
  append_elements(buffer, out);
  return range;
}

ProjectionNumericByteRange append_column_f64(Bytes& buffer, std::uint64_t rows, const ResidentColumn& column) {
  const ProjectionNumericByteRange range = pad_buffer_for<double>(buffer, rows, "f64");
  // column_values gives NaN wherever value_at gives none; the NaN written is the quiet one.
  std::vector<double> values = column_values(column, rows);
  const double missing = std::bit_cast<double>(kQuietNanF64Bits);
  for (double& v : values) v = std::isnan(v) ? missing : v;
  append_elements(buffer, values);
  return range;
}

ProjectionNumericByteRange append_rounded_i32_or_row(Bytes& buffer, std::uint64_t rows, const ResidentColumn* column) {
  constexpr double kI32Min = std::numeric_limits<std::int32_t>::min();
  constexpr double kI32Max = std::numeric_limits<std::int32_t>::max();
  const ProjectionNumericByteRange range = pad_buffer_for<std::int32_t>(buffer, rows, "i32");
  const std::vector<double> values = column ? column_values(*column, rows) : std::vector<double>();
  std::vector<std::int32_t> out(rows);
  for (std::uint64_t r = 0; r < rows; ++r) {
    if (column && std::isfinite(values[r])) {
      out[r] = static_cast<std::int32_t>(std::clamp(std::round(values[r]), kI32Min, kI32Max));  // std::round: half away from zero
    } else {
      out[r] = static_cast<std::int32_t>(std::min<std::uint64_t>(r, static_cast<std::uint64_t>(kI32Max)));
    }
  }
  append_elements(buffer, out);
  return range;
}

}  // namespace bw::core
