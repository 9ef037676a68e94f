// An opened version 4 saved log: one aligned copy of its bytes, checked structure by structure, with
// the index of its sources and blocks and the two caches its block reads fill.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/kf2_v4/aligned_bytes.h"
#include "brightwake/core/kf2_v4/format.h"
#include "brightwake/foundation/blake3.h"
#include "brightwake/foundation/bytes.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/value.h"

namespace bw::core {

struct Kf2V4BlockDescriptor {
  std::uint32_t blockId = 0;
  std::uint32_t ownerSourceId = 0;
  Kf2V4BlockRole role = Kf2V4BlockRole::values;
  Kf2V4ScalarType scalarType = Kf2V4ScalarType::f32_le;
  Kf2V4Codec codec = Kf2V4Codec::raw;
  Kf2V4StorageMode storageMode = Kf2V4StorageMode::dense;
  std::uint32_t codecVersion = 1;
  std::uint32_t flags = 0;
  std::uint32_t alignment = kKf2V4BlockAlignment;
  std::uint64_t logicalCount = 0;
  std::uint64_t offset = 0;
  std::uint64_t storedBytes = 0;
  std::uint64_t rawBytes = 0;
  std::uint32_t checksumAlgorithm = 1;
  std::uint32_t checksumCrc32c = 0;
};

struct Kf2V4SourceDescriptor {
  std::string key;
  std::uint32_t sourceId = 0;
  Kf2V4SourceClass sourceClass = Kf2V4SourceClass::additional;
  Kf2V4StorageMode storageMode = Kf2V4StorageMode::dense;
  Kf2V4ScalarType scalarType = Kf2V4ScalarType::f32_le;
  std::uint64_t rowCount = 0;
  std::uint64_t storedCount = 0;
  std::uint32_t valuesBlockId = 0;
  bool hasIndexesBlock = false;
  std::uint32_t indexesBlockId = kKf2V4NoBlock;
};

struct Kf2V4SectionRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// Byte-budgeted least-recently-used cache of decoded blocks, guarded by the file's cache lock.
struct Kf2V4DecodedBlockCache {
  std::map<std::uint32_t, std::shared_ptr<const AlignedBytes>> entries;
  std::vector<std::uint32_t> recency;  // least recently used first; each id at most once
  std::uint64_t budget = 0;
  std::uint64_t currentBytes = 0;
  std::uint64_t hits = 0;
  std::uint64_t misses = 0;
  std::uint64_t evictions = 0;
  std::uint64_t clears = 0;
  std::uint64_t bytesCleared = 0;
};

struct Kf2V4FileCaches {
  std::mutex cacheLock;
  Kf2V4DecodedBlockCache decoded;
  std::mutex rawVerificationLock;
  std::vector<bool> verifiedRaw;  // by block id
  std::uint64_t rawCrcChecks = 0;  // CRC passes made over raw blocks, for the cost check of a repeated read
};

struct Kf2V4File {
  std::shared_ptr<const AlignedBytes> bytes;
  std::vector<std::string> sourceKeys;                 // directory order
  std::vector<Kf2V4BlockDescriptor> blocks;            // indexed by block id (ids equal their directory position)
  std::map<std::string, Kf2V4SourceDescriptor, std::less<>> sources;
  Kf2V4SectionRange metadata;
  Kf2V4SectionRange provenance;
  Blake3Digest logicalContentDigest{};
  Blake3Digest fileSealDigest{};
  std::uint64_t footerOffset = 0;
  std::uint64_t rowCount = 0;
  std::unique_ptr<Kf2V4FileCaches> caches;

  ByteSpan file_bytes() const { return bytes->span(); }
  const Kf2V4BlockDescriptor* find_block(std::uint32_t id) const {
    return id < blocks.size() ? &blocks[id] : nullptr;
  }
  const Kf2V4SourceDescriptor* find_source(std::string_view key) const {
    auto it = sources.find(key);
    return it == sources.end() ? nullptr : &it->second;
  }
};

// Whether any listed source is of a class other than the ordinary one; every listed key must
// have its entry in `sources`. Stops at the first such source.
bool any_listed_source_not_ordinary(std::span<const std::string> keys,
                                    const std::map<std::string, Kf2V4SourceDescriptor, std::less<>>& sources);

// Takes owned bytes, opens them and releases them.
Result<Kf2V4File> open_kf2_v4_bytes(Bytes bytes, std::uint64_t cache_budget);
// Copies borrowed bytes into a 4096-aligned buffer and opens that copy.
Result<Kf2V4File> probe_kf2_v4(ByteSpan bytes, std::uint64_t cache_budget);
// Opens an aligned buffer that the caller shares.
Result<Kf2V4File> open_kf2_v4(std::shared_ptr<const AlignedBytes> bytes, std::uint64_t cache_budget);
// Opens borrowed bytes where they lie (no copy, no decoded-block cache; the bytes must outlive the
// result, whose blocks are read by copying, not as typed arrays). The same checks as probe_kf2_v4; the
// metadata check builds the named top-level members into `metadata_members` in its one pass.
Result<Kf2V4File> open_kf2_v4_in_place(ByteSpan bytes, std::span<const std::string_view> metadata_keys,
                                       json::Value& metadata_members);

}  // namespace bw::core
