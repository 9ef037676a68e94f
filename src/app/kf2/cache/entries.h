// Entry operations: stat, read, write (through a temporary file renamed over the entry) and remove,
// each followed by a best-effort update of the manifest.
#pragma once

#include <filesystem>
#include <span>
#include <vector>
#include <string>
#include <string_view>

#include "app/fs/atomic_file.h"
#include "app/kf2/cache/cache_dir.h"
#include "brightwake/foundation/bytes.h"
#include "brightwake/foundation/result.h"

namespace bw::app {

struct CommandCall;

inline constexpr std::string_view kKf2CacheEntryHeader = "x-brightwake-cache-entry";

// "bwwrite-{seconds}-{nanoseconds}-{kind}.tmp" of the current system time.
Result<std::string> make_kf2_write_id(std::string_view kind, std::string_view clock_failure_prefix);

// The message of a failed durable write in the words of the cache's write steps.
std::string staged_write_message(const AtomicWriteError& error);

Result<Kf2CacheFileStat> stat_kf2_cache_entry_file(const std::filesystem::path& cache_dir, std::string_view name);
Result<Bytes> read_kf2_cache_entry_bytes(const std::filesystem::path& cache_dir, std::string_view name);
// Takes the cache lock; the entry is replaced whole or not at all.
Result<Kf2CacheFileStat> write_kf2_cache_entry_bytes(const std::filesystem::path& cache_dir, std::string_view name,
                                                     ByteSpan bytes);
// Several entries under one hold of the lock and one manifest update; a failure removes the entries
// already written, so they appear all or none.
Result<std::vector<Kf2CacheFileStat>> write_kf2_cache_entries(const std::filesystem::path& cache_dir,
                                                              std::span<const std::string> names,
                                                              std::span<const Bytes> bytes);
// The write command: header and body checks, then the cache folder and the entry write.
Result<Kf2CacheFileStat> write_kf2_cache_entry_request(App& app, const CommandCall& call);
Status remove_kf2_cache_entry_file(const std::filesystem::path& cache_dir, std::string_view name);

}  // namespace bw::app
