// The cache folder "kf2-cache" of saved logs: where it is, which names may be entries, which belong
// to the store's bookkeeping, the facts of one file, the listing, and the lock over every change.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"

namespace bw::app {

class App;

inline constexpr std::string_view kKf2CacheDirName = "kf2-cache";
inline constexpr std::string_view kKf2ManifestFileName = "kf2-cache-manifest-v1.json";
inline constexpr std::string_view kKf2RepairMarkerFileName = "boat-number-repair-v1.complete";
inline constexpr std::string_view kKf2WriteIdPrefix = "bwwrite-";
inline constexpr std::string_view kKf2WriteIdSuffix = ".tmp";
// Longest entry name or write id, in UTF-8 bytes after trimming.
inline constexpr std::size_t kKf2MaxEntryNameBytes = 255;

struct Kf2CacheFileStat {
  std::string name;  // empty when the file's name is not UTF-8
  std::uint64_t size = 0;
  std::uint64_t last_modified = 0;  // Unix milliseconds, 0 before 1970, saturating

  bool operator==(const Kf2CacheFileStat&) const = default;
  static const json::RecordSpec& json_record();
};

// The lock that serialises every change of the cache folder (entry writes, rewrites, removals, the
// repair, the manifest, the sweep of leftover temporary files): a recursive mutex for the threads of
// this process, and an advisory lock (flock) on the folder for other processes on the same data
// folder, taken by the outermost holder. Reads take no lock: entries change only by rename.
class Kf2CacheLock {
 public:
  explicit Kf2CacheLock(const std::filesystem::path& cache_dir);
  ~Kf2CacheLock();
  Kf2CacheLock(const Kf2CacheLock&) = delete;
  Kf2CacheLock& operator=(const Kf2CacheLock&) = delete;

 private:
  std::unique_lock<std::recursive_mutex> held_;
};

Kf2CacheLock lock_kf2_cache(const std::filesystem::path& cache_dir);

// The cache folder, created when missing. The first resolution of a folder in a process removes the
// temporary files that interrupted writes left there (staged imports are left to their own sweep).
Result<std::filesystem::path> resolve_kf2_cache_dir(App& app);
Result<std::filesystem::path> ensure_kf2_cache_dir(const std::filesystem::path& data_dir);
// Removes leftover temporary files of direct writes, repairs and the manifest; gives how many. It
// holds the folder's lock, which every writer of such a file holds until the file is renamed or
// removed, so a file it sees belongs to no live writer of any process.
std::size_t sweep_interrupted_kf2_writes(const std::filesystem::path& cache_dir);

Result<std::string> validate_cache_entry_name(std::string_view name);
bool is_kf2_entry_name(std::string_view name);
bool is_kf2_internal_file_name(std::string_view name);
Result<std::string> require_kf2_file_name(std::string_view name);
Result<std::string> validate_cache_write_id(std::string_view id);

Result<std::filesystem::path> resolve_kf2_cache_entry_path(App& app, std::string_view name);
Result<std::filesystem::path> kf2_cache_entry_path(const std::filesystem::path& cache_dir, std::string_view name);
Result<std::filesystem::path> kf2_cache_write_path(const std::filesystem::path& cache_dir, std::string_view id);

struct CacheFileFacts {
  std::uint64_t size = 0;
  std::uint64_t last_modified = 0;
};

// The facts of the path's own entry (links are not followed) when it is a regular file.
Result<CacheFileFacts> ensure_regular_cache_file(const std::filesystem::path& path);
Result<Kf2CacheFileStat> stat_kf2_cache_file(const std::filesystem::path& path);
// Every regular, non-internal file of the folder, newest first, equal times by name descending.
Result<std::vector<Kf2CacheFileStat>> list_kf2_cache_dir(const std::filesystem::path& cache_dir);

// Visits every name in a folder but "." and "..", with the folder's descriptor for *at calls. A
// failure is the caller's text followed by the system's reason.
Status visit_directory_names(const std::filesystem::path& dir, std::string_view open_failure,
                             std::string_view read_failure,
                             const std::function<void(int dir_fd, const char* name)>& visit);

// Milliseconds since 1970 of a file time, 0 before 1970, saturating.
std::uint64_t unix_millis(std::int64_t seconds, std::int64_t nanoseconds);
std::uint64_t now_unix_millis();

}  // namespace bw::app
