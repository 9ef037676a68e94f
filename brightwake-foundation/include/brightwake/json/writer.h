// JSON text writer: compact and indented forms, the exact number text of the contracts.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/foundation/executor.h"
#include "brightwake/json/value.h"

namespace bw::json {

// Compact text, members in the object's (key) order.
void write_compact(const Value& value, std::string& out);
std::string to_compact(const Value& value);
// Indented text (two spaces, "key": value), as the command surface's pretty form.
std::string to_pretty(const Value& value);

// Number text: shortest round-trip digits; plain notation with a fraction for decimal exponents
// -5..15, exponent form otherwise (1e+16, 1.5e-7); -0.0; NaN and infinities as null.
void write_f64(double value, std::string& out);
// 32-bit float: shortest digits of the float itself, plain for decimal exponents -6..12.
void write_f32(float value, std::string& out);
void write_u64(std::uint64_t value, std::string& out);
// The same texts into a buffer of at least kMaxNumberText bytes; returns the end.
inline constexpr std::size_t kMaxNumberText = 40;
char* format_f64(double value, char* dst);
char* format_f32(float value, char* dst);
void write_i64(std::int64_t value, std::string& out);
// Byte list elements into caller memory of at least 4 bytes per element: each value's decimal text
// and a comma (the last comma too); returns the end.
char* write_byte_list_elements(std::span<const std::uint8_t> bytes, char* dst);
// The exact length of the compact byte list text, brackets included.
std::size_t byte_list_text_length(std::span<const std::uint8_t> bytes);
// A quoted string with the contracts' escape set.
void write_string(std::string_view text, std::string& out);

// Where a long text goes piece by piece as it is written (a transport sending a reply), so the
// whole text is never held at once.
class TextSink {
 public:
  virtual ~TextSink() = default;
  virtual void write(std::string_view piece) = 0;
  // For a sink that escapes what it is given as the inside of a JSON string: where the escaped
  // pieces go. A writer formatting a long list in parts escapes each part's text where it formats
  // it and hands it there, so the escaping is spread over the parts too.
  virtual TextSink* escaped_into() { return nullptr; }
};

// The text's bytes with the contracts' escapes, unquoted, after what `out` holds: as write_string
// escapes them, and as an EscapingSink hands them on.
void append_escaped(std::string_view text, std::string& out);

// The same quoted string handed to `sink` a slice of `slice_bytes` of the text at a time: a long
// text sent as a JSON string is never held escaped whole beside itself.
void write_string(std::string_view text, TextSink& sink, std::size_t slice_bytes = std::size_t{1} << 20);

// Hands what is written to it on to `sink` escaped as the inside of a JSON string (the quotes are
// the caller's), as write_string escapes it: a text formed a piece at a time goes out as a JSON
// string without being held whole.
class EscapingSink : public TextSink {
 public:
  explicit EscapingSink(TextSink& sink) : sink_(sink) {}
  void write(std::string_view piece) override;
  TextSink* escaped_into() override { return &sink_; }

 private:
  TextSink& sink_;
  std::string escaped_;
};

// Token-level writer shared by the Value writer and the record writers. Compact: no whitespace.
// Pretty: two spaces per level, one member or element per line, ": " after keys, empty [] and {}.
class TextWriter {
 public:
  explicit TextWriter(std::string& out, bool pretty = false, int level = 0)
      : out_(out), pretty_(pretty), level_(level) {}
  // Compact text gathered in `out` and handed to `sink` a piece at a time; `finish` hands over the rest.
  // A long byte list's formatting runs in parts on `executor` beside the sink's writes.
  TextWriter(std::string& out, TextSink& sink, Executor& executor = sequential_executor())
      : out_(out), pretty_(false), level_(0), sink_(&sink), executor_(&executor) {}

  // Text gathered beyond this is handed to the sink at the next record member or column chunk; small,
  // so that the piece in hand adds little to a large reply's memory.
  static constexpr std::size_t kPieceBytes = std::size_t{256} << 10;
  // Elements of a long byte list formatted per chunk on its way to a sink (up to 4 bytes each).
  static constexpr std::size_t kByteSlice = std::size_t{64} << 10;
  void pass_on() {
    if (sink_ != nullptr && out_.size() >= kPieceBytes) hand_over();
  }
  void finish() {
    if (sink_ != nullptr) hand_over();
  }

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  // Before each member: separator, indentation, key and colon.
  void key(std::string_view k) {
    separate();
    write_string(k, out_);
    if (pretty_) out_ += ": ";
    else out_ += ':';
  }
  // Before each array element.
  void element() { separate(); }

  void null() { out_ += "null"; has_value_ = true; }
  void boolean(bool b) { out_ += b ? "true" : "false"; has_value_ = true; }
  void f64(double d) { write_f64(d, out_); has_value_ = true; }
  void f32(float f) { write_f32(f, out_); has_value_ = true; }
  void u64(std::uint64_t u) { write_u64(u, out_); has_value_ = true; }
  void i64(std::int64_t i) { write_i64(i, out_); has_value_ = true; }
  // A string longer than a piece goes to the sink a piece of it at a time.
  void string(std::string_view s) {
    if (sink_ != nullptr && s.size() >= kPieceBytes) {
      hand_over();
      write_string(s, *sink_, kPieceBytes);
    } else {
      write_string(s, out_);
    }
    has_value_ = true;
  }
  void value(const Value& v);
  // A value already written as compact text (see CompactText); copied as it is, indented when pretty.
  void compact_text(std::string_view text);
  // The same, given also that text's escapes as the inside of a JSON string: on its way to a sink that
  // escapes what it is given, a long text goes as those escapes straight where the sink writes them.
  void compact_text(std::string_view text, std::string_view escaped);
  // A numeric column as an array, straight from its typed buffer (double, float and the integer
  // widths of the contracts).
  template <class T>
  void numbers(std::span<const T> values);

  // A list of strings: each text is scanned for bytes to escape and, holding none (keys, ids, names),
  // copied whole with its quotes and comma in one append. A long list on its way to a sink goes as
  // `elements` sends it.
  void strings(std::span<const std::string> texts);

  // The `count` elements of a list, `write(i, writer)` writing each. On its way to a sink a long list
  // is formatted in rounds of parts on the executor, each part's elements into a text of its own,
  // handed over in order: the text is the same, and a round is all it holds beyond a piece.
  template <class WriteElement>
  void elements(std::size_t count, const WriteElement& write);

  std::string& out() { return out_; }
  bool pretty() const { return pretty_; }

 private:
  void open(char c) {
    out_ += c;
    ++level_;
    first_ = true;
    has_value_ = false;
  }
  void close(char c) {
    --level_;
    if (pretty_ && has_value_) newline();
    out_ += c;
    has_value_ = true;
    first_ = false;
  }
  void separate() {
    if (!first_) out_ += ',';
    first_ = false;
    if (pretty_) newline();
  }
  void newline() {
    out_ += '\n';
    out_.append(static_cast<std::size_t>(level_) * 2, ' ');
  }
  void hand_over() {
    sink_->write(out_);
    handed_ += out_.size();
    out_.clear();
  }
  // Bytes of text this writer has gathered, handed over or not (long strings sent in slices aside).
  std::size_t written() const { return handed_ + out_.size(); }
  // Elements of a list formatted per part, when a list goes to a sink in parts.
  static constexpr std::size_t kPartElements = 4096;
  // Whether a list can go to a sink in parts at all, and whether one of `count` elements does by its
  // count alone.
  bool can_format_in_parts() const { return sink_ != nullptr && !pretty_ && executor_->width() >= 2; }
  bool formats_in_parts(std::size_t count) const { return can_format_in_parts() && count >= 4 * kPartElements; }

  std::string& out_;
  bool pretty_;
  int level_;
  bool first_ = true;
  bool has_value_ = false;
  TextSink* sink_ = nullptr;
  Executor* executor_ = &sequential_executor();
  std::size_t handed_ = 0;
};

template <class WriteElement>
void TextWriter::elements(std::size_t count, const WriteElement& write) {
  // A part stops formatting past this; the rest of its elements go out one by one, as they would
  // without parts. A part is given elements for about half of it.
  constexpr std::size_t kPartBytes = 4 * kPieceBytes;
  const auto part_elements = [](std::size_t element_bytes) {
    return std::clamp<std::size_t>(kPartBytes / (2 * element_bytes), 1, kPartElements);
  };
  const std::size_t width = executor_->width();
  // The first elements are written one by one: their text tells how many a part is given, and
  // whether a list too short to go in parts by its count has elements long enough (records of many
  // keys) that it goes in parts all the same.
  constexpr std::size_t kProbeElements = 16;
  std::size_t first = 0, per_part = kPartElements;
  bool in_parts = can_format_in_parts() && count > 2 * kProbeElements;
  if (in_parts) {
    const std::size_t held = written();
    for (; first < kProbeElements; ++first) {
      element();
      write(first, *this);
    }
    const std::size_t element_bytes = (written() - held) / kProbeElements + 1;
    in_parts = formats_in_parts(count) || element_bytes * (count - first) >= 4 * width * kPartBytes;
    per_part = part_elements(element_bytes);
  }
  if (!in_parts) {
    for (std::size_t i = first; i < count; ++i) {
      element();
      write(i, *this);
    }
    return;
  }
  hand_over();
  // A sink that escapes has each part escape its own text, handed past it to where it sends.
  TextSink* const escaped_into = sink_->escaped_into();
  std::vector<std::string> texts(width), escaped(escaped_into != nullptr ? width : 0);
  std::vector<std::size_t> reached(width);
  // Elements a part formats: each round sets them for the next from the longest element text it
  // formed, so that long elements are formatted in parts too rather than one by one after them.
  for (std::size_t begin = first; begin < count;) {
    const std::size_t end = std::min(count, begin + width * per_part);
    const std::size_t parts = (end - begin + per_part - 1) / per_part;
    const auto part_begin = [&](std::size_t k) { return begin + k * per_part; };
    const auto part_end = [&](std::size_t k) { return std::min(end, part_begin(k) + per_part); };
    run_parts(*executor_, parts, [&](std::size_t k) {
      std::string& text = texts[k];
      text.clear();
      std::size_t i = part_begin(k);
      if (i > 0 || !first_) text += ',';
      TextWriter part(text);
      for (; i < part_end(k) && text.size() < kPartBytes; ++i) {
        part.element();
        write(i, part);
      }
      reached[k] = i;
      if (escaped_into != nullptr) {
        escaped[k].clear();
        append_escaped(text, escaped[k]);
      }
    });
    // The most bytes an element of a part took this round.
    std::size_t element_bytes = 1;
    for (std::size_t k = 0; k < parts; ++k) {
      if (escaped_into != nullptr) {
        escaped_into->write(escaped[k]);
      } else {
        sink_->write(texts[k]);
      }
      first_ = false;
      if (reached[k] > part_begin(k)) {
        element_bytes = std::max(element_bytes, texts[k].size() / (reached[k] - part_begin(k)) + 1);
      }
      for (std::size_t i = reached[k]; i < part_end(k); ++i) {
        element();
        write(i, *this);
      }
      hand_over();
    }
    per_part = part_elements(element_bytes);
    begin = end;
  }
  has_value_ = true;
}

}  // namespace bw::json
