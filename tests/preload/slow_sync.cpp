// Preloaded (LD_PRELOAD) into an executable a test runs: the flush of a file whose name ends with
// BW_SLOW_SYNC_SUFFIX notes "start" in the file BW_SLOW_SYNC_LOG, takes BW_SLOW_SYNC_MS longer, and
// notes "end" once done, so a test can hold a durable write under way and see whether it ended.
// Every other flush, and every flush without those variables, is the system's own.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

bool named_with_suffix(int fd, const char* suffix) {
  char name[4096];
  const ssize_t length = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), name, sizeof name);
  const std::size_t wanted = std::strlen(suffix);
  return length > 0 && static_cast<std::size_t>(length) >= wanted &&
         std::memcmp(name + length - static_cast<ssize_t>(wanted), suffix, wanted) == 0;
}

void note(const char* log, const char* word) {
  const int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  (void)::write(fd, word, std::strlen(word));
  ::close(fd);
}

}  // namespace

extern "C" int fsync(int fd) {
  const char* log = std::getenv("BW_SLOW_SYNC_LOG");
  const char* suffix = std::getenv("BW_SLOW_SYNC_SUFFIX");
  const char* ms = std::getenv("BW_SLOW_SYNC_MS");
  const bool slow = log != nullptr && suffix != nullptr && ms != nullptr && named_with_suffix(fd, suffix);
  if (slow) {
    note(log, "start\n");
    const long wait = std::atol(ms);
    timespec left{wait / 1000, (wait % 1000) * 1'000'000};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  }
  const int result = static_cast<int>(::syscall(SYS_fsync, fd));
  if (slow) note(log, "end\n");
  return result;
}
