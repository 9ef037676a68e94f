// The batch's line reader on a pipe and on a regular file: lines however the writes cut them, lines
// of megabytes, a last line without its line feed, and what follows a long line once its memory is
// given back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../../brightwake-foundation/tests/huge_page_probe.h"
#include "app/front/input_lines.h"

namespace bw::app {
namespace {

// The lines read from a pipe that `pieces` bytes at a time are written to (long ones by `watch`).
std::vector<std::string> lines_through_a_pipe(const std::string& input, std::size_t pieces, LineWatch* watch = nullptr) {
  int ends[2];
  if (::pipe(ends) != 0) return {};
  std::thread writer([&] {
    for (std::size_t at = 0; at < input.size(); at += pieces) {
      const std::size_t n = std::min(pieces, input.size() - at);
      if (::write(ends[1], input.data() + at, n) != static_cast<ssize_t>(n)) break;
    }
    ::close(ends[1]);
  });
  std::vector<std::string> read;
  {
    InputLines reader(ends[0]);
    reader.watch_long_lines(watch);
    while (const auto line = reader.next()) {
      read.emplace_back(line->data(), line->size());
      reader.release();
    }
  }
  writer.join();
  ::close(ends[0]);
  return read;
}

// The lines read from a regular file holding `input` (unnamed, gone when closed).
std::vector<std::string> lines_of_a_file(const std::string& input) {
  std::FILE* file = std::tmpfile();
  if (file == nullptr || std::fwrite(input.data(), 1, input.size(), file) != input.size() || std::fflush(file) != 0 ||
      ::lseek(::fileno(file), 0, SEEK_SET) != 0) {
    ADD_FAILURE() << "cannot write the file";
    if (file != nullptr) std::fclose(file);
    return {};
  }
  std::vector<std::string> read;
  {
    InputLines reader(::fileno(file));
    while (const auto line = reader.next()) {
      read.emplace_back(line->data(), line->size());
      reader.release();
    }
  }
  std::fclose(file);
  return read;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string input;
  for (const std::string& line : lines) input += line + "\n";
  input.pop_back();
  return input;
}

TEST(InputLines, reads_the_lines_of_a_pipe_however_the_writes_cut_them) {
  std::string long_line(std::size_t{5} << 20, 'x');
  for (std::size_t i = 0; i < long_line.size(); i += 4099) long_line[i] = static_cast<char>('a' + i % 26);
  const std::vector<std::string> short_lines = {"first", "", "  ", "after the blank ones", "last, unended"};
  const std::vector<std::string> long_lines = {"first", long_line, "after the long one", long_line, "last, unended"};
  // Pieces ending inside a line and just after a line feed; a long line in many reads or few.
  const struct {
    const std::vector<std::string>& lines;
    std::size_t pieces;
  } cases[] = {{short_lines, 1}, {short_lines, 7}, {long_lines, 65536}, {long_lines, std::size_t{3} << 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pieces);
    const std::vector<std::string> read = lines_through_a_pipe(joined(c.lines), c.pieces);
    ASSERT_EQ(read.size(), c.lines.size());
    for (std::size_t i = 0; i < c.lines.size(); ++i) EXPECT_TRUE(read[i] == c.lines[i]) << "line " << i;
  }
  // A line feed at the very end ends the last line: no empty line follows.
  EXPECT_EQ(lines_through_a_pipe("one\ntwo\n", 3), (std::vector<std::string>{"one", "two"}));
}

// Keeps a line's bytes but its x's, as they come; counts the lines it watched begin and end.
class WatchDroppingX final : public LineWatch {
 public:
  void begin() override {
    ++begun;
    seen_ = 0;
  }
  std::size_t read(char* line, std::size_t length, bool whole) override {
    EXPECT_GE(length, seen_);
    std::size_t kept = seen_;
    for (std::size_t at = seen_; at < length; ++at) {
      if (line[at] != 'x') line[kept++] = line[at];
    }
    seen_ = kept;
    if (whole) ++ended;
    return kept;
  }
  int begun = 0;
  int ended = 0;

 private:
  std::size_t seen_ = 0;
};

// A long line is watched from its start as it comes, and handed out as the watch keeps it; the
// lines around it, short ones, are not watched and come whole.
TEST(InputLines, hands_out_each_long_line_as_its_watch_keeps_it) {
  std::string long_line(std::size_t{5} << 20, 'x');
  for (std::size_t i = 0; i < long_line.size(); i += 4099) long_line[i] = static_cast<char>('a' + i % 26);
  std::string long_kept;
  for (char c : long_line) {
    if (c != 'x') long_kept += c;
  }
  const std::vector<std::string> lines = {"x first", long_line, "after x", long_line};
  for (std::size_t pieces : {std::size_t{65536}, (std::size_t{3} << 20) + 1}) {
    SCOPED_TRACE(pieces);
    WatchDroppingX watch;
    const std::vector<std::string> read = lines_through_a_pipe(joined(lines), pieces, &watch);
    EXPECT_EQ(read, (std::vector<std::string>{"x first", long_kept, "after x", long_kept}));
    EXPECT_EQ(watch.begun, 2);
    EXPECT_EQ(watch.ended, 2);
  }
}

// A file is read as far as the buffer holds, not a pipe's worth at a time: a long line's buffer then
// also holds much of the next one when it is given back. Lines about the kept megabyte and past it,
// each spelled apart, side by side and between short ones.
TEST(InputLines, reads_the_long_lines_of_a_regular_file_as_through_a_pipe) {
  const auto spelled = [](std::size_t length, char letter) {
    std::string line(length, letter);
    for (std::size_t i = 0; i < length; i += 4093) line[i] = static_cast<char>('0' + i % 10);
    return line;
  };
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  const std::vector<std::string> lines = {spelled(kMiB + 1, 'a'), spelled(3 * kMiB + 5, 'b'), "short",
                                          spelled(kMiB - 1, 'c'),  spelled(2 * kMiB, 'd'),     spelled(kMiB, 'e'),
                                          "",                      spelled(5 * kMiB + 7, 'f'), spelled(kMiB + 3, 'g')};
  const std::string input = joined(lines);
  const std::vector<std::string> from_file = lines_of_a_file(input);
  ASSERT_EQ(from_file.size(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_TRUE(from_file[i] == lines[i]) << "line " << i;
  EXPECT_TRUE(from_file == lines_through_a_pipe(input, kMiB));
}

// A long line taken out of the reader keeps its bytes while the reader reads on (the lines read with
// it included) and after the reader is gone; a short line is not taken.
TEST(InputLines, a_long_line_taken_out_outlives_what_is_read_after_it) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  std::string long_line(6 * kMiB + 11, 'l');
  for (std::size_t i = 0; i < long_line.size(); i += 4091) long_line[i] = static_cast<char>('a' + i % 26);
  const std::vector<std::string> lines = {"short", long_line, "after it", "and after that", long_line, "last"};
  std::FILE* file = std::tmpfile();
  const std::string input = joined(lines);
  ASSERT_TRUE(file != nullptr && std::fwrite(input.data(), 1, input.size(), file) == input.size() &&
              std::fflush(file) == 0 && ::lseek(::fileno(file), 0, SEEK_SET) == 0);
  std::vector<std::pair<std::string_view, std::shared_ptr<const void>>> taken;
  std::vector<std::string> rest;
  {
    InputLines reader(::fileno(file));
    while (const auto line = reader.next()) {
      const std::string_view text(line->data(), line->size());
      if (std::shared_ptr<const void> pages = reader.take_long_line()) {
        taken.emplace_back(text, std::move(pages));
      } else {
        rest.emplace_back(text);
      }
      reader.release();
    }
  }
  std::fclose(file);
  ASSERT_EQ(taken.size(), 2u);
  for (const auto& [text, pages] : taken) EXPECT_TRUE(text == long_line);
  EXPECT_EQ(rest, (std::vector<std::string>{"short", "after it", "and after that", "last"}));
}

// A long line is read into memory touched once: one mapping, grown by moving its pages, in 2 MiB
// pages where the system gives them by request.
TEST(InputLines, reads_a_long_line_into_memory_asked_for_in_huge_pages) {
  std::FILE* file = std::tmpfile();
  const std::string line(std::size_t{12} << 20, 'x');
  ASSERT_TRUE(file != nullptr && std::fwrite(line.data(), 1, line.size(), file) == line.size() &&
              std::fflush(file) == 0 && ::lseek(::fileno(file), 0, SEEK_SET) == 0);
  InputLines reader(::fileno(file));
  const auto read = reader.next();
  ASSERT_TRUE(read && std::string_view(read->data(), read->size()) == line);
  const std::optional<bool> eligible = bw::test::huge_pages_eligible(read->data() + read->size() / 2);
  std::fclose(file);
  if (!eligible) GTEST_SKIP() << "the system gives huge pages to every mapping or none";
  EXPECT_TRUE(*eligible);
}

}  // namespace
}  // namespace bw::app
