// Columnar decoding of a saved log of any version, with the legacy (version 1 to 3) payload.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "brightwake/core/kf2_v4/columnar_record.h"
#include "brightwake/foundation/bytes.h"
#include "brightwake/foundation/result.h"

namespace bw::core {

// Largest payload a gzip stream may inflate to when the header declares no raw length.
inline constexpr std::size_t kKf2LegacyPayloadCeiling = 1'073'741'824;

Result<Kf2ColumnarRecord> decode_kf2_columnar(ByteSpan bytes, const std::optional<std::vector<std::string>>& wanted_keys);

// Mode 1 raw, mode 2 gzip; gzip output stops at the declared raw length (or the ceiling when it is 0).
Result<Bytes> read_kf2_payload(ByteSpan bytes, std::uint64_t offset, std::uint64_t stored, std::uint64_t raw,
                               std::uint32_t mode);

// Inflates one gzip stream to exactly `raw` bytes, or to at most `ceiling` bytes when `raw` is 0.
Result<Bytes> inflate_kf2_payload(ByteSpan stored, std::uint64_t raw, std::size_t ceiling);

// No list, or a list that is empty after normalising and dropping core keys, gives no filter.
std::optional<std::set<std::string>> wanted_value_keys(const std::optional<std::vector<std::string>>& wanted_keys);

// Row count × 4 bytes of f32: type 3 copied, type 2 rounded from f64 (non-finite to NaN), NaN padded.
Bytes decode_legacy_dense_f32(ByteSpan region, std::uint8_t scalar_type, std::uint32_t row_count);

}  // namespace bw::core
