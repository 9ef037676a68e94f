// Cache folder resolution, entry-name rules, file facts and the folder listing, with POSIX calls so
// that links are examined, never followed.
#include "app/kf2/cache/cache_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <set>

#include "app/fs/atomic_file.h"
#include "app/fs/folder_lock.h"
#include "app/shell/app.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::app {

namespace fs = std::filesystem;

const json::RecordSpec& Kf2CacheFileStat::json_record() {
  using json::field;
  static const json::RecordSpec record_spec("Kf2CacheFileStat", {
                                                             field("name", &Kf2CacheFileStat::name),
                                                             field("size", &Kf2CacheFileStat::size),
                                                             field("last_modified", &Kf2CacheFileStat::last_modified),
                                                         });
  return record_spec;
}

namespace {

// The process's side of the cache lock: the mutex, how deeply the holding thread has taken it, and
// the folder's advisory lock while the outermost holder has it.
struct CacheLockState {
  std::recursive_mutex mutex;
  int depth = 0;
  FolderLock folder;
};

CacheLockState& cache_lock_state() {
  static CacheLockState state;
  return state;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool ends_with(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// Temporary names of writes that a sweep may remove: direct writes, repairs and the manifest's.
bool is_interrupted_write_name(std::string_view name) {
  if (name == std::string(kKf2ManifestFileName) + ".tmp") return true;
  if (!starts_with(name, kKf2WriteIdPrefix) || !ends_with(name, kKf2WriteIdSuffix)) return false;
  return ends_with(name, "-direct.tmp") || ends_with(name, "-boat-repair.tmp") || ends_with(name, "-boat-marker.tmp");
}

}  // namespace

Kf2CacheLock::Kf2CacheLock(const fs::path& cache_dir) : held_(cache_lock_state().mutex) {
  CacheLockState& state = cache_lock_state();
  if (state.depth++ > 0) return;
  // A folder that cannot be opened cannot be changed either: the change itself then fails.
  if (auto taken = FolderLock::take(cache_dir)) state.folder = std::move(*taken);
}

Kf2CacheLock::~Kf2CacheLock() {
  CacheLockState& state = cache_lock_state();
  if (--state.depth == 0) state.folder = FolderLock();
}

Kf2CacheLock lock_kf2_cache(const fs::path& cache_dir) { return Kf2CacheLock(cache_dir); }

std::uint64_t unix_millis(std::int64_t seconds, std::int64_t nanoseconds) {
  if (seconds < 0) return 0;
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  const auto s = static_cast<std::uint64_t>(seconds);
  if (s > max / 1000) return max;
  return saturating_add_u64(s * 1000, static_cast<std::uint64_t>(nanoseconds / 1'000'000));
}

std::uint64_t now_unix_millis() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  if (ns < 0) return 0;
  return unix_millis(ns / 1'000'000'000, ns % 1'000'000'000);
}

Result<fs::path> ensure_kf2_cache_dir(const fs::path& data_dir) {
  const fs::path dir = data_dir / kKf2CacheDirName;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    // Another process may have made it meanwhile; a folder that cannot even be examined is a failure too.
    std::error_code examined;
    if (!fs::is_directory(dir, examined)) return fail("Failed to create KF2 cache directory: " + ec.message());
  }
  return dir;
}

std::size_t sweep_interrupted_kf2_writes(const fs::path& cache_dir) {
  auto held = lock_kf2_cache(cache_dir);
  DIR* d = ::opendir(cache_dir.c_str());
  if (d == nullptr) return 0;
  std::vector<std::string> doomed;
  while (const dirent* item = ::readdir(d)) {
    if (is_interrupted_write_name(item->d_name)) doomed.emplace_back(item->d_name);
  }
  ::closedir(d);
  std::size_t removed = 0;
  for (const std::string& name : doomed) {
    const fs::path p = cache_dir / name;
    struct stat info{};
    if (::lstat(p.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::unlink(p.c_str()) == 0) ++removed;
  }
  if (removed > 0) (void)sync_directory(cache_dir);
  return removed;
}

Result<fs::path> resolve_kf2_cache_dir(App& app) {
  auto data = app.data_dir();
  if (!data) return fail("Failed to resolve app data directory: " + data.error());
  auto dir = ensure_kf2_cache_dir(*data);
  if (!dir) return dir;
  static std::mutex swept_mutex;
  static std::set<fs::path> swept;
  bool first = false;
  {
    std::lock_guard<std::mutex> guard(swept_mutex);
    first = swept.insert(*dir).second;
  }
  if (first) sweep_interrupted_kf2_writes(*dir);
  return dir;
}

Result<std::string> validate_cache_entry_name(std::string_view name) {
  const std::string_view trimmed = trim(name);
  if (trimmed.empty()) return fail("Cache entry name is empty.");
  if (trimmed == "." || trimmed == "..") return fail("Cache entry name is invalid.");
  if (trimmed.size() > kKf2MaxEntryNameBytes) return fail("Cache entry name is too long.");
  constexpr std::string_view separators_or_controls =
      "Cache entry name must not contain path separators or control characters.";
  // Text that is not UTF-8 cannot name a file the page can address.
  if (!validate_utf8(trimmed).ok()) return fail("Cache entry name is invalid.");
  for (std::size_t i = 0; i < trimmed.size(); ++i) {
    const auto b = static_cast<unsigned char>(trimmed[i]);
    if (b == '/' || b == '\\' || b < 0x20 || b == 0x7F) return fail(std::string(separators_or_controls));
    // U+0080 to U+009F are encoded C2 80 to C2 9F.
    if (b == 0xC2 && i + 1 < trimmed.size()) {
      const auto next = static_cast<unsigned char>(trimmed[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return fail(std::string(separators_or_controls));
    }
  }
  return std::string(trimmed);
}

bool is_kf2_entry_name(std::string_view name) {
  const std::string_view t = trim(name);
  if (t.size() < 4) return false;
  return core::ascii_iequals(t.substr(t.size() - 4), ".kf2");
}

bool is_kf2_internal_file_name(std::string_view name) {
  const std::string_view t = trim(name);
  if (t == kKf2ManifestFileName || t == kKf2RepairMarkerFileName) return true;
  if (starts_with(t, kKf2WriteIdPrefix) && ends_with(t, kKf2WriteIdSuffix)) return true;
  if (ends_with(t, ".kf2v4-migration.json")) return true;
  if (t.find(".kf2v4-candidate-") != std::string_view::npos) return true;
  if (t.find(".kf2v4-restore-") != std::string_view::npos) return true;
  return t.find(".v3-") != std::string_view::npos && ends_with(t, ".backup");
}

Result<std::string> require_kf2_file_name(std::string_view name) {
  auto valid = validate_cache_entry_name(name);
  if (!valid) return valid;
  if (!is_kf2_entry_name(*valid) || is_kf2_internal_file_name(*valid)) {
    return fail("Cache entry name must identify an .kf2 file.");
  }
  return valid;
}

Result<std::string> validate_cache_write_id(std::string_view id) {
  auto valid = validate_cache_entry_name(id);
  if (!valid) return valid;
  if (!starts_with(*valid, kKf2WriteIdPrefix) || !ends_with(*valid, kKf2WriteIdSuffix)) {
    return fail("Cache write id is invalid.");
  }
  return valid;
}

Result<fs::path> kf2_cache_entry_path(const fs::path& cache_dir, std::string_view name) {
  auto valid = require_kf2_file_name(name);
  if (!valid) return valid.failure();
  return cache_dir / *valid;
}

Result<fs::path> kf2_cache_write_path(const fs::path& cache_dir, std::string_view id) {
  auto valid = validate_cache_write_id(id);
  if (!valid) return valid.failure();
  return cache_dir / *valid;
}

Result<fs::path> resolve_kf2_cache_entry_path(App& app, std::string_view name) {
  auto dir = resolve_kf2_cache_dir(app);
  if (!dir) return dir;
  return kf2_cache_entry_path(*dir, name);
}

Result<CacheFileFacts> ensure_regular_cache_file(const fs::path& path) {
  struct stat info{};
  if (::lstat(path.c_str(), &info) != 0) return fail("KF2 cache entry is unavailable.");
  if (!S_ISREG(info.st_mode)) return fail("KF2 cache entry is not a regular file.");
  return CacheFileFacts{static_cast<std::uint64_t>(info.st_size), unix_millis(info.st_mtim.tv_sec, info.st_mtim.tv_nsec)};
}

Result<Kf2CacheFileStat> stat_kf2_cache_file(const fs::path& path) {
  auto facts = ensure_regular_cache_file(path);
  if (!facts) return facts.failure();
  std::string name = path.filename().string();
  if (!validate_utf8(name).ok()) name.clear();
  return Kf2CacheFileStat{std::move(name), facts->size, facts->last_modified};
}

Status visit_directory_names(const fs::path& dir, std::string_view open_failure, std::string_view read_failure,
                             const std::function<void(int dir_fd, const char* name)>& visit) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return fail(std::string(open_failure) + system_error_text(errno));
  for (;;) {
    errno = 0;
    const dirent* item = ::readdir(d);
    if (item == nullptr) {
      const int error_number = errno;
      ::closedir(d);
      if (error_number != 0) return fail(std::string(read_failure) + system_error_text(error_number));
      return {};
    }
    const std::string_view raw = item->d_name;
    if (raw == "." || raw == "..") continue;
    visit(::dirfd(d), item->d_name);
  }
}

Result<std::vector<Kf2CacheFileStat>> list_kf2_cache_dir(const fs::path& cache_dir) {
  std::vector<Kf2CacheFileStat> files;
  BW_TRY_STATUS(visit_directory_names(cache_dir, "Failed to list KF2 cache directory: ",
                                      "Failed to read KF2 cache entry: ", [&](int dir_fd, const char* item) {
    struct stat info{};
    if (::fstatat(dir_fd, item, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) return;
    std::string name(item);
    if (!validate_utf8(name).ok()) name.clear();
    if (is_kf2_internal_file_name(name)) return;
    files.push_back({std::move(name), static_cast<std::uint64_t>(info.st_size),
                     unix_millis(info.st_mtim.tv_sec, info.st_mtim.tv_nsec)});
  }));
  std::sort(files.begin(), files.end(), [](const Kf2CacheFileStat& a, const Kf2CacheFileStat& b) {
    if (a.last_modified != b.last_modified) return a.last_modified > b.last_modified;
    return a.name > b.name;
  });
  return files;
}

}  // namespace bw::app
