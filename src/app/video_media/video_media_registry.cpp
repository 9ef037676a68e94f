// Loading and saving the registry file, and the checks of ids, media files, listings and range reads.
#include "app/video_media/video_media_registry.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <span>

#include "app/fs/atomic_file.h"
#include "app/kf2/cache/cache_dir.h"
#include "app/shell/app.h"
#include "app/shell/scope.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::app {

namespace fs = std::filesystem;

namespace {

constexpr const char* kRegistryUnavailable = "video media registry is unavailable";
constexpr const char* kInvalid = "video media registry is invalid";
constexpr const char* kNotSaved = "video media registry could not be saved";
constexpr const char* kFileUnavailable = "media file is unavailable";

constexpr auto kSupportedMediaExtensions = std::to_array<std::string_view>(
    {"mov", "mp4", "m4v", "webm", "jpg", "jpeg", "png", "heic", "heif", "mp3", "m4a", "aac", "wav", "ogg"});

struct FileCloser {
  int fd;
  ~FileCloser() { ::close(fd); }
};

// Reads exactly bytes.size() bytes at `offset`; false on a read failure or an early end of file.
bool read_exact_at(int fd, std::uint64_t offset, std::span<std::uint8_t> bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t n = ::pread(fd, bytes.data() + filled, bytes.size() - filled, static_cast<off_t>(offset + filled));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    filled += static_cast<std::size_t>(n);
  }
  return true;
}

// Opens `path` for reading with no link followed in any of its components; -1 when that fails.
// Without openat2 (kernels before 5.6, some sandboxes) only the last component is held to it.
int open_without_links(const fs::path& path) {
  open_how how{};
  how.flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW;
  how.resolve = RESOLVE_NO_SYMLINKS;
  const long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
  if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return static_cast<int>(fd);
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
}

// The registry file at `file`, or nothing when it does not exist.
Result<std::optional<VideoMediaRegistry>> load_registry_file(const fs::path& file) {
  struct stat info{};
  if (::lstat(file.c_str(), &info) != 0) {
    if (errno == ENOENT) return std::optional<VideoMediaRegistry>{};
    return fail(kRegistryUnavailable);
  }
  if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > kMaxVideoMediaRegistryBytes) {
    return fail(kInvalid);
  }
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return fail(errno == ELOOP ? kInvalid : kRegistryUnavailable);
  FileCloser closer{fd};
  if (::fstat(fd, &info) != 0) return fail(kRegistryUnavailable);
  // The file may have been replaced since the first look; the bound holds for what is read.
  if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > kMaxVideoMediaRegistryBytes) {
    return fail(kInvalid);
  }
  std::string text(static_cast<std::size_t>(info.st_size), '\0');
  if (!read_exact_at(fd, 0, std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()))) {
    return fail(kRegistryUnavailable);
  }
  auto registry = deserialize_video_media_registry(text);
  if (!registry || registry->contractVersion != kVideoMediaRegistryVersion ||
      registry->entries.size() > kMaxVideoMediaEntries) {
    return fail(kInvalid);
  }
  return std::optional<VideoMediaRegistry>(std::move(*registry));
}

fs::path with_suffix(const fs::path& file, std::string_view suffix) {
  fs::path out = file;
  out += std::string(suffix);
  return out;
}

ByteSpan text_bytes(std::string_view text) {
  return ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

}  // namespace

const json::RecordSpec& VideoMediaRegistry::json_record() {
  using json::field;
  static const json::RecordSpec record_spec = json::RecordSpec("VideoMediaRegistry", {
                                                                                         field("contractVersion", &VideoMediaRegistry::contractVersion),
                                                                                         field("entries", &VideoMediaRegistry::entries),
                                                                                     })
                                                  .deny_unknown_keys();
  return record_spec;
}

const json::RecordSpec& VideoMediaReference::json_record() {
  using json::field;
  using R = VideoMediaReference;
  static const json::RecordSpec record_spec("VideoMediaReference", {
                                                                       field("persistentId", &R::persistentId),
                                                                       field("path", &R::path),
                                                                       field("name", &R::name),
                                                                       field("size", &R::size),
                                                                       field("lastModifiedMs", &R::lastModifiedMs),
                                                                   });
  return record_spec;
}

Result<VideoMediaRegistry> deserialize_video_media_registry(std::string_view text) {
  // Ids and paths come from raw bytes: the reader checks each string as it decodes it, with its place.
  return json::read_contract_from_text<VideoMediaRegistry>(text);
}

Result<fs::path> video_media_registry_path(App& app) {
  auto dir = app.data_dir();
  if (!dir) return fail(kRegistryUnavailable);
  std::error_code ec;
  fs::create_directories(*dir, ec);
  if (ec || !fs::is_directory(*dir, ec)) return fail(kRegistryUnavailable);
  return *dir / kVideoMediaRegistryFileName;
}

fs::path video_media_registry_backup_path(const fs::path& registry) { return with_suffix(registry, ".bak"); }

Result<FolderLock> lock_video_media_registry(const fs::path& registry) {
  auto lock = FolderLock::take(registry.parent_path());
  if (!lock) return fail(kRegistryUnavailable);
  return lock;
}

Result<VideoMediaRegistry> load_video_media_registry(const fs::path& registry) {
  auto main = load_registry_file(registry);
  if (!main) return main.failure();
  if (*main) return std::move(**main);
  // No file is an empty registry: a backup left beside it is never read, so a forgotten reference
  // does not come back.
  return VideoMediaRegistry{};
}

Status save_video_media_registry(const fs::path& registry, const VideoMediaRegistry& contents) {
  const std::string text = json::write_contract_compact(contents);
  if (text.size() > kMaxVideoMediaRegistryBytes) return fail("video media registry is full");
  // A file that cannot be read now is not replaced: it may hold what a repair by hand needs.
  auto current = load_registry_file(registry);
  if (!current) return fail(kNotSaved);
  // A left-over backup holds references since forgotten: it goes. The registry is replaced in one
  // rename, so a crash at any point leaves it in place, old or new, and no backup is needed.
  std::error_code ignored;
  fs::remove(video_media_registry_backup_path(registry), ignored);
  if (!replace_file_atomically(registry, with_suffix(registry, ".tmp"), text_bytes(text), true)) {
    return fail(kNotSaved);
  }
  return {};
}

Result<std::string> check_media_id(std::string_view id) {
  const std::string_view trimmed = trim(id);
  const bool allowed = !trimmed.empty() && trimmed.size() <= kMaxMediaIdBytes &&
                       std::all_of(trimmed.begin(), trimmed.end(), [](char c) {
                         return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == ':' || c == '_';
                       });
  if (!allowed) return fail("invalid media reference");
  return std::string(trimmed);
}

bool is_supported_media_extension(std::string_view extension) {
  std::string lower(extension);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return std::find(kSupportedMediaExtensions.begin(), kSupportedMediaExtensions.end(), lower) !=
         kSupportedMediaExtensions.end();
}

Result<fs::path> check_media_file(std::string_view text) {
  // A NUL would end the name the system sees early, naming another file than the one checked.
  if (text.find('\0') != std::string_view::npos) return fail(kFileUnavailable);
  const fs::path path(text);
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) {
      const fs::path parent = path.parent_path();
      struct stat parent_info{};
      if (!parent.empty() && ::stat(parent.c_str(), &parent_info) == 0) return fail("media file is missing");
    }
    return fail(kFileUnavailable);
  }
  struct stat info{};
  if (::lstat(canonical.c_str(), &info) != 0) return fail(kFileUnavailable);
  if (!S_ISREG(info.st_mode)) return fail("media reference is not a regular file");
  const std::string extension = canonical.extension().native();
  if (extension.size() < 2 || !validate_utf8(extension) || !is_supported_media_extension(extension.substr(1))) {
    return fail("unsupported media file type");
  }
  return canonical;
}

Result<fs::path> check_remembered_media_file(std::string_view stored) {
  auto canonical = check_media_file(stored);
  if (!canonical) return canonical.failure();
  // Entries are stored canonical; one that is relative or now leads elsewhere through a link was
  // not written by this store, and is not granted or read.
  if (canonical->native() != stored) return fail(kFileUnavailable);
  return canonical;
}

Result<VideoMediaReference> build_video_media_reference(const fs::path& canonical, std::string id) {
  struct stat info{};
  if (::stat(canonical.c_str(), &info) != 0) return fail(kFileUnavailable);
  VideoMediaReference reference;
  reference.persistentId = std::move(id);
  reference.path = decode_utf8_lossy(canonical.native());
  const std::string name = canonical.filename().native();
  reference.name = (name.empty() || !validate_utf8(name)) ? std::string("Media") : name;
  reference.size = static_cast<std::uint64_t>(info.st_size);
  reference.lastModifiedMs = unix_millis(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
  return reference;
}

Result<std::vector<std::string>> list_video_media_files_under(const Scope& scope,
                                                              const std::vector<std::string>& paths) {
  std::vector<std::string> found;
  // Paths still to visit, the next one last; a folder's entries replace it in path order, so the
  // walk needs no recursion however deep the folders go.
  std::vector<fs::path> pending;
  for (auto it = paths.rbegin(); it != paths.rend(); ++it) pending.emplace_back(*it);
  while (!pending.empty()) {
    const fs::path path = std::move(pending.back());
    pending.pop_back();
    if (path.native().find('\0') != std::string::npos || !scope.allows(path)) {
      return fail("Folder was not selected by the user");
    }
    struct stat info{};
    if (::lstat(path.c_str(), &info) != 0) return fail("Folder is unavailable");
    if (S_ISLNK(info.st_mode)) continue;
    if (found.size() >= kMaxListedMediaFiles) return fail("Select at most 10,000 media files");
    if (S_ISDIR(info.st_mode)) {
      std::error_code ec;
      fs::directory_iterator entries(path, ec);
      if (ec) return fail("Folder cannot be read");
      std::vector<fs::path> children;
      for (; entries != fs::directory_iterator(); entries.increment(ec)) {
        if (ec) break;
        children.push_back(entries->path());
      }
      std::sort(children.begin(), children.end(),
                [](const fs::path& a, const fs::path& b) { return a.filename().native() < b.filename().native(); });
      for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back(std::move(*it));
      continue;
    }
    if (check_media_file(path.native())) found.push_back(decode_utf8_lossy(path.native()));
  }
  return found;
}

Result<std::vector<std::uint8_t>> read_media_range(const fs::path& path, std::uint64_t start, std::uint64_t end) {
  const int fd = open_without_links(path);
  if (fd < 0) return fail(kFileUnavailable);
  FileCloser closer{fd};
  // The file as opened, not as checked before: a file swapped since then is refused here.
  struct stat info{};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return fail(kFileUnavailable);
  const std::uint64_t length = static_cast<std::uint64_t>(info.st_size);
  const std::uint64_t clamped_end = std::min(end, length);
  const std::uint64_t clamped_start = std::min(start, clamped_end);
  std::vector<std::uint8_t> bytes(clamped_end - clamped_start);
  if (!read_exact_at(fd, clamped_start, bytes)) return fail("media range could not be read");
  return bytes;
}

}  // namespace bw::app
