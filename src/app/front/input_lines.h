// The lines of a descriptor, read in large pieces into one buffer. The buffer grows by moving its
// pages rather than copying them, so a line of hundreds of megabytes is read once and its pages
// touched once.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>

namespace bw::app {

class InputLines {
 public:
  explicit InputLines(int fd);
  ~InputLines();
  InputLines(const InputLines&) = delete;
  InputLines& operator=(const InputLines&) = delete;

  // The next line without its '\n'; a last line without one is a line too. nullopt at the end of
  // the input (or when it cannot be read). The bytes hold until the next call or `release`, and
  // the caller may write them meanwhile (a reader unescaping a string where it lies).
  std::optional<std::span<char>> next();

  // The last line is no longer read: a long line's memory goes back before its command runs (or,
  // where the command reads it in place, once it has answered).
  void release();

  // The last line's pages, taken out of the reader where the line is long (kLargeBufferBytes or
  // more): its bytes then stay where they are until the last holder lets go, on any
  // thread, and the reader goes on in a buffer of its own with what was read after the line.
  // nullptr for a shorter line, which stays the reader's.
  std::shared_ptr<const void> take_long_line();

 private:
  bool fill();

  int fd_;
  char* data_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0;    // the first byte not yet handed out
  std::size_t end_ = 0;      // the end of what was read
  std::size_t scanned_ = 0;  // bytes from begin_ on up to here hold no '\n'
  bool ended_ = false;
  std::size_t last_length_ = 0;  // of the line `next` handed out last
};

}  // namespace bw::app
