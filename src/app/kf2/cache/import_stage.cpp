// Import staging of the cache folder.
#include "app/kf2/cache/import_stage.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "app/fs/atomic_file.h"
#include "app/kf2/cache/entries.h"
#include "app/kf2/cache/entry_wrapper.h"
#include "app/kf2/cache/manifest.h"
#include "brightwake/core/kf2/import_preparation.h"
#include "brightwake/core/kf2_v4/write_policy.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::app {

namespace fs = std::filesystem;

// Brings a log into the cache in two steps. Staging converts the request body to version 4, writes
// it to a temporary file and enters it in a table under a new id; a commit then turns that file
// into an entry, or an abort deletes it. Recovery sweeps away stage files that no live stage owns.
// The stage table and the cache folder have separate locks: the table lock is released before the
// cache lock is taken, while put_back takes the table lock under the cache lock, so the opposite
// nesting could deadlock.
const json::RecordSpec& Kf2V4ImportStageResult::json_record() {
  using json::field;
  using R = Kf2V4ImportStageResult;
  static const json::RecordSpec record_spec("Kf2V4ImportStageResult", {
      field("stageId", &R::stageId),
      field("sourceFormatVersion", &R::sourceFormatVersion),
      field("formatVersion", &R::formatVersion),
      field("sourceBytes", &R::sourceBytes),
      field("stagedBytes", &R::stagedBytes),
      field("prepareMs", &R::prepareMs),
      field("writeMs", &R::writeMs),
      field("totalMs", &R::totalMs),
      field("diagnostics", &R::diagnostics),
      field("meta", &R::meta),
      field("summary", &R::summary),
      field("logIntegrity", &R::logIntegrity),
  });
  return record_spec;
}

const json::RecordSpec& Kf2ImportCommitResult::json_record() {
  using json::field;
  using R = Kf2ImportCommitResult;
  static const json::RecordSpec record_spec("Kf2ImportCommitResult", {
      field("name", &R::name),
      field("size", &R::size),
      field("last_modified", &R::last_modified),
      field("reusedExisting", &R::reusedExisting),
  });
  return record_spec;
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kStageLockPoisoned = "KF2 import stage state lock was poisoned.";

double ms_since(Clock::time_point from) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - from).count();
  // Whole seconds and the remainder are converted apart: 2'500'000'000 ns is 2 + 0.5 seconds,
  // which gives 2500 ms.
  const double ms = (static_cast<double>(ns / 1'000'000'000) + static_cast<double>(ns % 1'000'000'000) / 1e9) * 1000;
  return ms > 0 ? ms : 0.0;
}

double wall_clock_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  // A clock before 1970 yields 0 here, whereas make_kf2_write_id treats it as a failure.
  if (ns < 0) return 0;
  // Nanoseconds since 1970 are too large for a double to hold exactly, hence the split. For
  // example, 1'500'000'000'250'000'000 ns becomes 1500000000.25 s and then 1500000000250 ms.
  return (static_cast<double>(ns / 1'000'000'000) + static_cast<double>(ns % 1'000'000'000) / 1e9) * 1000;
}

bool is_orphan_candidate(std::string_view name) {
  return name.size() >= kKf2WriteIdPrefix.size() && name.starts_with(kKf2WriteIdPrefix) &&
         name.size() >= kKf2ImportStageSuffix.size() && name.ends_with(kKf2ImportStageSuffix);
}

// Puts a stage back after a failed commit; a poisoned table replaces the caller's message.
std::string put_back(Kf2ImportStageState& state, const std::string& id, Kf2StagedImport stage, std::string message) {
  auto held = state.stages.lock();
  if (!held) return std::string(kStageLockPoisoned);
  (*held)->insert_or_assign(id, std::move(stage));
  return message;
}

// Renames without replacing anything that appeared at the target meanwhile.
bool rename_no_replace(const fs::path& from, const fs::path& to, int& error_number) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // These two codes mean that the flag or the call is not supported. Any other code, such as
  // EEXIST for an occupied target, is a real result and goes back to the caller.
  if (errno != EINVAL && errno != ENOSYS) {
    error_number = errno;
    return false;
  }
  // File systems without the flag: a hard link refuses an existing target just the same.
  if (::link(from.c_str(), to.c_str()) != 0) {
    error_number = errno;
    return false;
  }
  ::unlink(from.c_str());
  // The target name exists once the link is made, so the outcome of removing the old name does not
  // change the result.
  return true;
}

// Loads, changes and stores the manifest, so the caller must hold the cache lock or another update
// could be lost between the steps. The status is returned because the commit reacts to a failure
// here.
Status refresh_manifest(const fs::path& cache_dir, const Kf2CacheFileStat& stat, const core::Kf2MetaOnly& meta) {
  Kf2CacheManifest manifest = load_kf2_cache_manifest(cache_dir);
  upsert_kf2_cache_manifest_entry(manifest, stat, meta);
  return write_kf2_cache_manifest(cache_dir, manifest);
}

// Closes the descriptor when it leaves scope.
struct Fd {
  // -1 stands for no descriptor, so a failed open is not closed. Do not copy an Fd: both copies
  // would close the same number.
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

Status recover_kf2_import_stages(Kf2ImportStageState& state, const fs::path& cache_dir) {
  // A copy of the ids, so that the table lock is free again before the cache lock is taken and the
  // folder is scanned.
  std::set<std::string> live;
  {
    auto held = state.stages.lock();
    if (!held) return fail(std::string(kStageLockPoisoned));
    for (const auto& [id, stage] : **held) live.insert(id);
  }
  auto cache_held = lock_kf2_cache(cache_dir);
  // Names are collected first and removed after the scan, so the folder does not change under its
  // own iteration.
  std::vector<std::string> orphans;
  BW_TRY_STATUS(visit_directory_names(cache_dir, "Failed to scan KF2 import stages: ",
                                      "Failed to inspect KF2 import stage: ", [&](int, const char* item) {
                                        // The decoded text serves the comparison, but the raw
                                        // bytes are kept: a name that is not valid UTF-8 would no
                                        // longer lead to its file after decoding.
                                        const std::string name = decode_utf8_lossy(item);
                                        if (is_orphan_candidate(name) && !live.contains(name)) orphans.emplace_back(item);
                                      }));
  for (const std::string& name : orphans) {
    // A file another process holds belongs to one of its live stages.
    const int removed = remove_file_unless_held(cache_dir / name);
    // ENOENT means that the file is already gone, which is the wanted outcome. Any other error
    // stops the sweep and leaves the remaining orphans in place.
    if (removed != 0 && removed != ENOENT && removed != EWOULDBLOCK) {
      return fail("Failed to remove orphaned KF2 import stage: " + system_error_text(removed));
    }
  }
  if (!orphans.empty()) (void)sync_directory(cache_dir);
  return {};
}

Status ensure_kf2_import_recovery(Kf2ImportStageState& state, const fs::path& cache_dir) {
  // Held during the whole recovery, so a second caller waits and then finds the work done. The
  // flag is set only after success; a failed recovery is tried again on the next call.
  auto held = state.recovered.lock();
  if (!held) return fail("KF2 import recovery state lock was poisoned.");
  if (**held) return {};
  BW_TRY_STATUS(recover_kf2_import_stages(state, cache_dir));
  **held = true;
  return {};
}

Result<Kf2V4ImportStageResult> stage_kf2_v4_import_files(Kf2ImportStageState& state, const fs::path& cache_dir,
                                                          ByteSpan body, Clock::time_point started) {
  Kf2V4ImportStageResult out;
  // The size as received, so for a wrapped body it is the compressed size.
  out.sourceBytes = body.size();
  // The body is read in place; only a wrapped one is inflated beside it.
  Bytes inflated;
  auto plain = view_unwrapped_cache_entry(body, inflated);
  if (!plain) return plain.failure();

  // Inflating the body is already over at this point and is not part of prepareMs.
  Clock::time_point at = Clock::now();
  const core::Kf2V4WritePolicy policy = core::default_kf2_v4_write_policy(core::Kf2V4Codec::lz4);
  auto prepared = core::prepare_and_transcode_kf2_import(*plain, policy, wall_clock_ms());
  if (!prepared) return prepared.failure();
  out.prepareMs = ms_since(at);

  auto id = make_kf2_write_id("import", "Failed to create KF2 import stage id: ");
  if (!id) return id.failure();
  auto staged_path = kf2_cache_write_path(cache_dir, *id);
  if (!staged_path) return staged_path.failure();

  at = Clock::now();
  // The hold on the new file moves into the stage record below and lasts as long as that record,
  // which is how recovery in another process can tell a live stage from an orphan.
  auto written = write_new_held_file_synced(*staged_path, prepared->bytes);
  if (!written) return fail(staged_write_message(written.error()));
  out.writeMs = ms_since(at);

  {
    auto held = state.stages.lock();
    if (!held) return fail(std::string(kStageLockPoisoned));
    if ((*held)->contains(*id)) {
      ::unlink(staged_path->c_str());
      return fail("KF2 import stage id collision.");
    }
    (*held)->emplace(*id, Kf2StagedImport{prepared->meta, *staged_path, std::move(*written)});
    out.totalMs = ms_since(started);
  }
  // Moved out only now, because the table insertion above still needed the id as its key.
  out.stageId = std::move(*id);
  out.sourceFormatVersion = prepared->sourceVersion;
  out.stagedBytes = prepared->bytes.size();
  out.diagnostics = std::move(prepared->report);
  // The table received its own copy of this metadata for the later commit, so it can be moved into
  // the result.
  out.meta = std::move(prepared->meta);
  out.summary = std::move(prepared->librarySummary);
  out.logIntegrity = std::move(prepared->logIntegrity);
  return out;
}

Result<bool> same_cache_file_bytes(const fs::path& staged, const fs::path& entry) {
  auto a = ensure_regular_cache_file(staged);
  if (!a) return a.failure();
  auto b = ensure_regular_cache_file(entry);
  if (!b) return b.failure();
  // Files of different size cannot be equal, which settles most of the work without reading
  // either.
  if (a->size != b->size) return false;
  Fd fa{::open(staged.c_str(), O_RDONLY | O_CLOEXEC)};
  if (fa.fd < 0) return fail("Failed to open staged KF2 import for comparison: " + system_error_text(errno));
  // If this open fails, the destructor of fa still closes the first file.
  Fd fb{::open(entry.c_str(), O_RDONLY | O_CLOEXEC)};
  if (fb.fd < 0) return fail("Failed to open existing KF2 cache entry for comparison: " + system_error_text(errno));
  std::vector<std::uint8_t> left(kStageCompareChunk), right(kStageCompareChunk);
  for (;;) {
    const ssize_t n = ::read(fa.fd, left.data(), left.size());
    if (n < 0) return fail("Failed to compare staged KF2 import: " + system_error_text(errno));
    const ssize_t m = ::read(fb.fd, right.data(), right.size());
    if (m < 0) return fail("Failed to compare existing KF2 cache entry: " + system_error_text(errno));
    // The counts are compared first, so memcmp looks only at bytes that both reads delivered.
    if (n != m || std::memcmp(left.data(), right.data(), static_cast<std::size_t>(n)) != 0) return false;
    // Both files ended together. Two equal 5-byte files take two rounds: 5 and 5 bytes that match,
    // then 0 and 0.
    if (n == 0) return true;
  }
}

Result<Kf2ImportCommitResult> commit_kf2_v4_import_stage_files(Kf2ImportStageState& state, const fs::path& cache_dir,
                                                               std::string_view stage_id, std::string_view entry_name) {
  auto id = validate_cache_write_id(stage_id);
  if (!id) return id.failure();
  auto name = require_kf2_file_name(entry_name);
  if (!name) return name.failure();

  // Taking the stage out of the table makes this call its sole owner: a second commit of the same
  // id fails and an abort returns false. Failures that go through put_back make the id usable
  // again; the other returns below end the stage.
  Kf2StagedImport stage;
  {
    auto held = state.stages.lock();
    if (!held) return fail(std::string(kStageLockPoisoned));
    auto found = (*held)->find(*id);
    if (found == (*held)->end()) return fail("KF2 import stage is missing or already finalized.");
    stage = std::move(found->second);
    (*held)->erase(found);
  }
  auto staged_path = kf2_cache_write_path(cache_dir, *id);
  if (!staged_path) return staged_path.failure();
  // The path is rebuilt from cache_dir and must equal the recorded one, so a stage can only be
  // committed into the folder it was staged in.
  if (*staged_path != stage.stagedPath || !ensure_regular_cache_file(*staged_path)) {
    return fail("KF2 import stage path is invalid or missing.");
  }
  auto entry_path = kf2_cache_entry_path(cache_dir, *name);
  if (!entry_path) return entry_path.failure();

  // Covers the look at the destination, the rename and the manifest update, so other holders of
  // the lock see them as one change.
  auto cache_held = lock_kf2_cache(cache_dir);
  struct stat info{};
  if (::lstat(entry_path->c_str(), &info) != 0) {
    if (errno != ENOENT) return fail("KF2 cache destination is unavailable.");
    int error_number = 0;
    // The destination was missing a moment ago, but a process that does not take the lock could
    // have created it since; this rename then fails instead of replacing it.
    if (!rename_no_replace(*staged_path, *entry_path, error_number)) {
      return fail(put_back(state, *id, std::move(stage),
                           "Failed to promote staged KF2 import: " + system_error_text(error_number)));
    }
    (void)sync_directory(cache_dir);
    auto stat = stat_kf2_cache_file(*entry_path);
    // A failed stat and a failed manifest update are treated alike: both undo the rename.
    Status finalised = stat ? refresh_manifest(cache_dir, *stat, stage.metadata) : Status(stat.failure());
    if (!finalised) {
      // The file must be back under its staged name before the stage returns to the table, since a
      // retry looks for it there. If this rename fails, the stage is not put back, because its
      // path no longer leads to a file.
      if (::rename(entry_path->c_str(), staged_path->c_str()) != 0) {
        return fail("Failed to finalize staged KF2 import: " + finalised.error() +
                    "; rollback also failed: " + system_error_text(errno));
      }
      (void)sync_directory(cache_dir);
      return fail(put_back(state, *id, std::move(stage), "Failed to finalize staged KF2 import: " + finalised.error()));
    }
    return Kf2ImportCommitResult{stat->name, stat->size, stat->last_modified, false};
  }

  // The destination exists. Equal bytes make the commit succeed with the existing file; different
  // bytes are refused, and the stage is kept so that the caller can commit it under another name
  // or abort it.
  auto existing = ensure_regular_cache_file(*entry_path);
  if (!existing) return existing.failure();
  auto same = same_cache_file_bytes(*staged_path, *entry_path);
  if (!same) return same.failure();
  if (!*same) {
    return fail(put_back(state, *id, std::move(stage),
                         "KF2 cache entry already exists with different bytes: " + std::string(entry_name)));
  }
  auto stat = stat_kf2_cache_file(*entry_path);
  if (!stat) return stat.failure();
  // Comes before the staged file is deleted, so that a stage put back after a failure still has
  // its file.
  if (auto refreshed = refresh_manifest(cache_dir, *stat, stage.metadata); !refreshed) {
    return fail(
        put_back(state, *id, std::move(stage), "Failed to refresh existing KF2 cache manifest: " + refreshed.error()));
  }
  if (::unlink(staged_path->c_str()) != 0) {
    return fail(put_back(state, *id, std::move(stage),
                         "Failed to release duplicate KF2 import stage: " + system_error_text(errno)));
  }
  (void)sync_directory(cache_dir);
  // The final true is reusedExisting: the entry was already there and its bytes were not
  // rewritten.
  return Kf2ImportCommitResult{stat->name, stat->size, stat->last_modified, true};
}

Result<bool> abort_kf2_v4_import_stage_files(Kf2ImportStageState& state, std::string_view stage_id) {
  auto id = validate_cache_write_id(stage_id);
  if (!id) return id.failure();
  Kf2StagedImport stage;
  {
    auto held = state.stages.lock();
    if (!held) return fail(std::string(kStageLockPoisoned));
    auto found = (*held)->find(*id);
    // An unknown id is not an error, so a repeated abort, or one after a finished commit, returns
    // false.
    if (found == (*held)->end()) return false;
    stage = std::move(found->second);
    (*held)->erase(found);
  }
  struct stat info{};
  // A staged file that is already gone leaves nothing to delete, and the abort still returns true.
  if (::stat(stage.stagedPath.c_str(), &info) == 0) {
    // No cache folder is passed in; it is the parent of the staged path. The local stage lives
    // until the return, so its hold on the file lasts beyond the unlink.
    auto cache_held = lock_kf2_cache(stage.stagedPath.parent_path());
    if (::unlink(stage.stagedPath.c_str()) != 0) {
      return fail("Failed to remove staged KF2 import: " + system_error_text(errno));
    }
    (void)sync_directory(stage.stagedPath.parent_path());
  }
  return true;
}

}  // namespace bw::app
