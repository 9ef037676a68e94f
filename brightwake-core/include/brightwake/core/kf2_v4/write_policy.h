// Write policies of the version 4 writer, the preparation of its sources from a columnar record, the
// per-block codec choice and the expansion of change storage back to one value per row.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/kf2_v4/columnar_record.h"
#include "brightwake/core/kf2_v4/format.h"
#include "brightwake/foundation/bytes.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::core {

inline constexpr std::string_view kKf2V4WritePolicySchema = "BrightwakeKf2V4WritePolicy/v1";

struct Kf2V4WritePolicy {
  std::string schema{kKf2V4WritePolicySchema};
  std::string id;
  Kf2V4Codec compressedCodec = Kf2V4Codec::lz4;
  std::vector<std::string> startupRawKeys;  // a set: ascending and unique
  std::uint64_t minimumBlockBytes = 0;
  std::uint8_t minimumSavingsPercent = 0;
  std::uint64_t smallChangeRawBytes = 0;
  bool adaptiveDenseChange = false;
  std::uint64_t decodedCacheBudgetBytes = 0;

  bool operator==(const Kf2V4WritePolicy&) const = default;
  static const json::RecordSpec& json_record();
};

// Reads a policy (all nine fields required) and makes its startup keys a set.
Result<Kf2V4WritePolicy> kf2_v4_write_policy_from_value(json::Value value);

Kf2V4WritePolicy default_kf2_v4_write_policy(Kf2V4Codec codec);
Kf2V4WritePolicy raw_all_kf2_v4_write_policy();

// The raw bytes are either borrowed from the record being written or owned by the block; a block is
// moved, never copied, so a view into its own bytes stays valid.
struct Kf2V4WriteBlock {
  ByteSpan raw;  // unpadded, uncompressed little-endian values
  Bytes owned;
  std::uint64_t logicalCount = 0;
  Kf2V4BlockRole role = Kf2V4BlockRole::values;
  Kf2V4ScalarType scalarType = Kf2V4ScalarType::f32_le;
};

struct Kf2V4WriteSource {
  std::string key;
  std::vector<Kf2V4WriteBlock> blocks;  // values, then indexes for change sources

  Kf2V4WriteSource() = default;
  Kf2V4WriteSource(Kf2V4WriteSource&&) = default;
  Kf2V4WriteSource& operator=(Kf2V4WriteSource&&) = default;
  std::uint64_t rowCount = 0;
  std::uint64_t storedCount = 0;
  Kf2V4StorageMode storageMode = Kf2V4StorageMode::dense;
  Kf2V4ScalarType scalarType = Kf2V4ScalarType::f32_le;
  bool adaptiveConversion = false;
};

struct Kf2V4CodecChoice {
  Kf2V4Codec codec = Kf2V4Codec::raw;
  Bytes stored;
  std::string reason;
};

bool is_kf2_v4_core_source_key(std::string_view key);

// Trims Unicode white space and lower-cases ASCII letters only.
std::string normalize_kf2_v4_source_key(std::string_view key);

// The sources borrow the record's column bytes: the record must outlive them.
Result<std::vector<Kf2V4WriteSource>> build_kf2_v4_sources(const Kf2ColumnarRecord& record, bool adaptive_dense_change);
Result<Kf2V4WriteSource> dense_source_from_bytes(std::string key, Kf2V4ScalarType type, std::uint64_t row_count,
                                                  ByteSpan bytes);
bool is_open_critical_key(const std::vector<std::string>& startup_raw_keys, std::string_view key, bool core_key);
Kf2V4CodecChoice choose_block_codec(ByteSpan raw, const Kf2V4WritePolicy& policy, bool open_critical_or_small_change);
// The same decision without copying raw bytes: `stored` holds only LZ4 output.
Kf2V4CodecChoice decide_block_codec(ByteSpan raw, const Kf2V4WritePolicy& policy, bool open_critical_or_small_change);
Result<Bytes> expand_dense_adaptive_source(ByteSpan index_bytes, ByteSpan value_bytes, std::uint64_t row_count);

}  // namespace bw::core
