// Durable file writes with POSIX calls: O_EXCL creation, fsync of the file, rename, fsync of the folder.
#include "app/fs/atomic_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace bw::app {

namespace {

Failure<AtomicWriteError> step_failure(AtomicWriteStep step, int error_number) {
  return fail(AtomicWriteError{step, system_error_text(error_number)});
}

std::atomic<FileSyncCall> file_sync_call{&::fsync};
std::atomic<FileRenameCall> file_rename_call{&::rename};

// Held shared by each write from its first step to its last, and for good by the end of the process.
std::shared_timed_mutex& durable_writes() {
  static std::shared_timed_mutex gate;
  return gate;
}

}  // namespace

std::string system_error_text(int error_number) { return std::strerror(error_number); }

FileSyncCall swap_file_sync_call(FileSyncCall call) { return file_sync_call.exchange(call); }

FileRenameCall swap_file_rename_call(FileRenameCall call) { return file_rename_call.exchange(call); }

int write_all(int fd, ByteSpan bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

namespace {

// Creates, writes and flushes a new file; gives its descriptor still open when `hold` is set (under
// a shared lock taken before the first byte is written), or -1 once it is closed.
Result<int, AtomicWriteError> write_new_file(const std::filesystem::path& file, ByteSpan bytes, bool hold) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return step_failure(AtomicWriteStep::create, errno);
  auto abandon = [&](AtomicWriteStep step, int error_number) -> Result<int, AtomicWriteError> {
    ::close(fd);
    ::unlink(file.c_str());
    return step_failure(step, error_number);
  };
  if (hold) {
    while (::flock(fd, LOCK_SH) != 0) {
      if (errno != EINTR) return abandon(AtomicWriteStep::create, errno);
    }
    // A sweep of another process may have removed the name between its creation and the lock.
    struct stat info{};
    if (::fstat(fd, &info) != 0) return abandon(AtomicWriteStep::create, errno);
    if (info.st_nlink == 0) {
      ::close(fd);
      return step_failure(AtomicWriteStep::create, ENOENT);
    }
  }
  if (const int error_number = write_all(fd, bytes); error_number != 0) {
    return abandon(AtomicWriteStep::write, error_number);
  }
  if (file_sync_call.load()(fd) != 0) return abandon(AtomicWriteStep::sync, errno);
  if (hold) return fd;
  if (::close(fd) != 0) {
    const int error_number = errno;
    ::unlink(file.c_str());
    return step_failure(AtomicWriteStep::sync, error_number);
  }
  return -1;
}

}  // namespace

AtomicWriteStatus write_new_file_synced(const std::filesystem::path& file, ByteSpan bytes) {
  std::shared_lock under_way(durable_writes());
  auto written = write_new_file(file, bytes, false);
  if (!written) return written.failure();
  return {};
}

HeldFile::HeldFile(HeldFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

HeldFile::~HeldFile() {
  if (fd_ >= 0) ::close(fd_);  // releases the lock
}

Result<HeldFile, AtomicWriteError> write_new_held_file_synced(const std::filesystem::path& file, ByteSpan bytes) {
  std::shared_lock under_way(durable_writes());
  auto written = write_new_file(file, bytes, true);
  if (!written) return written.failure();
  return HeldFile(*written);
}

int remove_file_unless_held(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return errno == ELOOP ? (::unlink(file.c_str()) == 0 ? 0 : errno) : errno;
  int result = 0;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    result = errno;
  } else if (::unlink(file.c_str()) != 0) {
    result = errno;
  }
  ::close(fd);
  return result;
}

namespace {

// Writes `bytes` over `target` in place and flushes them; gives 0 or the failing call's errno.
int copy_over(const std::filesystem::path& target, ByteSpan bytes) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return errno;
  if (const int error_number = write_all(fd, bytes); error_number != 0) {
    ::close(fd);
    return error_number;
  }
  if (file_sync_call.load()(fd) != 0) {
    const int error_number = errno;
    ::close(fd);
    return error_number;
  }
  return ::close(fd) == 0 ? 0 : errno;
}

AtomicWriteStatus replace_file(const std::filesystem::path& target, const std::filesystem::path& temp, ByteSpan bytes,
                               bool reuse_leftover_temp, bool copy_when_rename_fails) {
  std::shared_lock under_way(durable_writes());
  if (reuse_leftover_temp) {
    struct stat info{};
    if (::lstat(temp.c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(temp.c_str());
  }
  auto written = write_new_file(temp, bytes, false);
  if (!written) return written.failure();
  if (file_rename_call.load()(temp.c_str(), target.c_str()) != 0) {
    const int rename_error = errno;
    if (!copy_when_rename_fails) {
      ::unlink(temp.c_str());
      return step_failure(AtomicWriteStep::replace, rename_error);
    }
    if (const int copy_error = copy_over(target, bytes); copy_error != 0) {
      ::unlink(temp.c_str());
      return step_failure(AtomicWriteStep::replace, copy_error);
    }
    if (::unlink(temp.c_str()) != 0) return step_failure(AtomicWriteStep::replace, errno);
  }
  // The new bytes are in place; a failed folder flush only weakens durability across a power loss.
  (void)sync_directory(target.parent_path());
  return {};
}

}  // namespace

AtomicWriteStatus replace_file_atomically(const std::filesystem::path& target, const std::filesystem::path& temp,
                                          ByteSpan bytes, bool reuse_leftover_temp) {
  return replace_file(target, temp, bytes, reuse_leftover_temp, false);
}

AtomicWriteStatus replace_file_or_copy(const std::filesystem::path& target, const std::filesystem::path& temp,
                                       ByteSpan bytes, bool reuse_leftover_temp) {
  return replace_file(target, temp, bytes, reuse_leftover_temp, true);
}

bool close_durable_writes(std::chrono::milliseconds wait) {
  // Never given back: nothing is written from here to the end of the process.
  return durable_writes().try_lock_for(wait);
}

Status sync_directory(const std::filesystem::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(system_error_text(errno));
  const int rc = ::fsync(fd);
  const int error_number = errno;
  ::close(fd);
  if (rc != 0) return fail(system_error_text(error_number));
  return {};
}

}  // namespace bw::app
