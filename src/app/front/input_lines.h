// The lines of a descriptor, read in large pieces into one buffer. The buffer grows by moving its
// pages rather than copying them, so a line of hundreds of megabytes is read once and its pages
// touched once.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>

namespace bw::app {

// Reads a long line as it arrives, before the whole of it is there, and may drop bytes of it that
// its command is sure never to read: the line is then held shortened.
class LineWatch {
 public:
  virtual ~LineWatch() = default;
  // A line of InputLines::kWatchedLength bytes or more has begun: the calls up to the next `begin`
  // are about it.
  virtual void begin() = 0;
  // The line's bytes so far, `length` of them from `line` on (`whole`: all of it, its line feed
  // not included); those seen before stand where the last call left them. Answers how many of
  // them the line keeps, in place from `line` on.
  virtual std::size_t read(char* line, std::size_t length, bool whole) = 0;
};

class InputLines {
 public:
  // A line is watched once this much of it has come.
  static constexpr std::size_t kWatchedLength = std::size_t{4} << 20;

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

  // Where given, reads each long line as it comes (see LineWatch); it outlives the reader.
  void watch_long_lines(LineWatch* watch) { watch_ = watch; }

 private:
  bool fill();
  // The line from begin_ to `end` as the watch keeps it, where the line is watched.
  std::size_t watched_length(std::size_t end, bool whole);

  int fd_;
  char* data_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0;    // the first byte not yet handed out
  std::size_t end_ = 0;      // the end of what was read
  std::size_t scanned_ = 0;  // bytes from begin_ on up to here hold no '\n'
  bool ended_ = false;
  std::size_t last_length_ = 0;  // of the line `next` handed out last
  LineWatch* watch_ = nullptr;
  bool watching_ = false;  // the line from begin_ on
};

}  // namespace bw::app
