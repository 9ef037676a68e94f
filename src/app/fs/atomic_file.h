// Durable file writes: a new file flushed to disk, and a file replaced whole through a temporary
// file beside it, so that a reader or a crash sees either the old or the new bytes, never a mix.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "brightwake/foundation/bytes.h"
#include "brightwake/foundation/result.h"

namespace bw::app {

// The step that failed, so that each caller can word its own message.
enum class AtomicWriteStep : std::uint8_t { create, write, sync, replace };

struct AtomicWriteError {
  AtomicWriteStep step = AtomicWriteStep::create;
  std::string reason;  // the operating system's description
};

using AtomicWriteStatus = Result<void, AtomicWriteError>;

// Creates `file` (failing when anything exists at that name), writes all bytes, flushes data and
// metadata to disk and closes it. A partly written file is removed again.
AtomicWriteStatus write_new_file_synced(const std::filesystem::path& file, ByteSpan bytes);

// An open file that carries a shared advisory lock (flock) until it is closed: it tells other
// processes that a live owner still needs the file, which a sweep of leftovers must then leave alone.
class HeldFile {
 public:
  HeldFile() = default;
  explicit HeldFile(int fd) : fd_(fd) {}
  HeldFile(HeldFile&& other) noexcept;
  HeldFile& operator=(HeldFile&& other) noexcept;
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  ~HeldFile();

 private:
  int fd_ = -1;
};

// write_new_file_synced that keeps the new file open and held (HeldFile) from its creation on. A
// name that another process removed before the lock was taken fails the creation.
Result<HeldFile, AtomicWriteError> write_new_held_file_synced(const std::filesystem::path& file, ByteSpan bytes);

// Removes a file unless a live owner holds it (HeldFile), testing and removing under an exclusive
// lock taken without waiting. Gives 0, EWOULDBLOCK when the file is held, or the failing call's errno.
int remove_file_unless_held(const std::filesystem::path& file);

// write_new_file_synced to `temp`, renames it over `target` and flushes the folder, so the rename
// itself survives a crash. `temp` must lie in the target's folder. A leftover `temp` is replaced when
// `reuse_leftover_temp` is set (callers that hold the folder's lock), refused otherwise. On any
// failure the temporary file is removed and the target is untouched.
AtomicWriteStatus replace_file_atomically(const std::filesystem::path& target, const std::filesystem::path& temp,
                                          ByteSpan bytes, bool reuse_leftover_temp = false);

// replace_file_atomically for an index that can be rebuilt from the files it describes: when the
// rename fails, the bytes are copied onto the target in place (flushed) and the temporary file is
// removed. A copy cut short leaves a strict prefix of the text, which never parses, so the index
// is only lost, never read wrong. Fails with step `replace` and the copy's or the removal's reason.
AtomicWriteStatus replace_file_or_copy(const std::filesystem::path& target, const std::filesystem::path& temp,
                                       ByteSpan bytes, bool reuse_leftover_temp = false);

// Lets the writes above that are under way finish, waiting at most `wait`, and keeps every later
// one waiting: the process is about to end, and must leave no file half-written or temporary file
// behind. False when a write was still under way at the end of the wait.
bool close_durable_writes(std::chrono::milliseconds wait);

// The call that flushes a new file's bytes to disk (fsync). A seam for tests, which swap in a failing
// call; gives the call it replaced.
using FileSyncCall = int (*)(int fd);
FileSyncCall swap_file_sync_call(FileSyncCall call);

// The call that moves a temporary file over its target (rename); the same kind of seam.
using FileRenameCall = int (*)(const char* from, const char* to);
FileRenameCall swap_file_rename_call(FileRenameCall call);

// Flushes a folder's entries (renames, creations, removals) to disk.
Status sync_directory(const std::filesystem::path& folder);

// Writes all of `bytes` to `fd` (a short write or a signal goes on where it stopped); gives 0 or the
// failing write's errno (EIO for a write that takes nothing).
int write_all(int fd, ByteSpan bytes);

// strerror text of an errno value.
std::string system_error_text(int error_number);

}  // namespace bw::app
