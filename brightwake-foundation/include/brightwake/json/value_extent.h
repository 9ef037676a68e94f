// Where one value ends in a text that arrives in pieces, found by its quotes and brackets alone: a
// front door watching a long request stream in learns where each value stops before the whole
// text is there, and has its grammar checked once the value is whole.
#pragma once

#include <cstddef>

namespace bw::json {

class ValueExtent {
 public:
  // The value's first byte (not white space) stands at `at`.
  void start(std::size_t at) {
    p_ = at;
    depth_ = 0;
    in_string_ = false;
    kind_ = Kind::unknown;
  }
  // Scans on through `text`'s bytes up to `size` (more of them than the last call had): the index
  // past the value's end, or 0 where the value may go on past `size`. A number or a literal that
  // reaches `size` ends there when the text is `whole`.
  std::size_t scan(const char* text, std::size_t size, bool whole);
  // The text from the value's start on moved `by` bytes towards its beginning.
  void moved_down(std::size_t by) { p_ -= by; }

 private:
  enum class Kind : unsigned char { unknown, container, string, scalar };
  std::size_t p_ = 0;  // the next byte to look at (one past `size` after an escape at its end)
  std::size_t depth_ = 0;
  bool in_string_ = false;
  Kind kind_ = Kind::unknown;
};

}  // namespace bw::json
