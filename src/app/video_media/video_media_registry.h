// The video media registry "video-media-references-v1.json": which file on disk each persistent id of
// the page stands for, kept across runs, and the checks that a media file must pass.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/fs/folder_lock.h"
#include "app/shell/guarded.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"

namespace bw::app {

class App;
class Scope;

inline constexpr std::string_view kVideoMediaRegistryFileName = "video-media-references-v1.json";
inline constexpr std::uint32_t kVideoMediaRegistryVersion = 1;
// Most remembered files the registry holds.
inline constexpr std::size_t kMaxVideoMediaEntries = 10'000;
// Largest registry file read or written, in bytes.
inline constexpr std::uint64_t kMaxVideoMediaRegistryBytes = 4'194'304;
// Longest persistent id, in bytes after trimming.
inline constexpr std::size_t kMaxMediaIdBytes = 192;
// Largest byte range one read of a media file returns (64 MiB).
inline constexpr std::uint64_t kMaxMediaRangeBytes = 67'108'864;
// Most paths one listing collects.
inline constexpr std::size_t kMaxListedMediaFiles = 10'000;

struct VideoMediaRegistry {
  std::uint32_t contractVersion = kVideoMediaRegistryVersion;
  std::map<std::string, std::string> entries;  // persistent id -> canonical path

  static const json::RecordSpec& json_record();
};

struct VideoMediaReference {
  std::string persistentId;
  std::string path;
  std::string name;
  std::uint64_t size = 0;
  std::uint64_t lastModifiedMs = 0;

  static const json::RecordSpec& json_record();
};

// The lock that serialises every read-modify-write of the registry file within the process; the
// data folder's lock (lock_video_media_registry) keeps other processes out as well.
struct VideoMediaRegistryState {
  struct Held {};
  Guarded<Held> lock;
};

// The registry file's bytes as one JSON value: an object of exactly its two keys, or the array of both.
Result<VideoMediaRegistry> deserialize_video_media_registry(std::string_view text);

// The registry file in the application data folder, which is created when missing.
Result<std::filesystem::path> video_media_registry_path(App& app);
// Where a save of another writer may have left a backup copy; this store removes it, never reads it.
std::filesystem::path video_media_registry_backup_path(const std::filesystem::path& registry);

// The cross-process lock of the registry's folder, held from loading the registry until its new
// contents are saved, so that two processes changing it at once lose neither change.
Result<FolderLock> lock_video_media_registry(const std::filesystem::path& registry);

// A missing file gives an empty registry.
Result<VideoMediaRegistry> load_video_media_registry(const std::filesystem::path& registry);
// Removes a left-over backup, then replaces the file atomically.
Status save_video_media_registry(const std::filesystem::path& registry, const VideoMediaRegistry& contents);

Result<std::string> check_media_id(std::string_view id);
bool is_supported_media_extension(std::string_view extension);
// The canonical path of a supported regular media file.
Result<std::filesystem::path> check_media_file(std::string_view path);
// check_media_file for a path read back from the registry, which must still name that file itself.
Result<std::filesystem::path> check_remembered_media_file(std::string_view stored);
Result<VideoMediaReference> build_video_media_reference(const std::filesystem::path& canonical, std::string id);

// The supported media files at or below each path, in visiting order.
Result<std::vector<std::string>> list_video_media_files_under(const Scope& scope,
                                                              const std::vector<std::string>& paths);

// Bytes [start, end) of the file, both clamped to its length. The file is opened once without
// following links anywhere in its path, and must be a regular file as opened.
Result<std::vector<std::uint8_t>> read_media_range(const std::filesystem::path& path, std::uint64_t start,
                                                   std::uint64_t end);

void register_video_media_commands(class CommandTable& table);

}  // namespace bw::app
