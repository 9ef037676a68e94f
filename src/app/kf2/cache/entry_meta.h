// The metadata record of entries: one entry's scan, the listing of all entries (answered from the
// manifest where it still matches the file) and the rewrite of one entry's metadata.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/metadata/kf2_meta_only.h"
#include "brightwake/foundation/executor.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::app {

struct Kf2CacheFileMeta {
  std::string name;
  std::string file_name;
  std::string cache_entry_name;
  std::uint64_t size = 0;
  std::uint64_t last_modified = 0;

  static const json::RecordSpec& json_record();
};

struct Kf2CacheEntryMeta {
  std::string entry_name;
  std::string handle_name;
  Kf2CacheFileMeta file_meta;
  core::Kf2MetaOnly meta;

  static const json::RecordSpec& json_record();
};

struct Kf2CacheEntryMetaList {
  std::vector<Kf2CacheEntryMeta> entries;
  std::uint64_t scanned = 0;
  std::uint64_t parsed = 0;
  std::uint64_t skipped = 0;
  bool truncated = false;
  bool native = true;

  static const json::RecordSpec& json_record();
};

Result<core::Kf2MetaOnly> scan_kf2_cache_entry_metadata(const std::filesystem::path& cache_dir, std::string_view name);

// limit and deadline_ms of 0 mean no limit and no time budget.
Result<Kf2CacheEntryMetaList> list_kf2_cache_entry_meta_blocking(const std::filesystem::path& cache_dir,
                                                                 std::uint32_t limit, std::uint32_t deadline_ms);

// The patched metadata replaces the stored one as a whole; the entry is replaced atomically. A large
// entry is sealed in parts on `executor`.
Result<core::Kf2MetaOnly> rewrite_kf2_cache_entry_metadata_file(const std::filesystem::path& cache_dir,
                                                                std::string_view name,
                                                                const json::Value& patched_meta,
                                                                Executor& executor = sequential_executor());

}  // namespace bw::app
