// Block reading, the decoded-block cache, verification and section decoding of an opened version 4 file.
#include "brightwake/core/kf2_v4/blocks.h"

#include <algorithm>
#include <cmath>

#include "brightwake/core/portable_binary/portable_binary.h"
#include "brightwake/foundation/blake3.h"
#include "brightwake/foundation/byte_io.h"
#include "brightwake/foundation/crc32c.h"
#include "brightwake/foundation/lz4.h"
#include "brightwake/foundation/text.h"

namespace bw::core {
namespace {

// The subspan is not bounds-checked, so descriptors must already be known to lie inside the file.
ByteSpan stored_bytes(const Kf2V4File& file, const Kf2V4BlockDescriptor& b) {
  return file.file_bytes().subspan(static_cast<std::size_t>(b.offset), static_cast<std::size_t>(b.storedBytes));
}

std::string checksum_mismatch(std::uint32_t id) {
  return "KF2 v4 block " + std::to_string(id) + " checksum mismatch.";
}

// Must be called with cacheLock held. The front of recency is the least recently used block and
// the back the newest.
void cache_insert(Kf2V4DecodedBlockCache& cache, std::uint32_t id, std::shared_ptr<const AlignedBytes> buffer) {
  const std::uint64_t n = buffer->size();
  // A zero budget turns caching off. A block larger than the whole budget is skipped, since
  // evicting everything would still not make room.
  if (cache.budget == 0 || cache.budget < n) return;
  // With a budget of 100 and blocks of 40 (oldest) and 50 held, inserting 30 evicts the 40,
  // because 90 + 30 is too much, and stops at 50 + 30 = 80.
  while (cache.currentBytes + n > cache.budget && !cache.recency.empty()) {
    const std::uint32_t victim = cache.recency.front();
    cache.recency.erase(cache.recency.begin());
    auto it = cache.entries.find(victim);
    if (it != cache.entries.end()) {
      cache.currentBytes -= std::min<std::uint64_t>(cache.currentBytes, it->second->size());
      cache.entries.erase(it);
      ++cache.evictions;
    }
  }
  cache.currentBytes = saturating_add_u64(cache.currentBytes, n);
  cache.entries[id] = std::move(buffer);
  // Removing the id first keeps it in the list at most once, so one eviction fully retires it.
  std::erase(cache.recency, id);
  cache.recency.push_back(id);
}

// Raw blocks are served straight from the file's buffer without a copy. The checksum is computed
// until it first succeeds and then remembered; a failure leaves the flag unset, so the next read
// checks again.
Result<Kf2V4BlockView> read_raw_block(const Kf2V4File& file, const Kf2V4BlockDescriptor& b) {
  {
    std::lock_guard lock(file.caches->rawVerificationLock);
    if (!file.caches->verifiedRaw[b.blockId]) {
      ++file.caches->rawCrcChecks;
      if (crc32c(stored_bytes(file, b)) != b.checksumCrc32c) return fail(checksum_mismatch(b.blockId));
      file.caches->verifiedRaw[b.blockId] = true;
    }
  }
  return Kf2V4BlockView{file.bytes, static_cast<std::size_t>(b.offset), static_cast<std::size_t>(b.rawBytes),
                        b.blockId};
}

Result<Kf2V4BlockView> read_lz4_block(const Kf2V4File& file, const Kf2V4BlockDescriptor& b) {
  // The lock is held through the decode, so threads wanting the same block do not decode it at the
  // same time. The price is that reads of other LZ4 blocks wait too.
  std::lock_guard lock(file.caches->cacheLock);
  Kf2V4DecodedBlockCache& cache = file.caches->decoded;
  if (auto it = cache.entries.find(b.blockId); it != cache.entries.end()) {
    ++cache.hits;
    std::erase(cache.recency, b.blockId);
    cache.recency.push_back(b.blockId);
    // The view shares ownership of the buffer, so it stays valid after the block is evicted or the
    // cache is cleared.
    return Kf2V4BlockView{it->second, 0, it->second->size(), b.blockId};
  }
  ++cache.misses;
  const ByteSpan stored = stored_bytes(file, b);
  // The checksum, the size ceiling and the plausibility test all run before the buffer is
  // allocated, so a bad size claim is refused before it costs memory.
  if (crc32c(stored) != b.checksumCrc32c) return fail(checksum_mismatch(b.blockId));
  if (b.rawBytes > kKf2V4MaxBlockRawBytes) return fail("KF2 v4 decoded block exceeds resource ceiling.");
  if (auto plausible = check_lz4_decoded_size(stored, static_cast<std::size_t>(b.rawBytes)); !plausible) {
    return fail("KF2 v4 LZ4 decode failed: " + plausible.error());
  }
  // Decoded straight into the aligned buffer: no intermediate copy, and no zeroing of bytes the
  // decoder writes anyway.
  auto decoded = std::make_shared<AlignedBytes>(static_cast<std::size_t>(b.rawBytes), b.alignment, false);
  auto status = lz4_decompress_up_to(stored, std::span<std::uint8_t>(decoded->data(), decoded->size()));
  if (!status) return fail("KF2 v4 LZ4 decode failed: " + status.error());
  // The decoder may stop short of the buffer's end. As the buffer was not zeroed, accepting a
  // short result would expose uninitialized bytes.
  if (*status != decoded->size()) {
    return fail("KF2 v4 block " + std::to_string(b.blockId) + " decoded length mismatch.");
  }
  std::shared_ptr<const AlignedBytes> buffer = std::move(decoded);
  // The cache may decline the block, but the view below holds its own reference and works either
  // way.
  cache_insert(cache, b.blockId, buffer);
  return Kf2V4BlockView{buffer, 0, buffer->size(), b.blockId};
}

Result<json::Value> decode_section(const Kf2V4File& file, const Kf2V4SectionRange& range, std::string_view what) {
  auto value = decode_portable_binary(file.file_bytes().subspan(static_cast<std::size_t>(range.offset),
                                                                 static_cast<std::size_t>(range.length)));
  if (!value) return fail("KF2 v4 " + std::string(what) + " binary decode failed: " + value.error());
  return value;
}

// A fixed little-endian byte order keeps the digest the same on every host.
void hash_u64(Blake3Hasher& h, std::uint64_t v) {
  std::uint8_t b[8];
  store_u64_le(b, v);
  h.update(ByteSpan(b, 8));
}

void hash_u8(Blake3Hasher& h, std::uint8_t v) { h.update(ByteSpan(&v, 1)); }

// Hashes the block's decoded bytes, so the choice between raw and LZ4 storage does not alter the
// digest. The role code separates values (1) from indexes (2), and the byte count precedes the
// data so that neighbouring fields cannot run together.
Status hash_block(Blake3Hasher& h, const Kf2V4File& file, std::uint32_t id, std::uint8_t role_code) {
  auto view = read_kf2_v4_block(file, id);
  if (!view) return view.failure();
  // The dereference relies on the read above having already failed for an unknown id.
  const Kf2V4BlockDescriptor& b = *file.find_block(id);
  const ByteSpan bytes = kf2_v4_block_bytes(*view);
  hash_u8(h, role_code);
  hash_u8(h, static_cast<std::uint8_t>(static_cast<std::uint8_t>(b.scalarType) + 1));
  hash_u64(h, b.logicalCount);
  hash_u64(h, bytes.size());
  h.update(bytes);
  return {};
}

}  // namespace

// The span does not own its memory; keep the view, or another owner of its buffer, while using it.
ByteSpan kf2_v4_block_bytes(const Kf2V4BlockView& view) {
  return view.buffer->span().subspan(view.offset, view.length);
}

Result<Kf2V4BlockView> read_kf2_v4_block(const Kf2V4File& file, std::uint32_t block_id) {
  const Kf2V4BlockDescriptor* b = file.find_block(block_id);
  if (b == nullptr) return fail("KF2 v4 block not found: " + std::to_string(block_id));
  // Every codec other than raw takes the LZ4 path, so adding a codec means changing this choice.
  return b->codec == Kf2V4Codec::raw ? read_raw_block(file, *b) : read_lz4_block(file, *b);
}

Result<Kf2V4SourceView> read_kf2_v4_value_block(const Kf2V4File& file, std::string_view key) {
  // Only ASCII letters are folded, independent of locale: "SOG" is looked up as "sog". The error
  // below still quotes the key as the caller wrote it.
  std::string lowered(key);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const Kf2V4SourceDescriptor* s = file.find_source(lowered);
  if (s == nullptr) return fail("KF2 v4 source not found: " + std::string(key));
  const Kf2V4BlockDescriptor* values_desc = file.find_block(s->valuesBlockId);
  if (values_desc == nullptr) return fail("KF2 value block absent");
  auto values = read_kf2_v4_block(file, s->valuesBlockId);
  if (!values) return values.failure();
  Kf2V4SourceView view{s->key, s->storageMode, values_desc->scalarType, std::move(*values), std::nullopt};
  // Sources without an index block leave indexes empty, so callers must test it before use.
  if (s->hasIndexesBlock) {
    auto indexes = read_kf2_v4_block(file, s->indexesBlockId);
    if (!indexes) return indexes.failure();
    view.indexes = std::move(*indexes);
  }
  return view;
}

// Makes two separate checks: the seal covers the stored bytes before the footer, and the logical
// digest covers metadata and decoded columns. Blocks are read through the normal path, so a run
// also fills the decoded cache, moves its counters and marks raw blocks as verified.
Status verify_kf2_v4_logical_content(const Kf2V4File& file) {
  const ByteSpan bytes = file.file_bytes();
  if (blake3_256(bytes.subspan(0, static_cast<std::size_t>(file.footerOffset))) != file.fileSealDigest) {
    return fail("KF2 v4 file seal digest mismatch.");
  }
  Blake3Hasher h;
  hash_u64(h, file.metadata.length);
  h.update(bytes.subspan(static_cast<std::size_t>(file.metadata.offset), static_cast<std::size_t>(file.metadata.length)));
  // The order of sourceKeys is part of the digest, so the same sources listed differently would
  // not match.
  for (const std::string& key : file.sourceKeys) {
    const Kf2V4SourceDescriptor& s = *file.find_source(key);
    // The length prefix marks where the key ends; without it, "ab" followed by "c" would hash like
    // "a" followed by "bc".
    hash_u64(h, s.key.size());
    h.update(ByteSpan(reinterpret_cast<const std::uint8_t*>(s.key.data()), s.key.size()));
    // The enum's numeric value enters the hash, so renumbering the enumerators would make existing
    // files fail this check.
    hash_u8(h, static_cast<std::uint8_t>(static_cast<std::uint8_t>(s.storageMode) + 1));
    hash_u8(h, static_cast<std::uint8_t>(static_cast<std::uint8_t>(s.scalarType) + 1));
    hash_u64(h, s.rowCount);
    hash_u64(h, s.storedCount);
    BW_TRY_STATUS(hash_block(h, file, s.valuesBlockId, 1));
    if (s.hasIndexesBlock) BW_TRY_STATUS(hash_block(h, file, s.indexesBlockId, 2));
  }
  if (h.finalize() != file.logicalContentDigest) return fail("KF2 v4 logical content identity mismatch.");
  return {};
}

// Drops the decoded blocks but leaves the hit, miss and eviction counts and the raw verification
// flags alone. Memory still shared by outstanding views is freed when the last of them goes.
Kf2V4CacheClearStats clear_kf2_v4_decoded_cache(const Kf2V4File& file) {
  std::lock_guard lock(file.caches->cacheLock);
  Kf2V4DecodedBlockCache& cache = file.caches->decoded;
  Kf2V4CacheClearStats stats;
  // The amounts removed must be read before the containers and the byte count are reset.
  stats.entriesRemoved = cache.entries.size();
  stats.bytesRemoved = cache.currentBytes;
  cache.entries.clear();
  cache.recency.clear();
  cache.currentBytes = 0;
  cache.clears = saturating_add_u64(cache.clears, 1);
  cache.bytesCleared = saturating_add_u64(cache.bytesCleared, stats.bytesRemoved);
  stats.clears = cache.clears;
  stats.bytesCleared = cache.bytesCleared;
  return stats;
}

// The two locks are taken one after the other, never nested, so no lock order is imposed. The raw
// check count can therefore be slightly newer than the cache figures.
Kf2V4CacheCounters kf2_v4_cache_counters(const Kf2V4File& file) {
  Kf2V4CacheCounters c;
  {
    std::lock_guard lock(file.caches->cacheLock);
    const Kf2V4DecodedBlockCache& cache = file.caches->decoded;
    c.hits = cache.hits;
    c.misses = cache.misses;
    c.evictions = cache.evictions;
    c.currentBytes = cache.currentBytes;
    c.entries = cache.entries.size();
  }
  std::lock_guard lock(file.caches->rawVerificationLock);
  c.rawCrcChecks = file.caches->rawCrcChecks;
  return c;
}

Result<json::Value> decode_kf2_v4_metadata(const Kf2V4File& file) { return decode_section(file, file.metadata, "metadata"); }

Result<json::Value> decode_kf2_v4_metadata_members(const Kf2V4File& file, std::span<const std::string_view> keys) {
  auto value = decode_portable_binary_members(
      file.file_bytes().subspan(static_cast<std::size_t>(file.metadata.offset), static_cast<std::size_t>(file.metadata.length)),
      keys);
  if (!value) return fail("KF2 v4 metadata binary decode failed: " + value.error());
  return value;
}

Result<json::Value> decode_kf2_v4_provenance(const Kf2V4File& file) {
  return decode_section(file, file.provenance, "provenance");
}

// JSON has no NaN or infinity, so those become null, as does an absent value.
json::Value finite_number_or_null(std::optional<double> value) {
  if (!value || !std::isfinite(*value)) return json::Value();
  return json::Value(*value);
}

}  // namespace bw::core
