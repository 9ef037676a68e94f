// The manifest "kf2-cache-manifest-v1.json": an index of the cache folder with each entry's size,
// time and metadata record, so the library can be listed without opening every saved log.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/kf2/cache/cache_dir.h"
#include "brightwake/core/metadata/kf2_meta_only.h"
#include "brightwake/foundation/bytes.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"

namespace bw::app {

// The only manifest version this store reads and writes.
inline constexpr std::uint32_t kKf2ManifestVersion = 1;

struct Kf2CacheManifestEntry {
  std::string entryName;
  std::uint64_t size = 0;
  std::uint64_t lastModified = 0;
  std::uint64_t indexedAt = 0;
  bool nativeDecodeReady = true;
  core::Kf2MetaOnly meta;

  static const json::RecordSpec& json_record();
};

struct Kf2CacheManifest {
  std::uint32_t version = kKf2ManifestVersion;
  std::uint64_t updatedAt = 0;
  std::vector<Kf2CacheManifestEntry> entries;

  static const json::RecordSpec& json_record();
};

struct Kf2CacheManifestStats {
  bool native = true;
  std::uint32_t version = kKf2ManifestVersion;
  std::uint64_t updatedAt = 0;
  std::uint64_t kf2EntryCount = 0;
  std::uint64_t manifestEntryCount = 0;
  std::uint64_t validEntryCount = 0;
  std::uint64_t staleEntryCount = 0;
  std::uint64_t missingEntryCount = 0;
  bool needsRepair = false;

  static const json::RecordSpec& json_record();
};

// The whole text of "kf2-cache-manifest-v1.json" as one manifest: only white space may follow it.
Result<Kf2CacheManifest> read_kf2_cache_manifest_text(std::string_view text);
// The local stores' name for the same reading.
Result<Kf2CacheManifest> deserialize_kf2_cache_manifest(std::string_view text);

// Missing, unreadable, unparsable or of another version: an empty manifest. Never fails.
Kf2CacheManifest load_kf2_cache_manifest(const std::filesystem::path& cache_dir);
// Stamps version and time and replaces the file atomically. The caller holds the cache lock.
Status write_kf2_cache_manifest(const std::filesystem::path& cache_dir, Kf2CacheManifest& manifest);

void upsert_kf2_cache_manifest_entry(Kf2CacheManifest& manifest, const Kf2CacheFileStat& stat, core::Kf2MetaOnly meta);
// Drops every entry of that name; gives whether one was dropped.
bool remove_kf2_cache_manifest_entries(Kf2CacheManifest& manifest, std::string_view name);
// Indexes entries just written from the bytes each was written with (`stored[i]` for `written[i]`),
// with one write of the manifest; never fails. The caller holds the cache lock. The files are not
// read back: a large entry would be held twice, once as the request's body and once as its copy.
void record_written_kf2_entries(const std::filesystem::path& cache_dir, std::span<const Kf2CacheFileStat> written,
                                std::span<const ByteSpan> stored);

std::unordered_map<std::string, Kf2CacheFileStat> index_kf2_cache_files_by_name(
    const std::vector<Kf2CacheFileStat>& files);

Result<Kf2CacheManifestStats> compute_kf2_cache_manifest_stats(const std::filesystem::path& cache_dir);

}  // namespace bw::app
