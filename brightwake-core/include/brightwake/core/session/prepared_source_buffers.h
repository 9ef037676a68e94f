// Per-row typed arrays of a log appended to one byte buffer for the track window's prepared source,
// each described like a projection source range.
#pragma once

#include <cstdint>
#include <span>

#include "brightwake/core/session/projection_source_batch.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/foundation/bytes.h"

namespace bw::core {

// Row by row the first candidate whose value exists and is finite, as f32; quiet NaN otherwise.
ProjectionNumericByteRange append_first_finite_f32(Bytes& buffer, std::uint64_t rows,
                                                   std::span<const ResidentColumn* const> candidates);
// The column's value at each row (whatever it is), quiet NaN where it has none.
ProjectionNumericByteRange append_column_f64(Bytes& buffer, std::uint64_t rows, const ResidentColumn& column);
// The value rounded half away from zero and clamped to i32; the row number where there is none.
ProjectionNumericByteRange append_rounded_i32_or_row(Bytes& buffer, std::uint64_t rows, const ResidentColumn* column);

}  // namespace bw::core
