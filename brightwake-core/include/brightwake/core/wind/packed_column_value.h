// Value access of the packed wind computation: one row of a packed column read as f64, and the
// computation's refusal texts.
#pragma once

#include <cstdint>
#include <optional>

#include "brightwake/foundation/bytes.h"

namespace bw::core {

inline constexpr const char* kWindPackedRangeOverflow = "Wind packed byte range overflows.";
inline constexpr const char* kWindTsColumnNotCompiled = "Wind ts column could not be compiled.";
inline constexpr const char* kWindXColumnNotCompiled = "Wind x column could not be compiled.";
inline constexpr const char* kWindYColumnNotCompiled = "Wind y column could not be compiled.";

enum class PackedWindScalar : std::uint8_t { f64 = 0, f32 = 1, i32 = 2 };

struct PackedWindColumn {
  std::uint64_t byte_offset = 0;
  std::uint64_t byte_limit = 0;  // the column's bytes end here
  std::uint64_t count = 0;
  std::optional<PackedWindScalar> scalar;  // none: the column is absent
};

struct PackedColumnValue {
  double value = 0;
  bool finite = false;
};

// NaN for an absent column, a row past the count, or bytes past the limit or the buffer.
PackedColumnValue read_packed_column_value(const PackedWindColumn& column, ByteSpan bytes, std::uint64_t row);

}  // namespace bw::core
