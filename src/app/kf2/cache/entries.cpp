// Entry operations of the cache folder.
#include "app/kf2/cache/entries.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "app/kf2/cache/entry_wrapper.h"
#include "app/kf2/cache/manifest.h"
#include "app/shell/call.h"

namespace bw::app {

namespace fs = std::filesystem;

// Reads, replaces and removes entry files of the cache folder and keeps the manifest in step with
// them. Both write paths take the cache lock, put the bytes in a temporary file named by a
// time-based id, rename it over the entry and then record the new file facts in the manifest. The
// batch write undoes a partial result through the same routine that serves a plain removal. The
// command handler checks its header and body and passes the rest to the single write.
Result<std::string> make_kf2_write_id(std::string_view kind, std::string_view clock_failure_prefix) {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  if (ns < 0) return fail(std::string(clock_failure_prefix) + "system time is before the Unix epoch");
  // The nanosecond part is not zero-padded: 12'000'000'005 ns with kind "direct" gives
  // "12-5-direct" between prefix and suffix, so ids do not sort by time as text.
  return std::string(kKf2WriteIdPrefix) + std::to_string(ns / 1'000'000'000) + "-" +
         std::to_string(ns % 1'000'000'000) + "-" + std::string(kind) + std::string(kKf2WriteIdSuffix);
}

std::string staged_write_message(const AtomicWriteError& error) {
  switch (error.step) {
    case AtomicWriteStep::create: return "Failed to create staged KF2 file: " + error.reason;
    case AtomicWriteStep::write: return "Failed to write staged KF2 file: " + error.reason;
    case AtomicWriteStep::sync: return "Failed to sync staged KF2 file: " + error.reason;
    // A failed replace has no wording of its own and takes the general message after the switch.
    case AtomicWriteStep::replace: break;
  }
  return "Failed to finish KF2 cache byte write: " + error.reason;
}

Result<Kf2CacheFileStat> stat_kf2_cache_entry_file(const fs::path& cache_dir, std::string_view name) {
  auto path = kf2_cache_entry_path(cache_dir, name);
  if (!path) return path.failure();
  return stat_kf2_cache_file(*path);
}

Result<Bytes> read_kf2_cache_entry_bytes(const fs::path& cache_dir, std::string_view name) {
  auto path = kf2_cache_entry_path(cache_dir, name);
  if (!path) return path.failure();
  auto facts = ensure_regular_cache_file(*path);
  if (!facts) return facts.failure();
  // The bytes come back as stored: a wrapped entry is returned still compressed.
  return read_whole_file(*path, "Failed to read KF2 cache entry bytes.");
}

namespace {

// One entry replaced whole; the caller holds the cache lock and updates the manifest.
Result<Kf2CacheFileStat> replace_kf2_cache_entry(const fs::path& cache_dir, std::string_view name, ByteSpan bytes) {
  if (bytes.empty()) return fail("KF2 cache write bytes are empty.");
  auto id = make_kf2_write_id("direct", "Failed to create KF2 cache write id: ");
  if (!id) return id.failure();
  auto temp = kf2_cache_write_path(cache_dir, *id);
  if (!temp) return temp.failure();
  auto target = kf2_cache_entry_path(cache_dir, name);
  if (!target) return target.failure();
  // lstat looks at the name itself, so a symbolic link at the destination is refused instead of
  // followed. A missing destination (ENOENT) is the normal case of a new entry.
  struct stat info{};
  if (::lstat(target->c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) return fail("KF2 cache destination is not a regular file.");
  } else if (errno != ENOENT) {
    return fail("KF2 cache destination is unavailable.");
  }
  auto written = replace_file_atomically(*target, *temp, bytes);
  if (!written) return fail(staged_write_message(written.error()));
  // Taken after the rename, because the listing later compares this size and modification time
  // with the file to decide whether the manifest record still holds.
  return stat_kf2_cache_file(*target);
}

}  // namespace

Result<Kf2CacheFileStat> write_kf2_cache_entry_bytes(const fs::path& cache_dir, std::string_view name, ByteSpan bytes) {
  auto held = lock_kf2_cache(cache_dir);
  auto stat = replace_kf2_cache_entry(cache_dir, name, bytes);
  if (!stat) return stat;
  // The single entry is passed as spans of length one. A failed replacement returns before this,
  // leaving the manifest untouched.
  record_written_kf2_entries(cache_dir, std::span(&*stat, 1), std::span(&bytes, 1));
  return stat;
}

Result<std::vector<Kf2CacheFileStat>> write_kf2_cache_entries(const fs::path& cache_dir,
                                                              std::span<const std::string> names,
                                                              std::span<const Bytes> bytes) {
  auto held = lock_kf2_cache(cache_dir);
  std::vector<Kf2CacheFileStat> written;
  std::vector<ByteSpan> stored;
  // The shorter span sets the count: three names with two byte blocks write two entries.
  for (std::size_t i = 0; i < names.size() && i < bytes.size(); ++i) {
    auto stat = replace_kf2_cache_entry(cache_dir, names[i], bytes[i]);
    // The removals below take the cache lock again while this function holds it, so the lock has
    // to admit nested holds by one caller.
    if (!stat) {
      // All or none: the entries already written go again.
      for (std::size_t k = 0; k < i; ++k) (void)remove_kf2_cache_entry_file(cache_dir, names[k]);
      return stat.failure();
    }
    written.push_back(std::move(stat).value());
    // Grows in step with written, so index i of both describes the same entry. It stores views, so
    // the caller's buffers must last until the manifest update.
    stored.emplace_back(bytes[i]);
  }
  record_written_kf2_entries(cache_dir, written, stored);
  return written;
}

Result<Kf2CacheFileStat> write_kf2_cache_entry_request(App& app, const CommandCall& call) {
  const std::string* header = call.header(kKf2CacheEntryHeader);
  if (header == nullptr) return fail("Missing x-brightwake-cache-entry request header.");
  for (const char c : *header) {
    const auto b = static_cast<unsigned char>(c);
    // Tab and 0x20 to 0x7E pass; a UTF-8 byte such as 0xC3 or a DEL (0x7F) is refused before the
    // name rules run.
    if (b != 0x09 && (b < 0x20 || b > 0x7E)) return fail("Invalid x-brightwake-cache-entry request header.");
  }
  auto name = validate_cache_entry_name(*header);
  if (!name) return name.failure();
  if (!call.has_body()) return fail("KF2 cache write requires a raw binary IPC body; JSON byte arrays are forbidden.");
  if (call.body->bytes.empty()) return fail("KF2 cache write bytes are empty.");
  auto dir = resolve_kf2_cache_dir(app);
  if (!dir) return dir.failure();
  return write_kf2_cache_entry_bytes(*dir, *name, call.body->bytes);
}

Status remove_kf2_cache_entry_file(const fs::path& cache_dir, std::string_view name) {
  auto valid = require_kf2_file_name(name);
  if (!valid) return valid.failure();
  const fs::path path = cache_dir / *valid;
  auto held = lock_kf2_cache(cache_dir);
  struct stat info{};
  // A missing file is not an error: control still reaches the manifest step, which drops a record
  // left over for that name.
  if (::lstat(path.c_str(), &info) == 0) {
    auto facts = ensure_regular_cache_file(path);
    if (!facts) return facts.failure();
    if (::unlink(path.c_str()) != 0) return fail("Failed to remove KF2 cache entry.");
    (void)sync_directory(cache_dir);
  } else if (errno != ENOENT) {
    return fail("KF2 cache entry is unavailable.");
  }
  Kf2CacheManifest manifest = load_kf2_cache_manifest(cache_dir);
  // The manifest is written back only when a record was in fact removed, and a failure to write it
  // does not fail the removal.
  if (remove_kf2_cache_manifest_entries(manifest, *valid)) (void)write_kf2_cache_manifest(cache_dir, manifest);
  return {};
}

}  // namespace bw::app
