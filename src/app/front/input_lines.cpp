#include "app/front/input_lines.h"

#include <fcntl.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "brightwake/foundation/large_buffers.h"

namespace bw::app {
namespace {

constexpr std::size_t kFirstCapacity = std::size_t{64} << 10;
// Kept between lines; a longer line's buffer shrinks back to this once it is released.
constexpr std::size_t kKeptCapacity = std::size_t{1} << 20;

#if defined(__linux__)
// The buffer is a mapping of its own: it grows by moving its pages, never by copying them, and takes
// the huge-page hint whole (a hint on part of a heap block splits its mapping, and the C library
// then grows it by copying), so a long line faults in a page per 2 MiB rather than per 4 KiB.
char* resized(char* data, std::size_t capacity, std::size_t wanted) {
  void* moved = data == nullptr ? ::mmap(nullptr, wanted, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                : ::mremap(data, capacity, wanted, MREMAP_MAYMOVE);
  if (moved == MAP_FAILED) return nullptr;
  if (wanted >= kLargeBufferBytes) ::madvise(moved, wanted, MADV_HUGEPAGE);
  return static_cast<char*>(moved);
}
void release_buffer(char* data, std::size_t capacity) {
  if (data != nullptr) ::munmap(data, capacity);
}
#else
char* resized(char* data, std::size_t, std::size_t wanted) { return static_cast<char*>(std::realloc(data, wanted)); }
void release_buffer(char* data, std::size_t) { std::free(data); }
#endif

}  // namespace

InputLines::InputLines(int fd) : fd_(fd) {
#if defined(F_SETPIPE_SZ)
  // From a pipe, a long line then comes a megabyte a read rather than 64 KiB; elsewhere a no-op.
  ::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(kKeptCapacity));
#endif
}

InputLines::~InputLines() { release_buffer(data_, capacity_); }

std::optional<std::span<char>> InputLines::next() {
  while (true) {
    const void* found = scanned_ < end_ ? std::memchr(data_ + scanned_, '\n', end_ - scanned_) : nullptr;
    if (found != nullptr) {
      const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(found) - data_);
      const std::span<char> line(data_ + begin_, watched_length(at, true));
      begin_ = scanned_ = at + 1;
      last_length_ = line.size();
      return line;
    }
    scanned_ = end_;
    if (watch_ != nullptr && !watching_ && end_ - begin_ >= kWatchedLength) {
      watch_->begin();
      watching_ = true;
    }
    // What the watch drops is never moved again nor held.
    if (watching_) end_ = scanned_ = begin_ + watched_length(end_, false);
    if (ended_ || !fill()) {
      if (begin_ == end_) return std::nullopt;
      const std::span<char> line(data_ + begin_, watched_length(end_, true));
      begin_ = scanned_ = end_;
      last_length_ = line.size();
      return line;
    }
  }
}

std::size_t InputLines::watched_length(std::size_t end, bool whole) {
  if (!watching_) return end - begin_;
  watching_ = !whole;
  return watch_->read(data_ + begin_, end - begin_, whole);
}

// Reads what the descriptor has (never waiting for more than one read, as the other side may wait
// for the answer to the line it sent) after the unfinished line, moved to the front first.
bool InputLines::fill() {
  if (begin_ > 0) {
    std::memmove(data_, data_ + begin_, end_ - begin_);
    end_ -= begin_;
    scanned_ -= begin_;
    begin_ = 0;
  }
  if (end_ == capacity_) {
    const std::size_t grown = capacity_ == 0 ? kFirstCapacity : capacity_ * 2;
    char* moved = resized(data_, capacity_, grown);
    if (moved == nullptr) {
      ended_ = true;
      return false;
    }
    data_ = moved;
    capacity_ = grown;
  }
  while (true) {
    const ssize_t n = ::read(fd_, data_ + end_, capacity_ - end_);
    if (n > 0) {
      end_ += static_cast<std::size_t>(n);
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    ended_ = true;
    return false;
  }
}

void InputLines::release() {
  if (capacity_ <= kKeptCapacity || end_ - begin_ > kKeptCapacity) return;
  std::memmove(data_, data_ + begin_, end_ - begin_);
  end_ -= begin_;
  scanned_ -= begin_;
  begin_ = 0;
  if (char* shrunk = resized(data_, capacity_, kKeptCapacity); shrunk != nullptr) {
    data_ = shrunk;
    capacity_ = kKeptCapacity;
  }
}

std::shared_ptr<const void> InputLines::take_long_line() {
  if (last_length_ < kLargeBufferBytes) return nullptr;
  // What was read after the line moves to a buffer of its own (a rare few bytes: the other side
  // waits for this line's answer).
  const std::size_t rest = end_ - begin_;
  std::size_t room = kFirstCapacity;
  while (room < rest) room *= 2;
  char* fresh = resized(nullptr, 0, room);
  if (fresh == nullptr) return nullptr;
  if (rest != 0) std::memcpy(fresh, data_ + begin_, rest);
  char* const taken = std::exchange(data_, fresh);
  const std::size_t taken_capacity = std::exchange(capacity_, room);
  scanned_ -= begin_;
  end_ = rest;
  begin_ = 0;
  return std::shared_ptr<const void>(taken, [taken_capacity](const void* pages) {
    release_buffer(static_cast<char*>(const_cast<void*>(pages)), taken_capacity);
  });
}

}  // namespace bw::app
