// String and value text of the JSON writer, and its lists of numbers; numbers and byte lists have
// files of their own.
#include "brightwake/json/writer.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "brightwake/foundation/large_buffers.h"
#include "brightwake/json/reader.h"
#include "writer_internal.h"

namespace bw::json {

using writer_detail::append_byte_texts;
using writer_detail::hand_byte_list_to_sink;
using writer_detail::put_signed;
using writer_detail::put_unsigned;

namespace {

// Escape text for each byte below 0x20: the short forms where JSON has one, \u00xx otherwise.
constexpr char kHex[] = "0123456789abcdef";

}  // namespace

namespace {
char* format_number(double v, char* dst) { return format_f64(v, dst); }
char* format_number(float v, char* dst) { return format_f32(v, dst); }
template <class T>
char* format_number(T v, char* dst) {
  return std::to_chars(dst, dst + kMaxNumberText, v).ptr;
}
}  // namespace

// Compact columns are formatted into a stack chunk and appended a few kilobytes at a time.
template <class T>
void TextWriter::numbers(std::span<const T> values) {
  begin_array();
  if constexpr (std::is_same_v<T, std::uint8_t>) {
    if (!pretty_ && sink_ != nullptr && values.size() > kByteSlice) {
      // A long list goes to the sink straight from chunks that stay in cache, not through the piece.
      hand_over();
      hand_byte_list_to_sink(values, *sink_, *executor_);
      has_value_ = true;
      end_array();
      return;
    }
    if (!pretty_ && !values.empty()) {
      append_byte_texts(values, out_);
      has_value_ = true;
      end_array();
      pass_on();
      return;
    }
  }
  if (pretty_) {
    for (T v : values) {
      element();
      char text[kMaxNumberText];
      out_.append(text, format_number(v, text));
    }
  } else if (!values.empty()) {
    constexpr std::size_t kChunk = 4096;
    char buf[kChunk];
    std::size_t n = 0;
    bool first = true;
    for (T v : values) {
      if (n > kChunk - kMaxNumberText - 1) {
        out_.append(buf, n);
        n = 0;
        pass_on();
      }
      if (!first) buf[n++] = ',';
      first = false;
      n = static_cast<std::size_t>(format_number(v, buf + n) - buf);
    }
    out_.append(buf, n);
  }
  if (!values.empty()) has_value_ = true;
  end_array();
}

template void TextWriter::numbers(std::span<const double>);
template void TextWriter::numbers(std::span<const float>);
template void TextWriter::numbers(std::span<const std::uint8_t>);
template void TextWriter::numbers(std::span<const std::uint16_t>);
template void TextWriter::numbers(std::span<const std::uint32_t>);
template void TextWriter::numbers(std::span<const std::uint64_t>);
template void TextWriter::numbers(std::span<const std::int32_t>);
template void TextWriter::numbers(std::span<const std::int64_t>);

void write_u64(std::uint64_t value, std::string& out) {
  char buf[kMaxNumberText];
  out.append(buf, format_number(value, buf));
}

void write_i64(std::int64_t value, std::string& out) {
  char buf[kMaxNumberText];
  out.append(buf, format_number(value, buf));
}

namespace {

// The escape of a byte the contracts escape, at dst (at most 6 bytes); returns its end.
char* put_escape(unsigned char c, char* dst) {
  char second;
  switch (c) {
    case '"': second = '"'; break;
    case '\\': second = '\\'; break;
    case '\b': second = 'b'; break;
    case '\t': second = 't'; break;
    case '\n': second = 'n'; break;
    case '\f': second = 'f'; break;
    case '\r': second = 'r'; break;
    default: {
      const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
      std::memcpy(dst, esc, 6);
      return dst + 6;
    }
  }
  dst[0] = '\\';
  dst[1] = second;
  return dst + 2;
}

bool escaped(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

#if defined(__SSE2__) && defined(__x86_64__)
// One bit per byte of the 16 that must be escaped (quote, backslash, control bytes).
unsigned escape_mask(__m128i x) {
  const __m128i quote = _mm_cmpeq_epi8(x, _mm_set1_epi8('"'));
  const __m128i backslash = _mm_cmpeq_epi8(x, _mm_set1_epi8('\\'));
  const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(0x1f)), x);
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(quote, backslash), control)));
}
#endif

}  // namespace

namespace {

// The length of the text's first bytes that need no escape.
std::size_t clean_prefix(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
#if defined(__SSE2__) && defined(__x86_64__)
  for (; end - p >= 16; p += 16) {
    if (const unsigned mask = escape_mask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))); mask != 0) {
      return static_cast<std::size_t>(p - text.data()) + static_cast<std::size_t>(std::countr_zero(mask));
    }
  }
#endif
  while (p < end && !escaped(static_cast<unsigned char>(*p))) ++p;
  return static_cast<std::size_t>(p - text.data());
}

// The text of `s` with its escapes, without the quotes, written at `p`, which has room for the rest
// of the text unescaped; `room(p, n)` makes room for n bytes at p (and answers where p is then)
// before an escape widens the text. Answers the end.
template <class Room>
char* write_escaped(std::string_view s, char* p, const Room& room) {
  const char* in = s.data();
  const char* const end = in + s.size();
#if defined(__SSE2__) && defined(__x86_64__)
  // Long texts (documents, CSV) are scanned 16 bytes at a time; the escapes of a block are written
  // from its mask, so a text dense with quotes (a record's JSON text sent as a string) is scanned once.
  while (end - in >= 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    unsigned mask = escape_mask(x);
    if (mask == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), x);
      in += 16;
      p += 16;
      continue;
    }
    // Room for the rest unescaped and for every byte of the block escaped (six bytes at most each).
    p = room(p, static_cast<std::size_t>(end - in) + 16 * 6);
    unsigned at = 0;
    while (mask != 0) {
      const auto escape = static_cast<unsigned>(std::countr_zero(mask));
      std::memcpy(p, in + at, escape - at);
      p = put_escape(static_cast<unsigned char>(in[escape]), p + (escape - at));
      at = escape + 1;
      mask &= mask - 1;
    }
    std::memcpy(p, in + at, 16 - at);
    p += 16 - at;
    in += 16;
  }
#endif
  for (; in != end; ++in) {
    const auto c = static_cast<unsigned char>(*in);
    if (!escaped(c)) {
      *p++ = static_cast<char>(c);
      continue;
    }
    p = room(p, static_cast<std::size_t>(end - in) + 6);
    p = put_escape(c, p);
  }
  return p;
}

}  // namespace

// Each byte is escaped on its own, so a text may be escaped in slices cut anywhere. Written into
// room made ahead and grown as escapes use it up: an append per run and per escape was most of the
// cost of a text dense with quotes (a record's JSON text sent as a string).
void append_escaped(std::string_view text, std::string& out) {
  // Most texts (ids, keys, names) hold nothing to escape, and their bytes up to the first escape are
  // copied as they are.
  const std::size_t clean = clean_prefix(text);
  out.append(text.data(), clean);
  if (clean == text.size()) return;
  text.remove_prefix(clean);
  const std::size_t start = out.size();
  out.resize(start + text.size() + 16);
  char* const end = write_escaped(text, out.data() + start, [&out](char* p, std::size_t n) {
    const auto used = static_cast<std::size_t>(p - out.data());
    if (out.size() - used < n) out.resize(std::max(used + n, out.size() + out.size() / 2));
    return out.data() + used;
  });
  out.resize(static_cast<std::size_t>(end - out.data()));
}

void write_string(std::string_view text, std::string& out) {
  out += '"';
  append_escaped(text, out);
  out += '"';
}

void EscapingSink::write(std::string_view piece) {
  escaped_.clear();
  append_escaped(piece, escaped_);
  sink_.write(escaped_);
}

void write_string(std::string_view text, TextSink& sink, std::size_t slice_bytes) {
  std::string piece = "\"";
  slice_bytes = std::max<std::size_t>(slice_bytes, 1);
  piece.reserve(std::min(text.size(), slice_bytes) + slice_bytes / 8 + 2);
  for (std::size_t at = 0; at < text.size(); at += slice_bytes) {
    append_escaped(text.substr(at, slice_bytes), piece);
    if (at + slice_bytes < text.size()) {
      sink.write(piece);
      piece.clear();
    }
  }
  piece += '"';
  sink.write(piece);
}

namespace {

// Compact text of a Value written straight into the output string: the string is grown ahead of the
// text (resize's zeros are overwritten) and cut to the text's length at the end, so a token costs a
// comparison with the end of the room rather than an append. With a sink, the text gathered is handed
// over between items once it reaches a piece, and long strings, texts and byte lists go in pieces too,
// so a large document is never held whole.
class CompactValueWriter {
 public:
  explicit CompactValueWriter(std::string& out, TextSink* sink = nullptr, Executor* executor = nullptr)
      : out_(out), start_(out.size()), sink_(sink), executor_(executor) {}

  void write(const Value& v) {
    char* p = out_.data() + out_.size();
    end_ = p;
    p = room(p, first_room(v));
    p = item(v, p);
    out_.resize(static_cast<std::size_t>(p - out_.data()));
  }

 private:
  // Every room check also leaves this much for the commas, colons and closing brackets written
  // after it without one of their own (a closing bracket replaces the comma after the last item),
  // and for the whole 16-byte stores of string and digit text.
  static constexpr std::size_t kSlack = 32;

  [[gnu::always_inline]] char* room(char* p, std::size_t n) {
    if (static_cast<std::size_t>(end_ - p) < n + kSlack) [[unlikely]] p = grow(p, n + kSlack);
    return p;
  }

  // A guess at the text's length from the value's first level, so that a document of long columns
  // lands in room made once rather than in one doubling after another (each a copy and a fill).
  // Columns of floats count a full-precision text each, other columns an element of a few bytes.
  static std::size_t first_room(const Value& v) {
    constexpr std::size_t kFloatText = 20;
    constexpr std::size_t kOtherElement = 4;
    auto guess = [](const Value& child) -> std::size_t {
      if (child.is_string()) return child.as_text().size();
      if (child.is_array() && child.compact_text() == nullptr && child.packed_bytes() == nullptr &&
          child.text_source() == nullptr) {
        const Array& a = child.as_array();
        return a.size() * (!a.empty() && a.front().is_float() ? kFloatText : kOtherElement);
      }
      return 0;
    };
    if (!v.is_object() || v.compact_text() != nullptr || v.text_source() != nullptr) return guess(v);
    std::size_t n = 0;
    for (const Member& m : v.as_object()) n += m.key.size() + guess(m.value);
    return n;
  }

  // The room grows with the text written here, not with the string: a small value appended to a
  // long text (a record's free value) fills only a little room.
  [[gnu::noinline]] char* grow(char* p, std::size_t n) {
    const auto used = static_cast<std::size_t>(p - out_.data());
    out_.resize(used + std::max(n, used - start_));
    end_ = out_.data() + out_.size();
    return out_.data() + used;
  }

  // Between items: the text so far to the sink once it fills a piece.
  [[gnu::always_inline]] char* pass_on(char* p) {
    if (sink_ != nullptr && static_cast<std::size_t>(p - out_.data()) >= TextWriter::kPieceBytes) [[unlikely]] {
      p = hand_over(p);
    }
    return p;
  }

  // Hands the text before `p` to the sink; the string's whole capacity is then the room.
  [[gnu::noinline]] char* hand_over(char* p) {
    out_.resize(static_cast<std::size_t>(p - out_.data()));
    if (!out_.empty()) sink_->write(out_);
    out_.clear();
    out_.resize(out_.capacity());
    start_ = 0;
    end_ = out_.data() + out_.size();
    return out_.data();
  }

  // A value in an array or object (or the whole): scalars here, containers out of line.
  [[gnu::always_inline]] char* item(const Value& v, char* p) {
    switch (v.kind()) {
      case Kind::null:
        p = room(p, 4);
        std::memcpy(p, "null", 4);
        return p + 4;
      case Kind::boolean:
        p = room(p, 5);
        if (v.as_bool()) {
          std::memcpy(p, "true", 4);
          return p + 4;
        }
        std::memcpy(p, "false", 5);
        return p + 5;
      case Kind::unsigned_integer: return put_unsigned(v.as_unsigned(), room(p, kMaxNumberText));
      case Kind::signed_integer: return put_signed(v.as_signed(), room(p, kMaxNumberText));
      case Kind::floating: return format_f64(v.as_float(), room(p, kMaxNumberText));
      case Kind::string: return v.is_lent() ? lent_string(v.as_text(), p) : string(v.as_string(), p);
      case Kind::array: return array(v, p);
      case Kind::object: return object(v, p);
    }
    return p;
  }

  [[gnu::noinline]] char* array(const Value& v, char* p) {
    if (const std::string* text = v.compact_text()) return copy(*text, p);
    if (const TextSource* source = v.text_source()) return sourced(*source, p);
    if (const std::vector<std::uint8_t>* bytes = v.packed_bytes()) return byte_list(*bytes, p);
    const Array& a = v.as_array();
    p = room(p, 2);
    *p++ = '[';
    if (a.empty()) {
      *p++ = ']';
      return p;
    }
    for (const Value& e : a) {
      p = pass_on(item(e, p));
      *p++ = ',';
    }
    p[-1] = ']';
    return p;
  }

  [[gnu::noinline]] char* object(const Value& v, char* p) {
    if (const std::string* text = v.compact_text()) return copy(*text, p);
    if (const TextSource* source = v.text_source()) return sourced(*source, p);
    const Object& o = v.as_object();
    p = room(p, 2);
    *p++ = '{';
    if (o.empty()) {
      *p++ = '}';
      return p;
    }
    for (const Member& m : o) {
      p = string(m.key, p);
      *p++ = ':';
      p = pass_on(item(m.value, p));
      *p++ = ',';
    }
    p[-1] = '}';
    return p;
  }

  // A long text is handed to the sink as it stands. (The comma after an item is written after the
  // item's hand-over, so the closing bracket that replaces the last one stays in the piece.)
  char* copy(std::string_view text, char* p) {
    if (sink_ != nullptr && text.size() >= TextWriter::kPieceBytes) {
      p = hand_over(p);
      sink_->write(text);
      return room(p, 0);
    }
    p = room(p, text.size());
    std::memcpy(p, text.data(), text.size());
    return p + text.size();
  }

  // A value written by its source goes to the sink as the source writes it, with nothing of it held.
  char* sourced(const TextSource& source, char* p) {
    if (sink_ != nullptr) {
      p = hand_over(p);
      source.write_text(*sink_);
      return room(p, 0);
    }
    struct Appending : TextSink {
      std::string& out;
      explicit Appending(std::string& o) : out(o) {}
      void write(std::string_view piece) override { out += piece; }
    };
    out_.resize(static_cast<std::size_t>(p - out_.data()));
    Appending appending(out_);
    source.write_text(appending);
    p = out_.data() + out_.size();
    end_ = p;
    return room(p, 0);
  }

  // Byte lists through the one formatter of their texts, appended to the string as it stands; a long
  // one goes to the sink in chunks.
  char* byte_list(const std::vector<std::uint8_t>& bytes, char* p) {
    if (sink_ != nullptr && bytes.size() > TextWriter::kByteSlice) {
      p = room(p, 1);
      *p++ = '[';
      p = hand_over(p);
      hand_byte_list_to_sink(bytes, *sink_, *executor_);
      p = room(p, 1);
      *p++ = ']';
      return p;
    }
    out_.resize(static_cast<std::size_t>(p - out_.data()));
    out_ += '[';
    append_byte_texts(bytes, out_);
    out_ += ']';
    p = out_.data() + out_.size();
    end_ = p;
    return room(p, 0);
  }

  [[gnu::always_inline]] char* string(const std::string& s, char* p) {
    const std::size_t n = s.size();
    if (sink_ != nullptr && n >= TextWriter::kPieceBytes) [[unlikely]] return long_string(s, p);
    p = room(p, n + 2);
#if defined(__SSE2__) && defined(__x86_64__)
    // A string's storage holds capacity() + 1 bytes (the terminator's), so a short one is read in
    // one 16-byte load; the bytes past its end are masked off.
    if (n < 16 && s.capacity() >= 15) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data()));
      if ((escape_mask(x) & ((1u << n) - 1)) == 0) {
        *p = '"';
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 1), x);
        p[n + 1] = '"';
        return p + n + 2;
      }
    }
#endif
    return escaped_string(s, p);
  }

  // Any string, with room for its text unescaped: copied a block at a time up to each byte to
  // escape, the room checked again before each escape.
  [[gnu::noinline]] char* escaped_string(std::string_view s, char* p) {
    *p++ = '"';
    p = escaped_run(s, p);
    *p++ = '"';
    return p;
  }

  // A lent string is read where it lies (it has no terminator and spare capacity to load past its end).
  [[gnu::noinline]] char* lent_string(std::string_view s, char* p) {
    if (sink_ != nullptr && s.size() >= TextWriter::kPieceBytes) return long_string(s, p);
    return escaped_string(s, room(p, s.size() + 2));
  }

  // A string longer than a piece goes to the sink a piece of it at a time.
  [[gnu::noinline]] char* long_string(std::string_view s, char* p) {
    p = hand_over(p);
    write_string(s, *sink_, TextWriter::kPieceBytes);
    return room(p, 0);
  }

  // The text of `s` with its escapes, without the quotes, in room for it unescaped.
  char* escaped_run(std::string_view s, char* p) {
    return write_escaped(s, p, [this](char* at, std::size_t n) { return room(at, n); });
  }

  std::string& out_;
  std::size_t start_;
  char* end_ = nullptr;
  TextSink* sink_;
  Executor* executor_;
};

}  // namespace

void TextWriter::strings(std::span<const std::string> texts) {
  // Texts written per run into room made for the run at once.
  constexpr std::size_t kRunTexts = 256;
  begin_array();
  if (pretty_ || formats_in_parts(texts.size())) {
    elements(texts.size(), [texts](std::size_t i, TextWriter& w) { w.string(texts[i]); });
    end_array();
    return;
  }
  for (std::size_t begin = 0; begin < texts.size();) {
    // A text as long as a piece ends the run: string() sends it to the sink in slices.
    std::size_t end = begin, room = 0;
    for (; end < texts.size() && end - begin < kRunTexts && texts[end].size() < kPieceBytes; ++end) {
      room += texts[end].size() + 3;
    }
    const std::size_t used = out_.size();
    out_.resize(used + room);
    char* p = out_.data() + used;
    std::size_t i = begin;
    for (; i < end && clean_prefix(texts[i]) == texts[i].size(); ++i) {
      if (!first_) *p++ = ',';
      first_ = false;
      *p++ = '"';
      std::memcpy(p, texts[i].data(), texts[i].size());
      p += texts[i].size();
      *p++ = '"';
    }
    out_.resize(static_cast<std::size_t>(p - out_.data()));
    // A text to escape, or one as long as a piece, as any string is written.
    if (i < end || (i < texts.size() && texts[i].size() >= kPieceBytes)) {
      element();
      string(texts[i]);
      ++i;
    }
    begin = i;
    pass_on();
  }
  end_array();
}

void TextWriter::compact_text(std::string_view text) {
  if (!pretty_) {
    // A long text goes to the sink as it stands rather than copied into the piece first.
    if (sink_ != nullptr && text.size() >= kPieceBytes) {
      hand_over();
      sink_->write(text);
    } else {
      out_ += text;
    }
    has_value_ = true;
    return;
  }
  Value parsed;
  TextReader reader(text);
  if (!reader.read_value(parsed) || !reader.finish()) parsed = Value();
  value(parsed);
}

void TextWriter::compact_text(std::string_view text, std::string_view escaped) {
  // Shorter texts join the piece: a piece handed over for each would cost more than their escapes.
  constexpr std::size_t kStraightBytes = 256;
  TextSink* const into = sink_ != nullptr && !pretty_ && text.size() >= kStraightBytes ? sink_->escaped_into() : nullptr;
  if (into == nullptr) return compact_text(text);
  hand_over();
  into->write(escaped);
  handed_ += text.size();
  has_value_ = true;
}

void TextWriter::value(const Value& v) {
  if (const std::string* text = v.compact_text()) {
    compact_text(*text);
    return;
  }
  if (!pretty_) {
    CompactValueWriter(out_, sink_, executor_).write(v);
    has_value_ = true;
    return;
  }
  switch (v.kind()) {
    case Kind::null: null(); return;
    case Kind::boolean: boolean(v.as_bool()); return;
    case Kind::unsigned_integer: u64(v.as_unsigned()); return;
    case Kind::signed_integer: i64(v.as_signed()); return;
    case Kind::floating: f64(v.as_float()); return;
    case Kind::string: string(v.as_text()); return;
    case Kind::array:
      if (const std::vector<std::uint8_t>* bytes = v.packed_bytes()) {
        numbers(std::span<const std::uint8_t>(*bytes));
        return;
      }
      begin_array();
      for (const Value& e : v.as_array()) {
        element();
        value(e);
      }
      end_array();
      return;
    case Kind::object:
      begin_object();
      for (const Member& m : v.as_object()) {
        key(m.key);
        value(m.value);
      }
      end_object();
      return;
  }
}

void write_compact(const Value& value, std::string& out) { CompactValueWriter(out).write(value); }

std::string to_compact(const Value& value) {
  std::string out;
  out.reserve(128);
  write_compact(value, out);
  return out;
}

std::string to_pretty(const Value& value) {
  std::string out;
  out.reserve(128);
  TextWriter w(out, true);
  w.value(value);
  return out;
}

}  // namespace bw::json
