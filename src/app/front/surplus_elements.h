// A long batch line read as it arrives: where a list of its command's arguments runs past the
// bound its record reads it with, the command is sure to refuse the list by its length, so the
// elements past the bound are checked as they come and held as a `0` each, not whole. The line then
// reads, and is refused, exactly as it would whole: what comes before a list and after it stays as
// it was sent, and a dropped element that would be refused stays, with everything after it.
//
// A line that names its command after its arguments is read under every command that reads its
// arguments by their shapes; what it drops is held compressed until the command is named, and the
// line is given back whole where that command could read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/front/input_lines.h"
#include "app/shell/command_table.h"
#include "brightwake/json/record_fields.h"
#include "brightwake/json/value_extent.h"

namespace bw::app {

// The arguments a command reads by their shapes (none: nothing of its line is watched).
using ArgumentShapesOf = std::function<std::span<const ArgumentShape>(std::string_view command)>;

class SurplusElements final : public LineWatch {
 public:
  // `commands`: every command with argument shapes, the ones a line may name after its arguments.
  SurplusElements(ArgumentShapesOf shapes_of, std::vector<std::string> commands);

  void begin() override;
  std::size_t read(char* line, std::size_t length, bool whole) override;

  // The line handled: nothing is told of it any more.
  void clear();
  // Whether elements were dropped from the last line read (and it was not given back whole).
  bool dropped() const { return !runs_.empty(); }
  // A place in the line as kept, as the place it had in the line sent.
  std::size_t place_sent(std::size_t kept) const;
  // Whether a dropped element named a key twice in one of its objects.
  bool dropped_repeat_a_key() const { return repeated_; }
  // The last line whole, where it named a command after its arguments that could read what was
  // dropped: it stands for the line read, which holds only what was kept (and may be written as
  // that may, by a reader unescaping its strings in place).
  std::string* whole_line() { return whole_line_ ? &*whole_line_ : nullptr; }

 private:
  enum class Step : unsigned char { open, member, key, colon, value, element, after_member, after_element, scan, done };
  // The line's own object, the command's arguments, a record read from them, a bounded list.
  enum class Level : unsigned char { line, arguments, record, list };
  struct Frame {
    Level level;
    // A record level: the records the member is read as, one a command (or, the command unknown yet,
    // several). A list: the most elements any of them reads it with.
    std::vector<const json::RecordSpec*> records;
    std::size_t bound = 0;
    std::size_t count = 0;  // members or elements seen so far
    std::string key;        // the member it is the value of
  };
  // Where elements were dropped, in the line kept: past `kept_end`, places moved `removed` bytes.
  struct Run {
    std::size_t kept_end;
    std::size_t removed;
  };
  struct Drop {
    std::size_t begin;
    std::size_t end;
  };
  // A list elements were dropped from: the members down to it from the arguments, and its bound.
  struct DroppedList {
    std::vector<std::string> path;
    std::size_t bound;
  };
  // Dropped elements held compressed: the text sent in place of the `0`s from kept_begin to kept_end.
  struct Held {
    std::size_t kept_begin;
    std::size_t kept_end;
    std::size_t offset;  // in held_
    std::size_t size;
    std::size_t raw_size;
  };

  // Walks [pos_, length) as far as it can.
  void walk(char* line, std::size_t length, bool whole);
  // At a member's value, whose first byte is `c`.
  void begin_value(char c);
  // At a scanned value's end.
  void end_value(const char* line, std::size_t end);
  // Closes the innermost object or list (its bracket taken).
  void close(char* line);
  // Whether `shape` is watched: a record with a bounded list somewhere down its fields, or one.
  bool watched(const json::TypeShape* shape);
  // The dropped elements found since the last call, checked and held as `0`s up to the first one
  // that fails its check (from which on nothing more is dropped).
  void drop_elements(char* line);
  // Whether the command the line named reads none of what was dropped but to refuse its list.
  bool named_command_refuses_what_was_dropped() const;
  // The line as sent, from the line kept and the text held for what was dropped.
  void give_back_whole(const char* line, std::size_t length);
  // Ends the watch for the rest of the line: it is kept as it comes.
  void stop();

  ArgumentShapesOf shapes_of_;
  std::vector<std::string> commands_;
  // What the arguments are read as: the named command's shapes, or every command's.
  std::vector<std::span<const ArgumentShape>> candidates_;
  Step step_ = Step::done;
  std::vector<Frame> frames_;
  std::size_t pos_ = 0;    // the next byte to walk
  std::size_t kept_ = 0;   // the line kept so far ends here...
  std::size_t base_ = 0;   // ...and goes on with the bytes from here on
  std::size_t token_ = 0;  // where the value or key being scanned began
  json::ValueExtent extent_;
  std::string key_;
  bool key_plain_ = false;
  std::string command_;
  bool commands_named_twice_ = false;
  bool arguments_first_ = false;
  bool dropping_ = false;  // the value being scanned is a dropped element
  bool capture_command_ = false;
  std::vector<Drop> drops_;
  std::size_t drops_levels_ = 0;
  std::size_t drops_list_ = 0;
  DroppedList drops_path_;
  std::vector<DroppedList> dropped_lists_;
  std::vector<Run> runs_;
  std::size_t removed_ = 0;
  std::size_t run_list_ = 0;  // which list the last run dropped from (1, 2, ... in the line)
  std::size_t lists_ = 0;
  bool repeated_ = false;
  std::vector<Held> held_parts_;
  std::vector<std::uint8_t> held_;
  std::vector<std::uint8_t> compress_room_;
  std::optional<std::string> whole_line_;
  std::vector<std::pair<const json::RecordSpec*, bool>> watched_records_;
};

}  // namespace bw::app
