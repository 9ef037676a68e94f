// Block reads of an opened version 4 file (raw blocks as views after one CRC check, LZ4 blocks decoded
// through the byte-budgeted cache), source lookup by key and full verification against the footer digests.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "brightwake/core/kf2_v4/file.h"
#include "brightwake/json/value.h"

namespace bw::core {

// Shared, read-only bytes of one block: a range of the file's buffer or a decoded buffer.
struct Kf2V4BlockView {
  std::shared_ptr<const AlignedBytes> buffer;
  std::size_t offset = 0;
  std::size_t length = 0;
  std::uint32_t blockId = 0;
};

ByteSpan kf2_v4_block_bytes(const Kf2V4BlockView& view);

struct Kf2V4SourceView {
  std::string key;
  Kf2V4StorageMode storageMode = Kf2V4StorageMode::dense;
  Kf2V4ScalarType scalarType = Kf2V4ScalarType::f32_le;
  Kf2V4BlockView values;
  std::optional<Kf2V4BlockView> indexes;
};

struct Kf2V4CacheClearStats {
  std::uint64_t entriesRemoved = 0;
  std::uint64_t bytesRemoved = 0;
  std::uint64_t clears = 0;
  std::uint64_t bytesCleared = 0;
};

Result<Kf2V4BlockView> read_kf2_v4_block(const Kf2V4File& file, std::uint32_t block_id);
Result<Kf2V4SourceView> read_kf2_v4_value_block(const Kf2V4File& file, std::string_view key);
Status verify_kf2_v4_logical_content(const Kf2V4File& file);
Kf2V4CacheClearStats clear_kf2_v4_decoded_cache(const Kf2V4File& file);

// Counters of the decoded-block cache, read under its lock.
struct Kf2V4CacheCounters {
  std::uint64_t hits = 0;
  std::uint64_t misses = 0;
  std::uint64_t evictions = 0;
  std::uint64_t currentBytes = 0;
  std::uint64_t entries = 0;
  std::uint64_t rawCrcChecks = 0;
};
Kf2V4CacheCounters kf2_v4_cache_counters(const Kf2V4File& file);

// The metadata and provenance sections decoded again for a caller.
Result<json::Value> decode_kf2_v4_metadata(const Kf2V4File& file);
// The same with only the named top-level members built (the others read as null).
Result<json::Value> decode_kf2_v4_metadata_members(const Kf2V4File& file, std::span<const std::string_view> keys);
Result<json::Value> decode_kf2_v4_provenance(const Kf2V4File& file);

// A JSON number when present and finite, else null.
json::Value finite_number_or_null(std::optional<double> value);

}  // namespace bw::core
