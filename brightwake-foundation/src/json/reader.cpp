// JSON text reader: tokens, numbers, strings, skipping and Values, with the refusal texts and
// positions of the contracts.
#include "brightwake/json/reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <span>
#include <string>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <tmmintrin.h>
#endif

#include "brightwake/foundation/large_buffers.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::json {

namespace {

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// The powers of ten a double holds exactly, and the significands it holds exactly.
constexpr double kExactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr long kMostExactPow10 = 22;
constexpr std::uint64_t kExactSignificand = std::uint64_t{1} << 53;

// A significand below 2^53 scaled by an exact power of ten is correctly rounded by one
// multiplication or division; false, leaving `out`, where the decimal is not of that kind.
inline bool exact_decimal(std::uint64_t sig, long exp10, bool negative, double& out) {
  if (sig > kExactSignificand || exp10 < -kMostExactPow10 || exp10 > kMostExactPow10) return false;
  double d = static_cast<double>(sig);
  d = exp10 < 0 ? d / kExactPow10[-exp10] : d * kExactPow10[exp10];
  out = negative ? -d : d;
  return true;
}

// Unescaped strings from this long on leave the scratch buffer with their reader instead of being copied
// (a request's JSON text, say).
constexpr std::size_t kHandedOverStringBytes = 1 << 16;

// The value of eight decimal digits at p, or false when any of the eight bytes is not a digit: one
// load, a test of all eight bytes at once and three multiplications (little-endian order).
[[gnu::always_inline]] inline bool eight_digits(const char* p, std::uint32_t& value) {
  if constexpr (std::endian::native != std::endian::little) return false;
  std::uint64_t x = 0;
  std::memcpy(&x, p, 8);
  constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0u;
  // Each byte's high nibble is 3, and adding 6 does not carry into it: '0'..'9'.
  if (((x & kHigh) | (((x + 0x0606060606060606u) & kHigh) >> 4)) != 0x3333333333333333u) return false;
  x -= 0x3030303030303030u;
  x = x * 10 + (x >> 8);  // pairs of digits in every other byte
  constexpr std::uint64_t kPairs = 0x000000FF000000FFu;
  x = (((x & kPairs) * (100 + (std::uint64_t{1000000} << 32))) +
       (((x >> 16) & kPairs) * (1 + (std::uint64_t{10000} << 32)))) >> 32;
  value = static_cast<std::uint32_t>(x);
  return true;
}


int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the well-formed UTF-8 sequence at p (no overlongs, no surrogates, at most U+10FFFF);
// 0 when malformed.
std::size_t utf8_sequence(const unsigned char* p, const unsigned char* end) {
  unsigned char c = p[0];
  auto cont = [&](std::size_t i) { return p + i < end && (p[i] & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && p[1] < 0xA0) return 0;
    if (c == 0xED && p[1] >= 0xA0) return 0;
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && p[1] < 0x90) return 0;
    if (c == 0xF4 && p[1] >= 0x90) return 0;
    return 4;
  }
  return 0;
}

std::string found_number(const NumberToken& n) {
  std::string s;
  if (n.kind == Kind::floating) {
    s = "floating point `" + describe_float(n.f) + "`";
  } else {
    s = "integer `";
    if (n.kind == Kind::unsigned_integer) write_u64(n.u, s);
    else write_i64(n.i, s);
    s += '`';
  }
  return s;
}

#if defined(__SSE2__)
// The bytes of a block that end a plain run inside a string, one bit each: quotes, backslashes and,
// as signed bytes below 0x20, the control characters and the bytes from 0x80 up.
int string_stops(__m128i x) {
  const __m128i quotes = _mm_cmpeq_epi8(x, _mm_set1_epi8('"'));
  const __m128i backslashes = _mm_cmpeq_epi8(x, _mm_set1_epi8('\\'));
  return _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(quotes, backslashes), _mm_cmplt_epi8(x, _mm_set1_epi8(0x20))));
}
#endif

// From p, the first byte that is not plain ASCII inside a string (a quote, a backslash, a control
// character or a byte of 0x80 or above) among the whole 16-byte blocks before `size`; the bytes
// after the last whole block are left to the caller.
std::size_t plain_ascii_end(const unsigned char* base, std::size_t p, std::size_t size) {
#if defined(__SSE2__)
  while (p + 16 <= size) {
    const int mask = string_stops(_mm_loadu_si128(reinterpret_cast<const __m128i*>(base + p)));
    if (mask != 0) return p + static_cast<std::size_t>(__builtin_ctz(mask));
    p += 16;
  }
#else
  (void)base;
  (void)size;
#endif
  return p;
}

// The character each one-letter escape stands for, by the letter; 0 where none.
constexpr std::array<char, 256> kSimpleEscapes = [] {
  std::array<char, 256> table{};
  table['"'] = '"';
  table['\\'] = '\\';
  table['/'] = '/';
  table['b'] = '\b';
  table['f'] = '\f';
  table['n'] = '\n';
  table['r'] = '\r';
  table['t'] = '\t';
  return table;
}();

// Where the string whose text runs from `p` on ends: the index of its closing quote, or `size`. Only
// quotes and backslashes are looked at (the reader checks the rest), 64 bytes at a time while no two
// backslashes stand side by side: a lone backslash escapes the byte after it, so a quote is the
// string's end unless a backslash stands just before it. A block with a run of backslashes is
// stepped through.
std::size_t closing_quote(const unsigned char* base, std::size_t p, std::size_t size) {
  // `p` is never an escaped byte.
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  while (p + 64 <= size) {
    std::uint64_t quotes = 0;
    std::uint64_t backslashes = 0;
    for (int k = 0; k < 4; ++k) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + p + 16 * k));
      quotes |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, quote))))
                << (16 * k);
      backslashes |=
          static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, backslash))))
          << (16 * k);
    }
    if ((backslashes & (backslashes << 1)) == 0) {
      if (const std::uint64_t ends = quotes & ~(backslashes << 1); ends != 0) {
        return p + static_cast<std::size_t>(std::countr_zero(ends));
      }
      // A backslash in the last byte escapes the first of the next block.
      p += (backslashes >> 63) != 0 ? 65 : 64;
      continue;
    }
    for (const std::size_t block_end = p + 64; p < block_end;) {
      if (base[p] == '"') return p;
      p += base[p] == '\\' ? 2 : 1;
    }
  }
#endif
  while (p < size) {
    if (base[p] == '"') return p;
    p += base[p] == '\\' ? 2 : 1;
  }
  return size;
}

// A string's text from this long on, escaped, is unescaped in parts side by side.
constexpr std::size_t kStringBytesInParts = std::size_t{4} << 20;
constexpr std::size_t kMostStringParts = 64;

// Whether a stretch of a string's text may begin at `at`: the byte before is plain ASCII that no
// escape can still be reading (not a backslash, a 'u' or a hex digit), so `at` begins a character.
bool begins_stretch(const unsigned char* base, std::size_t at) {
  const unsigned char c = base[at - 1];
  return c >= 0x20 && c < 0x80 && c != '\\' && c != 'u' && hex_value(c) < 0;
}

constexpr std::size_t kNotClean = std::numeric_limits<std::size_t>::max();

// Unescapes the stretch [from, to) of a string's text into `w` (or only measures it when `w` is
// null); answers the bytes it stands for, or kNotClean at anything the reader would refuse (or an
// escape the stretch ends inside), which the reader then reads in order to report.
std::size_t unescape_stretch(const unsigned char* base, std::size_t from, std::size_t to, char* w) {
  std::size_t p = from;
  std::size_t n = 0;
  const auto hex4 = [&](std::size_t at, std::uint32_t& out) {
    if (at + 4 > to) return false;
    out = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const int h = hex_value(base[at + i]);
      if (h < 0) return false;
      out = out * 16 + static_cast<std::uint32_t>(h);
    }
    return true;
  };
  while (p < to) {
    const unsigned char c = base[p];
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      std::size_t q = plain_ascii_end(base, p, to);
      while (q < to && base[q] >= 0x20 && base[q] < 0x80 && base[q] != '"' && base[q] != '\\') ++q;
      if (w != nullptr) std::memcpy(w + n, base + p, q - p);
      n += q - p;
      p = q;
      continue;
    }
    if (c == '\\') {
      if (p + 1 >= to) return kNotClean;
      if (const char simple = kSimpleEscapes[base[p + 1]]; simple != 0) {
        if (w != nullptr) w[n] = simple;
        ++n;
        p += 2;
        continue;
      }
      std::uint32_t code = 0;
      if (base[p + 1] != 'u' || !hex4(p + 2, code) || (code >= 0xDC00 && code <= 0xDFFF)) return kNotClean;
      p += 6;
      if (code >= 0xD800 && code <= 0xDBFF) {
        std::uint32_t low = 0;
        if (p + 1 >= to || base[p] != '\\' || base[p + 1] != 'u' || !hex4(p + 2, low) || low < 0xDC00 || low > 0xDFFF) {
          return kNotClean;
        }
        p += 6;
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
      }
      char encoded[4];
      const std::size_t length = static_cast<std::size_t>(put_utf8(encoded, code) - encoded);
      if (w != nullptr) std::memcpy(w + n, encoded, length);
      n += length;
      continue;
    }
    if (c < 0x80) return kNotClean;  // a quote the string would end at, or a control character
    const std::size_t length = utf8_sequence(base + p, base + to);
    if (length == 0) return kNotClean;
    if (w != nullptr) std::memcpy(w + n, base + p, length);
    n += length;
    p += length;
  }
  return n;
}

}  // namespace

bool TextReader::fail_here(std::string message) {
  message_ = std::move(message);
  error_index_ = pos_;
  return false;
}

bool TextReader::fail_at_next(std::string message) {
  message_ = std::move(message);
  error_index_ = std::min(text_.size(), pos_ + 1);
  return false;
}

namespace {

// The line breaks in [from, to) added to `count`, and where the last one ends into `line_start`,
// found with memchr: a refusal deep in a text of a hundred megabytes on one line names its place at once.
void add_line_breaks(std::string_view text, std::size_t from, std::size_t to, std::size_t& count,
                     std::size_t& line_start) {
  const char* const base = text.data();
  for (const char* at = base + from; at < base + to;) {
    const void* found = std::memchr(at, '\n', static_cast<std::size_t>(base + to - at));
    if (found == nullptr) break;
    at = static_cast<const char*>(found) + 1;
    ++count;
    line_start = static_cast<std::size_t>(at - base);
  }
}

}  // namespace

TextReader::LineBreaks TextReader::line_breaks_before(std::size_t end) const {
  LineBreaks breaks;
  end = std::min(end, text_.size());
  std::size_t from = 0;
  for (const auto& [begin, rewritten_end] : rewritten_) {
    if (begin >= end) break;
    add_line_breaks(text_, from, begin, breaks.count, breaks.line_start);
    from = std::max(from, rewritten_end);
  }
  if (from < end) add_line_breaks(text_, from, end, breaks.count, breaks.line_start);
  return breaks;
}

std::size_t TextReader::error_line() const { return line_breaks_before(error_index_).count + 1; }

std::size_t TextReader::error_column() const { return error_index_ - line_breaks_before(error_index_).line_start; }

std::string TextReader::error_text() const {
  std::string s = message_;
  s += " at line ";
  write_u64(error_line(), s);
  s += " column ";
  write_u64(error_column(), s);
  return s;
}

bool TextReader::take_budget() {
  if (rules_.budget <= 1) return fail_at_next("recursion limit exceeded");
  --rules_.budget;
  return true;
}

bool TextReader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    if (pos_ >= text_.size()) return fail_here("EOF while parsing a value");
    if (text_[pos_++] != expected) return fail_here("expected ident");
  }
  return true;
}

bool TextReader::invalid_type(std::string_view expected) {
  int c = peek_token();
  std::string found;
  switch (c) {
    case 'n':
      ++pos_;
      if (!parse_ident("ull")) return false;
      found = "null";
      break;
    case 't':
      ++pos_;
      if (!parse_ident("rue")) return false;
      found = "boolean `true`";
      break;
    case 'f':
      ++pos_;
      if (!parse_ident("alse")) return false;
      found = "boolean `false`";
      break;
    case '"': {
      ++pos_;
      std::string_view s;
      if (!parse_string(s)) return false;
      found = "string ";
      write_string(s, found);
      break;
    }
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default: {
      if (c != '-' && !is_digit(c)) return fail_at_next("expected value");
      NumberToken n;
      if (!read_number(n)) return false;
      found = found_of(n);
    }
  }
  std::string m = "invalid type: ";
  m += found;
  m += ", expected ";
  m += expected;
  return fail_here(std::move(m));
}

bool TextReader::begin_array(std::string_view expected) {
  int c = peek_token();
  if (c == '[') {
    if (!take_budget()) return false;
    ++pos_;
    return true;
  }
  if (c < 0) return eof_value();
  return invalid_type(expected);
}

bool TextReader::begin_object(std::string_view expected) {
  int c = peek_token();
  if (c == '{') {
    if (!take_budget()) return false;
    ++pos_;
    return true;
  }
  if (c < 0) return eof_value();
  return invalid_type(expected);
}

bool TextReader::next_element(bool& first, bool& has) {
  int c = peek_token();
  if (c == ']') {
    has = false;
    return true;
  }
  if (c == ',' && !first) {
    ++pos_;
    c = peek_token();
    if (c == ']') return fail_at_next("trailing comma");
    if (c < 0) return eof_value();
    has = true;
    return true;
  }
  if (c < 0) return fail_at_next("EOF while parsing a list");
  if (!first) return fail_at_next("expected `,` or `]`");
  first = false;
  has = true;
  return true;
}

bool TextReader::skip_rest_of_array(std::size_t& count, bool first) {
  for (;;) {
    bool has = false;
    if (!next_element(first, has)) return false;
    if (!has) return end_array();
    if (!skip_value()) return false;
    ++count;
  }
}

bool TextReader::end_array() {
  int c = peek_token();
  if (c == ']') {
    ++pos_;
    ++rules_.budget;
    return true;
  }
  if (c == ',') {
    ++pos_;
    if (peek_token() == ']') return fail_at_next("trailing comma");
    return fail_at_next("trailing characters");
  }
  if (c < 0) return fail_at_next("EOF while parsing a list");
  return fail_at_next("expected `,` or `]`");
}

bool TextReader::next_key(bool& first, bool& has, std::string_view& key) {
  int c = peek_token();
  if (c == '}') {
    has = false;
    return true;
  }
  if (c == ',' && !first) {
    ++pos_;
    c = peek_token();
  } else if (c < 0) {
    return fail_at_next("EOF while parsing an object");
  } else if (first) {
    first = false;
  } else {
    return fail_at_next("expected `,` or `}`");
  }
  if (c == '"') {
    ++pos_;
    has = true;
    return parse_string(key);
  }
  if (c == '}') return fail_at_next("trailing comma");
  if (c < 0) return eof_value();
  return fail_at_next("key must be a string");
}

bool TextReader::member_colon() {
  int c = peek_token();
  if (c == ':') {
    ++pos_;
    return true;
  }
  if (c < 0) return fail_at_next("EOF while parsing an object");
  return fail_at_next("expected `:`");
}

bool TextReader::end_object() {
  int c = peek_token();
  if (c == '}') {
    ++pos_;
    ++rules_.budget;
    return true;
  }
  if (c == ',') return fail_at_next("trailing comma");
  if (c < 0) return fail_at_next("EOF while parsing an object");
  return fail_at_next("trailing characters");
}

bool TextReader::parse_hex4(std::uint32_t& out) {
  if (pos_ + 4 > text_.size()) {
    pos_ = text_.size();
    return fail_here("EOF while parsing a string");
  }
  out = 0;
  for (int i = 0; i < 4; ++i) {
    int h = hex_value(static_cast<unsigned char>(text_[pos_++]));
    // A known escape with a broken code: the unicode refusal, not the unknown-escape one.
    if (h < 0) return fail_here("invalid unicode code point");
    out = out * 16 + static_cast<std::uint32_t>(h);
  }
  return true;
}

// Reads the escape after its backslash into `w`, which it moves on: never more bytes than the
// escape's own text.
bool TextReader::parse_escape(char*& w) {
  if (pos_ >= text_.size()) return fail_here("EOF while parsing a string");
  const unsigned char c = static_cast<unsigned char>(text_[pos_++]);
  if (const char simple = kSimpleEscapes[c]; simple != 0) {
    *w++ = simple;
    return true;
  }
  if (c != 'u') return fail_here("invalid escape");
  std::uint32_t n = 0;
  if (!parse_hex4(n)) return false;
  if (n >= 0xDC00 && n <= 0xDFFF) return fail_here("invalid unicode code point");
  if (n >= 0xD800 && n <= 0xDBFF) {
    // A leading surrogate needs its trailing partner as a second escape.
    if (pos_ >= text_.size()) return fail_here("EOF while parsing a string");
    if (text_[pos_++] != '\\') return fail_here("unexpected end of hex escape");
    if (pos_ >= text_.size()) return fail_here("EOF while parsing a string");
    if (text_[pos_++] != 'u') return fail_here("unexpected end of hex escape");
    std::uint32_t n2 = 0;
    if (!parse_hex4(n2)) return false;
    if (n2 < 0xDC00 || n2 > 0xDFFF) return fail_here("lone leading surrogate in hex escape");
    n = 0x10000 + ((n - 0xD800) << 10) + (n2 - 0xDC00);
  }
  w = put_utf8(w, n);
  return true;
}

// After the opening quote. The view points into the text when the string has no escapes, else
// into the scratch buffer.
bool TextReader::parse_string(std::string_view& out) {
#if defined(__SSE2__)
  // Most strings (keys, names) are plain ASCII ending within the next 16 bytes.
  if (text_.size() - pos_ >= 16) {
    const auto* at = reinterpret_cast<const unsigned char*>(text_.data()) + pos_;
    const std::size_t plain = plain_ascii_end(at, 0, 16);
    if (plain < 16 && at[plain] == '"') {
      out = text_.substr(pos_, plain);
      pos_ += plain + 1;
      return true;
    }
  }
#endif
  return parse_string_in_parts(out, true);
}

namespace {
// Room for a long string about to be written: where it is newly taken, in huge pages (a request's
// text of hundreds of megabytes faults in a page per 2 MiB, not per 4 KiB).
void reserve_huge(std::string& s, std::size_t size) {
  if (s.capacity() >= size) return;
  s.reserve(size);
  advise_huge_pages(s.data(), s.capacity());
}
}  // namespace

bool TextReader::parse_string_in_parts(std::string_view& out, bool keep) {
  const std::size_t start = pos_;
  const std::size_t size = text_.size();
  const auto* base = reinterpret_cast<const unsigned char*>(text_.data());
  const auto* end = base + size;
  bool bad_utf8 = false;
  // A kept string is unescaped from its first escape on into the scratch buffer, written through
  // `w`. The buffer is sized once, to the string's text (which the string never outgrows) and a
  // block more, so that plain bytes go over sixteen at a time, a whole block each time.
  char* w = nullptr;
  char* limit = nullptr;
  // Or, where long strings are lent, into its own text: `w` never passes the byte being read, as no
  // escape is shorter than what it stands for.
  bool in_place = false;
  // Room for a block or an escape's bytes; the size found for the string makes this grow never, but
  // the writes do not rest on it.
  const auto room = [&] {
    if (in_place || limit - w >= 16) return;
    const std::size_t at = static_cast<std::size_t>(w - scratch_.data());
    scratch_.resize(scratch_.size() * 2 + 16);
    w = scratch_.data() + at;
    limit = scratch_.data() + scratch_.size();
  };
  std::size_t p = pos_;
  while (true) {
#if defined(__SSE2__)
    while (p + 16 <= size) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + p));
      const int mask = string_stops(x);
      const std::size_t plain = mask == 0 ? 16 : static_cast<std::size_t>(__builtin_ctz(mask));
      if (w != nullptr) {
        room();
        // In place, a whole block only where it ends before the bytes not yet read.
        if (!in_place || static_cast<std::size_t>(text_.data() + p - w) >= 16) {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(w), x);
        } else {
          std::memmove(w, base + p, plain);
        }
      }
      p += plain;
      if (w != nullptr) w += plain;
      if (mask != 0) break;
    }
#endif
    while (p < size) {
      const unsigned char c = base[p];
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      if (w != nullptr) {
        room();
        *w++ = static_cast<char>(c);
      }
      ++p;
    }
    if (p >= size) {
      pos_ = size;
      return fail_here("EOF while parsing a string");
    }
    const unsigned char c = base[p];
    if (c == '"') {
      pos_ = p + 1;
      if (bad_utf8) return fail_here("invalid unicode code point");
      if (w == nullptr) {
        out = text_.substr(start, p - start);
      } else if (in_place) {
        out = std::string_view(writable_ + start, static_cast<std::size_t>(w - (writable_ + start)));
        rewritten_.back().second = p + 1;
      } else {
        scratch_.resize(static_cast<std::size_t>(w - scratch_.data()));
        out = scratch_;
      }
      return true;
    }
    if (c == '\\') {
      if (keep && w == nullptr) {
        // Where long strings are lent, the closing quote is looked for only as far as tells a long
        // string from a short one: a long one's end is found as it is unescaped.
        const std::size_t close =
            closing_quote(base, p, writable_ != nullptr ? std::min(size, start + kHandedOverStringBytes) : size);
        if (writable_ != nullptr && close - start >= kHandedOverStringBytes) {
          // The plain text before the escape is in place already.
          in_place = true;
          w = writable_ + p;
          rewritten_.emplace_back(start, size);
        } else {
          if (!bad_utf8 && close - p >= kStringBytesInParts && close < size && executor_.width() > 1 &&
              unescape_in_parts(start, p, close)) {
            pos_ = close + 1;
            out = scratch_;
            return true;
          }
          scratch_.clear();
          reserve_huge(scratch_, close - start + 16);
          scratch_.resize(close - start + 16);
          w = scratch_.data();
          limit = w + scratch_.size();
          std::memcpy(w, base + start, p - start);
          w += p - start;
        }
      }
      if (w != nullptr) room();
      // An escape only checked is written here.
      char checked[4];
      char* to = w != nullptr ? w : checked;
      if (const char simple = p + 1 < size ? kSimpleEscapes[base[p + 1]] : '\0'; simple != 0) {
        *to = simple;
        if (w != nullptr) ++w;
        p += 2;
        continue;
      }
      pos_ = p + 1;
      if (!parse_escape(to)) return false;
      if (w != nullptr) w = to;
      p = pos_;
      continue;
    }
    if (c < 0x20) {
      pos_ = p + 1;
      return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
    }
    std::size_t len = utf8_sequence(base + p, end);
    if (len == 0) {
      bad_utf8 = true;
      len = 1;
    }
    if (w != nullptr) {
      room();
      std::memmove(w, base + p, len);
      w += len;
    }
    p += len;
  }
}

// A long string with escapes, unescaped in stretches side by side: each stretch is measured, then
// written at its place. The text before `p` is plain; `close` is the closing quote. False when any
// stretch is not clean: the caller then reads the string in order, to take or refuse it as ever.
bool TextReader::unescape_in_parts(std::size_t start, std::size_t p, std::size_t close) {
  const auto* base = reinterpret_cast<const unsigned char*>(text_.data());
  const std::size_t parts = parts_worth(executor_, (close - p) / (kStringBytesInParts / 4), kMostStringParts);
  std::vector<std::size_t> bounds(parts + 1, close);
  bounds[0] = p;
  for (std::size_t k = 1; k < parts; ++k) {
    std::size_t at = std::max(bounds[k - 1], p + (close - p) / parts * k);
    while (at < close && !begins_stretch(base, at)) ++at;
    bounds[k] = at;
  }
  // The string is never longer than its text: the pages of that much are faulted in by the parts.
  scratch_.clear();
  reserve_huge(scratch_, close - start);
  std::vector<std::size_t> lengths(parts);
  run_parts(executor_, parts, [&](std::size_t k) {
    lengths[k] = unescape_stretch(base, bounds[k], bounds[k + 1], nullptr);
    prefault_for_writing(scratch_.data() + (bounds[k] - start), bounds[k + 1] - bounds[k]);
  });
  std::vector<std::size_t> offsets(parts);
  std::size_t total = p - start;
  for (std::size_t k = 0; k < parts; ++k) {
    if (lengths[k] == kNotClean) return false;
    offsets[k] = total;
    total += lengths[k];
  }
  scratch_.resize(total);
  std::memcpy(scratch_.data(), base + start, p - start);
  run_parts(executor_, parts, [&](std::size_t k) {
    unescape_stretch(base, bounds[k], bounds[k + 1], scratch_.data() + offsets[k]);
  });
  return true;
}

bool TextReader::skip_string() {
  const auto* base = reinterpret_cast<const unsigned char*>(text_.data());
  while (true) {
    while (pos_ < text_.size()) {
      unsigned char c = base[pos_];
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++pos_;
    }
    if (pos_ >= text_.size()) return fail_here("EOF while parsing a string");
    unsigned char c = base[pos_++];
    if (c == '"') return true;
    if (c < 0x20) return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
    if (pos_ >= text_.size()) return fail_here("EOF while parsing a string");
    char e = text_[pos_++];
    if (e == 'u') {
      std::uint32_t n = 0;
      if (!parse_hex4(n)) return false;
    } else if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' && e != 'r' && e != 't') {
      return fail_here("invalid escape");
    }
  }
}

bool TextReader::skip_checked_string() {
  if (!rules_.check_skipped) return skip_string();
  std::string_view unused;
  return parse_string_in_parts(unused, false);
}

bool TextReader::read_string_view(std::string_view& out) {
  int c = peek_token();
  if (c == '"') {
    ++pos_;
    return parse_string(out);
  }
  if (c < 0) return eof_value();
  return invalid_type("a string");
}

bool TextReader::is_long_scratch(std::string_view s) const {
  return s.size() >= kHandedOverStringBytes && s.data() == scratch_.data();
}

bool TextReader::read_string(std::string& out) {
  std::string_view v;
  if (!read_string_view(v)) return false;
  if (is_long_scratch(v)) out = std::exchange(scratch_, std::string());
  else out.assign(v.data(), v.size());
  return true;
}

bool TextReader::read_bool(bool& out) {
  int c = peek_token();
  if (c == 't') {
    ++pos_;
    out = true;
    return parse_ident("rue");
  }
  if (c == 'f') {
    ++pos_;
    out = false;
    return parse_ident("alse");
  }
  if (c < 0) return eof_value();
  return invalid_type("a boolean");
}

bool TextReader::read_null_if_present(bool& is_null) {
  is_null = peek_token() == 'n';
  if (!is_null) return true;
  ++pos_;
  return parse_ident("ull");
}

bool TextReader::read_unit(std::string_view expected) {
  int c = peek_token();
  if (c == 'n') {
    ++pos_;
    return parse_ident("ull");
  }
  if (c < 0) return eof_value();
  return invalid_type(expected);
}

// After an optional minus (already taken). Integers keep their value up to 64 bits; anything
// with a fraction or exponent, and integers beyond 64 bits, are floats; -0 is one where the reader
// was told so.
bool TextReader::parse_number_after_sign(bool negative, NumberToken& out) {
  const std::size_t len = text_.size();
  if (pos_ >= len) return fail_here("EOF while parsing a value");
  char c = text_[pos_++];
  std::uint64_t mag = 0;
  bool overflow = false;
  // Decimal significand and its digit count (19 digits always fit), for the exact fast
  // conversion of floats below.
  std::uint64_t sig = 0;
  int sig_digits = 0;
  if (c == '0') {
    if (pos_ < len && is_digit(text_[pos_])) return fail_at_next("invalid number");
  } else if (c >= '1' && c <= '9') {
    mag = static_cast<std::uint64_t>(c - '0');
    int digits = 1;
    // Eight digits at a time while the value cannot pass 19 digits (a short number is told by its
    // eighth byte, without the whole test).
    for (std::uint32_t eight = 0; digits <= 11 && pos_ + 8 <= len && is_digit(text_[pos_ + 7]) &&
                                  eight_digits(text_.data() + pos_, eight);) {
      mag = mag * 100000000u + eight;
      digits += 8;
      pos_ += 8;
    }
    while (pos_ < len && is_digit(text_[pos_])) {
      auto d = static_cast<std::uint64_t>(text_[pos_] - '0');
      if (digits < 19) {
        mag = mag * 10 + d;
      } else if (!overflow) {
        if (mag > (std::numeric_limits<std::uint64_t>::max() - d) / 10) overflow = true;
        else mag = mag * 10 + d;
      }
      ++digits;
      ++pos_;
    }
    sig = mag;
    sig_digits = digits;
  } else {
    return fail_here("invalid number");
  }
  bool is_float = overflow;
  bool fraction_or_exponent = false;
  int frac_digits = 0;
  if (pos_ < len && text_[pos_] == '.') {
    is_float = true;
    fraction_or_exponent = true;
    ++pos_;
    if (pos_ >= len) return fail_at_next("EOF while parsing a value");
    if (!is_digit(text_[pos_])) return fail_at_next("invalid number");
    for (std::uint32_t eight = 0; sig_digits <= 11 && pos_ + 8 <= len && is_digit(text_[pos_ + 7]) &&
                                  eight_digits(text_.data() + pos_, eight);) {
      sig = sig * 100000000u + eight;
      sig_digits += 8;
      frac_digits += 8;
      pos_ += 8;
    }
    while (pos_ < len && is_digit(text_[pos_])) {
      if (sig_digits < 19) {
        sig = sig * 10 + static_cast<std::uint64_t>(text_[pos_] - '0');
        ++sig_digits;
        ++frac_digits;
      } else {
        sig_digits = 99;
      }
      ++pos_;
    }
  }
  long exp = 0;
  if (pos_ < len && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    is_float = true;
    fraction_or_exponent = true;
    ++pos_;
    bool neg_exp = false;
    if (pos_ < len && (text_[pos_] == '+' || text_[pos_] == '-')) neg_exp = text_[pos_++] == '-';
    if (pos_ >= len) return fail_here("EOF while parsing a value");
    if (!is_digit(text_[pos_])) {
      ++pos_;
      return fail_here("invalid number");
    }
    while (pos_ < len && is_digit(text_[pos_])) {
      if (exp < 100000) exp = exp * 10 + (text_[pos_] - '0');
      ++pos_;
    }
    if (neg_exp) exp = -exp;
  }
  out.end = pos_;
  if (!is_float) {
    if (!negative) {
      out.kind = Kind::unsigned_integer;
      out.u = mag;
      return true;
    }
    if (mag != 0 && mag <= (std::uint64_t{1} << 63)) {
      out.kind = Kind::signed_integer;
      out.i = static_cast<std::int64_t>(0 - mag);
      return true;
    }
    if (mag == 0) {
      out.kind = rules_.minus_zero_float ? Kind::floating : Kind::unsigned_integer;
      out.f = -0.0;
      out.u = 0;
      return true;
    }
  }
  out.kind = Kind::floating;
  out.wide_integer = !fraction_or_exponent;
  if (sig_digits <= 19 && exact_decimal(sig, exp - frac_digits, negative, out.f)) return true;
  std::string_view num = text_.substr(out.begin, out.end - out.begin);
  double d = 0.0;
  auto r = std::from_chars(num.data(), num.data() + num.size(), d);
  if (r.ec == std::errc::result_out_of_range) {
    if (decimal_text_overflows(num)) return fail_here("number out of range");
    d = negative ? -0.0 : 0.0;
  }
  out.f = d;
  return true;
}

bool TextReader::read_number(NumberToken& out) {
  int c = peek_token();
  out.begin = pos_;
  if (c == '-') {
    ++pos_;
    return parse_number_after_sign(true, out);
  }
  if (is_digit(c)) return parse_number_after_sign(false, out);
  if (c < 0) return eof_value();
  return fail_at_next("expected value");
}

namespace {

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// The byte literal at p: one to three digits, no leading zero, nothing of a longer number after
// them. Returns the end of the literal, or nullptr when none stands at p. `end` bounds the reads.
const char* byte_literal(const char* p, const char* end, unsigned& value) {
  auto digit = [end](const char* q) { return q < end && static_cast<unsigned>(*q - '0') < 10u; };
  if (!digit(p)) return nullptr;
  const char* q = p;
  unsigned v = static_cast<unsigned>(*q++ - '0');
  if (v != 0 && digit(q)) {
    v = v * 10 + static_cast<unsigned>(*q++ - '0');
    if (digit(q)) v = v * 10 + static_cast<unsigned>(*q++ - '0');
  }
  if (v > 255 || (q < end && (digit(q) || *q == '.' || *q == 'e' || *q == 'E'))) return nullptr;
  value = v;
  return q;
}

// Commas from p up to the next closing bracket (or the end): 16 bytes at a time, with byte-wide
// counters summed before they can overflow.
std::size_t commas_before_close(const char* p, const char* end) {
  std::size_t total = 0;
#if defined(__SSE2__)
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i close = _mm_set1_epi8(']');
  while (end - p >= 16) {
    const std::ptrdiff_t blocks = std::min<std::ptrdiff_t>((end - p) / 16, 255);
    __m128i counts = _mm_setzero_si128();
    bool closed = false;
    for (std::ptrdiff_t i = 0; i < blocks && !closed; ++i) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      closed = _mm_movemask_epi8(_mm_cmpeq_epi8(x, close)) != 0;
      if (!closed) {
        counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(x, comma));
        p += 16;
      }
    }
    const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    total += static_cast<std::size_t>(_mm_cvtsi128_si64(sums)) +
             static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    if (closed) break;
  }
#endif
  const char* stop = std::find(p, end, ']');
  return total + static_cast<std::size_t>(std::count(p, stop, ','));
}

// A long run gets room at once for every element up to the next closing bracket besides the
// `pending` ones already read, on huge pages: no regrowing copies, no fault per small page.
void reserve_for_run(std::vector<std::uint8_t>& out, std::size_t pending, const char* p, const char* end) {
  out.reserve(out.size() + pending + commas_before_close(p, end) + 1);
  advise_huge_pages(out.data() + out.size(), out.capacity() - out.size());
}

// Classes of the 64 bytes at p, one bit per byte (bit i for p[i]). Besides digits, commas, white
// space and zeros: the digits that tell a three-digit literal above 255 ('2', '5', 3-9 and 6-9).
struct WindowMasks {
  std::uint64_t digit = 0, comma = 0, white = 0, zero = 0, two = 0, five = 0, above_two = 0, above_five = 0;
};

WindowMasks window_masks(const char* p) {
  WindowMasks m;
#if defined(__SSE2__)
  const auto set = [](char c) { return _mm_set1_epi8(c); };
  // Digits compared as signed bytes once '0'..'9' are moved to the bottom of the signed range.
  const auto low = [](char c) { return _mm_set1_epi8(static_cast<char>(c - '0' - 128)); };
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const __m128i t = _mm_sub_epi8(x, set(static_cast<char>('0' + 128)));
    const auto bits = [k](__m128i mask) {
      return static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(mask))) << (16 * k);
    };
    m.digit |= bits(_mm_cmplt_epi8(t, low(':')));
    m.above_two |= bits(_mm_cmpgt_epi8(t, low('2')));
    m.above_five |= bits(_mm_cmpgt_epi8(t, low('5')));
    m.comma |= bits(_mm_cmpeq_epi8(x, set(',')));
    m.white |= bits(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, set(' ')), _mm_cmpeq_epi8(x, set('\n'))),
                                 _mm_or_si128(_mm_cmpeq_epi8(x, set('\t')), _mm_cmpeq_epi8(x, set('\r')))));
    m.zero |= bits(_mm_cmpeq_epi8(x, set('0')));
    m.two |= bits(_mm_cmpeq_epi8(x, set('2')));
    m.five |= bits(_mm_cmpeq_epi8(x, set('5')));
  }
#else
  for (int i = 0; i < 64; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    const char c = p[i];
    if (c >= '0' && c <= '9') m.digit |= bit;
    if (c > '2' && c <= '9') m.above_two |= bit;
    if (c > '5' && c <= '9') m.above_five |= bit;
    if (c == ',') m.comma |= bit;
    if (is_space(c)) m.white |= bit;
    if (c == '0') m.zero |= bit;
    if (c == '2') m.two |= bit;
    if (c == '5') m.five |= bit;
  }
#endif
  // Only digits count as above 2 or 5 (the signed comparison also takes bytes past '9').
  m.above_two &= m.digit;
  m.above_five &= m.digit;
  return m;
}

// A window's bytes, and the bytes before it that its reads need (a literal is loaded as the four
// bytes from two before its last digit).
constexpr std::ptrdiff_t kWindow = 64;
constexpr std::ptrdiff_t kWindowLead = 2;

// The elements in the 64 bytes at p (an element's start) up to the window's last comma, when that
// stretch is nothing but byte literals each followed by a comma and white space (as JSON writers
// print them): their values go to `dst` (room for 32) and their count to `count`; returns the offset
// of that comma. Returns 0 when the stretch holds anything else, which the caller then reads element
// by element. The elements are found from bit masks, so no branch depends on the length of a literal.
std::size_t take_byte_window(const char* p, std::uint8_t* dst, std::size_t& count) {
  const WindowMasks m = window_masks(p);
  if (m.comma == 0) return 0;
  const int last = 63 - std::countl_zero(m.comma);
  const std::uint64_t in = last == 63 ? ~std::uint64_t{0} : (std::uint64_t{2} << last) - 1;
  const std::uint64_t d = m.digit & in, c = m.comma & in, w = m.white & in;
  const std::uint64_t starts = d & ~(d << 1);
  const std::uint64_t ends = d & ~(d >> 1);
  // Three-digit literals above 255: 3xx-9xx, 26x-29x, 256-259.
  const std::uint64_t three_digits = starts & (d >> 2);
  const std::uint64_t above_255 =
      three_digits & (m.above_two | (m.two & ((m.above_five >> 1) | ((m.five >> 1) & (m.above_five >> 2)))));
  // Digits, commas and white space only, each comma right after a literal and each literal right
  // before a comma: so white space stands only after commas, and a digit follows it.
  const bool plain = (d | c | w) == in &&
                     (c & ~(d << 1)) == 0 &&
                     (ends & ~(c >> 1)) == 0 &&
                     (d & (d >> 1) & (d >> 2) & (d >> 3)) == 0 &&  // at most three digits
                     (starts & m.zero & (d >> 1)) == 0 &&          // no leading zero
                     above_255 == 0;
  if (!plain) return 0;
  // Each literal is loaded as the four bytes from two before its last digit; its length picks the
  // mask that keeps its digits and the '0's to take from them, which leaves the digits in the low
  // three bytes (zero before a shorter literal). One multiplication then forms 100a + 10b + c in
  // the third byte: the terms below it stay under 2^16, those above it only add multiples of 2^24.
  static constexpr std::uint32_t kKeep[] = {0x00FF0000u, 0x00FFFF00u, 0x00FFFFFFu};
  static constexpr std::uint32_t kZeros[] = {0x00300000u, 0x00303000u, 0x00303030u};
  constexpr std::uint32_t kPlaces = 1u | (10u << 8) | (100u << 16);
  std::uint64_t st = starts, en = ends;
  std::size_t n = 0;
  while (st != 0) {
    const auto b = static_cast<unsigned>(__builtin_ctzll(st));
    const auto e = static_cast<unsigned>(__builtin_ctzll(en));
    st &= st - 1;
    en &= en - 1;
    std::uint32_t word;
    std::memcpy(&word, p + e - 2, 4);
    const std::uint32_t digits = (word & kKeep[e - b]) - kZeros[e - b];
    dst[n++] = static_cast<std::uint8_t>((digits * kPlaces) >> 16);
  }
  count = n;
  return static_cast<std::size_t>(last);
}

// Reads [s, e) of the text from `begin` into `dst` when it is nothing but byte literals each followed
// by a comma and white space; false (with some of its bytes appended) when it holds anything else.
bool take_plain_stretch(const char* begin, const char* s, const char* e, std::vector<std::uint8_t>& dst) {
  std::uint8_t block[4096];
  std::size_t n = 0;
  const char* p = s;
  while (p < e) {
    if (sizeof block - n < kWindow / 2) {
      dst.insert(dst.end(), block, block + n);
      n = 0;
    }
    if (e - p >= kWindow && p - begin >= kWindowLead) {
      std::size_t count = 0;
      const std::size_t comma = take_byte_window(p, block + n, count);
      if (comma == 0) return false;
      n += count;
      p += comma + 1;
    } else {
      unsigned v = 0;
      const char* q = byte_literal(p, e, v);
      if (q == nullptr || q == e || *q != ',') return false;
      block[n++] = static_cast<std::uint8_t>(v);
      p = q + 1;
    }
    while (p < e && is_space(*p)) ++p;
  }
  dst.insert(dst.end(), block, block + n);
  return true;
}

// Long runs are read in parts on several threads; below this much text per part one thread is faster.
constexpr std::ptrdiff_t kPartText = std::ptrdiff_t{1} << 20;
constexpr std::size_t kMostParts = 4;
// The end of a run is looked for here within this much text; a longer run's parts look for it in
// their own stretches, side by side.
constexpr std::ptrdiff_t kEndProbeText = 4 * kPartText;

// After a comma: the element start past its white space.
const char* after_comma(const char* c, const char* end) {
  ++c;
  while (c < end && is_space(*c)) ++c;
  return c;
}

// The last comma in [from, to), or nullptr.
const char* last_comma_in(const char* from, const char* to) {
  while (to > from) {
    if (*--to == ',') return to;
  }
  return nullptr;
}

// One part of a long run: its stretch, what it read and whether the run's end is in it.
struct RunPart {
  const char* begin = nullptr;
  const char* end = nullptr;
  std::vector<std::uint8_t> bytes;
  bool plain = false;
  bool closes = false;
};

// The plain stretch of a long run from p (an element's start in the text from `begin`) up to the
// last comma before the run's closing bracket, read in parts side by side and appended to `out` in
// order. The parts meet after a comma and its white space; each part stops before the first
// closing bracket in it. When a part is not plain, the parts before it are kept and the rest is left
// to the caller. Returns where reading goes on and sets `comma` to the last comma taken (nullptr
// when nothing was).
const char* take_long_plain_run(const char* begin, const char* p, const char* end,
                                std::vector<std::uint8_t>& out, const char*& comma, Executor& executor) {
  comma = nullptr;
  if (end - p < 2 * kPartText) return p;
  const auto* close =
      static_cast<const char*>(std::memchr(p, ']', static_cast<std::size_t>(std::min(end - p, kEndProbeText))));
  const char* limit = end;
  if (close != nullptr) {
    limit = last_comma_in(p, close);
    if (limit == nullptr) return p;
  }
  const std::ptrdiff_t length = limit - p;
  const std::size_t parts = parts_worth(executor, static_cast<std::size_t>(length / kPartText), kMostParts);
  if (parts < 2) return p;
  std::vector<RunPart> run(1);
  run[0].begin = p;
  const std::ptrdiff_t step = length / static_cast<std::ptrdiff_t>(parts);
  for (std::size_t i = 1; i < parts; ++i) {
    const char* target = std::max(p + step * static_cast<std::ptrdiff_t>(i), run.back().begin);
    const auto* c = static_cast<const char*>(std::memchr(target, ',', static_cast<std::size_t>(limit - target)));
    if (c == nullptr) break;
    const char* next = after_comma(c, end);
    run.back().end = next;
    run.emplace_back().begin = next;
  }
  run.back().end = close != nullptr ? after_comma(limit, end) : end;
  const std::size_t before = out.size();
  // Two text bytes per element at least: untouched room costs no memory.
  out.reserve(before + static_cast<std::size_t>(length) / 2 + 1);
  advise_huge_pages(out.data() + before, out.capacity() - before);
  run_parts(executor, run.size(), [&](std::size_t i) {
    RunPart& part = run[i];
    if (close == nullptr) {
      if (const auto* c = static_cast<const char*>(
              std::memchr(part.begin, ']', static_cast<std::size_t>(part.end - part.begin)))) {
        const char* last = last_comma_in(part.begin, c);
        part.end = last == nullptr ? part.begin : after_comma(last, end);
        part.closes = true;
      }
    }
    std::vector<std::uint8_t>& dst = i == 0 ? out : part.bytes;
    if (i != 0) dst.reserve(static_cast<std::size_t>(part.end - part.begin) / 2 + 1);
    part.plain = take_plain_stretch(begin, part.begin, part.end, dst);
  });
  if (!run[0].plain) {
    out.resize(before);
    return p;
  }
  std::size_t kept = 1;
  while (kept < run.size() && !run[kept - 1].closes && run[kept].plain) ++kept;
  // The other parts' bytes are copied after the first part's: the pages they land on are faulted in
  // side by side first, since a fresh page costs more than its copy.
  std::vector<std::size_t> offsets(kept, out.size());
  for (std::size_t i = 1; i + 1 < kept; ++i) offsets[i + 1] = offsets[i] + run[i].bytes.size();
  const std::size_t total = offsets[kept - 1] + (kept > 1 ? run[kept - 1].bytes.size() : 0);
  out.reserve(total);
  run_parts(executor, kept - 1, [&](std::size_t i) {
    prefault_for_writing(out.data() + offsets[i + 1], run[i + 1].bytes.size());
  });
  out.resize(total);
  run_parts(executor, kept - 1, [&](std::size_t i) {
    RunPart& part = run[i + 1];
    if (!part.bytes.empty()) std::memcpy(out.data() + offsets[i + 1], part.bytes.data(), part.bytes.size());
    std::vector<std::uint8_t>().swap(part.bytes);
  });
  const char* next = run[kept - 1].end;
  if (next == p) return p;
  comma = last_comma_in(p, next);
  return next;
}

}  // namespace

bool TextReader::take_byte_run(std::vector<std::uint8_t>& out) {
  const char* p = text_.data() + pos_;
  const char* const end = text_.data() + text_.size();
  const char* taken = nullptr;
  // Only command arguments (the packed reading) are split: a library reading a document of its own
  // keeps to the caller's thread.
  if (pack_bytes_) p = take_long_plain_run(text_.data(), p, end, out, taken, executor_);
  // Bytes gather in a local block: stores to the list itself would make the compiler reload its
  // end after every byte.
  std::uint8_t block[4096];
  std::size_t n = 0;
  auto flush = [&] {
    if (out.capacity() - out.size() < n) reserve_for_run(out, n, p, end);
    out.insert(out.end(), block, block + n);
    n = 0;
  };
  // After a window that is not plain, elements are read one by one up to its end.
  const char* next_window = p;
  for (;;) {
    // (A literal's digits are gathered as a little-endian word.)
    while (std::endian::native == std::endian::little && p >= next_window && end - p >= kWindow &&
           p - text_.data() >= kWindowLead) {
      if (sizeof block - n < kWindow / 2) flush();
      std::size_t count = 0;
      const std::size_t comma = take_byte_window(p, block + n, count);
      if (comma == 0) {
        next_window = p + kWindow;
        break;
      }
      n += count;
      taken = p + comma;
      p = taken + 1;
      while (p < end && is_space(*p)) ++p;
    }
    unsigned v = 0;
    const char* q = byte_literal(p, end, v);
    if (q == nullptr) break;
    if (q < end && (*q == '.' || *q == 'e' || *q == 'E')) break;
    block[n++] = static_cast<std::uint8_t>(v);
    if (n == sizeof block) flush();
    taken = p = q;
    while (p < end && is_space(*p)) ++p;
    if (p == end || *p != ',') break;
    ++p;
    while (p < end && is_space(*p)) ++p;
  }
  out.insert(out.end(), block, block + n);
  if (taken == nullptr) return false;
  pos_ = static_cast<std::size_t>(taken - text_.data());
  return true;
}

namespace {

// A number as a run takes it: its decimal significand with every digit kept (at most 19), the
// power of ten that scales it, and its text.
struct PlainNumber {
  std::uint64_t sig = 0;
  long exp10 = 0;
  bool negative = false;
  bool is_float = false;  // a fraction or an exponent
  const char* begin = nullptr;
  const char* end = nullptr;
};

// The digits from p on, added to `sig` and counted in `digits`; false when they would pass 19.
[[gnu::always_inline]] inline bool take_digits(const char*& p, const char* end, std::uint64_t& sig, int& digits) {
  for (std::uint32_t eight = 0; digits <= 11 && end - p >= 8 && is_digit(p[7]) && eight_digits(p, eight);) {
    sig = sig * 100000000u + eight;
    digits += 8;
    p += 8;
  }
  while (p < end && is_digit(*p)) {
    if (digits == 19) return false;
    sig = sig * 10 + static_cast<std::uint64_t>(*p - '0');
    ++digits;
    ++p;
  }
  return true;
}

// The end of the number at p, in the forms a run takes; nullptr for anything else (no number, a
// malformed one, more than 19 digits, an exponent of more than four digits), which the element's
// own reading then takes or refuses.
[[gnu::always_inline]] inline const char* scan_plain_number(const char* p, const char* end, PlainNumber& n) {
  n.begin = p;
  n.negative = p < end && *p == '-';
  if (n.negative) ++p;
  if (p == end) return nullptr;
  int digits = 0;
  n.sig = 0;
  if (*p == '0') {
    ++p;
    if (p < end && is_digit(*p)) return nullptr;
  } else if (!is_digit(*p) || !take_digits(p, end, n.sig, digits)) {
    return nullptr;
  }
  n.is_float = false;
  long fraction_digits = 0;
  if (p < end && *p == '.') {
    ++p;
    if (p == end || !is_digit(*p)) return nullptr;
    const int before = digits;
    if (!take_digits(p, end, n.sig, digits)) return nullptr;
    fraction_digits = digits - before;
    n.is_float = true;
  }
  long exp = 0;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool negative_exp = false;
    if (p < end && (*p == '+' || *p == '-')) negative_exp = *p++ == '-';
    const char* const first = p;
    while (p < end && is_digit(*p)) {
      if (p - first == 4) return nullptr;
      exp = exp * 10 + (*p - '0');
      ++p;
    }
    if (p == first) return nullptr;
    if (negative_exp) exp = -exp;
    n.is_float = true;
  }
  n.exp10 = exp - fraction_digits;
  n.end = p;
  return p;
}

// Bytes a short number's reading may look at from its start: a sign, 20 digits, a point and the
// byte after them, with room to spare. A run reads numbers this far from the text's end without a
// bound check on each byte.
constexpr std::ptrdiff_t kShortNumberReach = 32;

// The digits from p on added to `sig`, at most `room` of them (which it counts down).
[[gnu::always_inline]] inline void take_short_digits(const char*& p, std::uint64_t& sig, int& room) {
  // A list's numbers are mostly short: their first four digits one at a time, which for one of a
  // few digits is fewer steps than a try at eight.
  for (int k = 0; k < 4; ++k) {
    const unsigned d = static_cast<unsigned char>(*p) - '0';
    if (d >= 10 || room == 0) return;
    sig = sig * 10 + d;
    --room;
    ++p;
  }
  // Then eight at a time: one at a time, each digit waits for the one before.
  for (std::uint32_t eight = 0; room >= 8 && eight_digits(p, eight);) {
    sig = sig * 100000000u + eight;
    room -= 8;
    p += 8;
  }
  for (unsigned d = static_cast<unsigned char>(*p) - '0'; d < 10 && room > 0; d = static_cast<unsigned char>(*p) - '0') {
    sig = sig * 10 + d;
    --room;
    ++p;
  }
}

// scan_plain_number for a number with kShortNumberReach bytes ahead of it, in its common forms: an
// optional minus, an integer, an optional fraction, 19 digits at most, no exponent. The same
// number, or nullptr for any other text, which scan_plain_number then reads: one plain pass with no
// bound checks, whose loads the branch predictor runs ahead of.
[[gnu::always_inline]] inline const char* scan_short_number(const char* p, PlainNumber& n) {
  n.begin = p;
  n.negative = *p == '-';
  if (n.negative) ++p;
  // One digit more than a run takes, to tell a number that passes 19.
  int room = 20;
  n.sig = 0;
  if (*p == '0') {
    ++p;
  } else if (is_digit(*p)) {
    take_short_digits(p, n.sig, room);
  } else {
    return nullptr;
  }
  n.is_float = *p == '.';
  n.exp10 = 0;
  if (n.is_float) {
    ++p;
    if (!is_digit(*p)) return nullptr;
    const int before = room;
    take_short_digits(p, n.sig, room);
    n.exp10 = room - before;
  }
  if (room == 0 || is_digit(*p) || *p == 'e' || *p == 'E') return nullptr;
  n.end = p;
  return p;
}

// An integer as read_f64 / read_f32 convert it (-0 is the float -0.0 only where the reader reads it so).
template <class F>
F plain_integer(const PlainNumber& n, bool minus_zero_float) {
  if (n.sig == 0) return n.negative && minus_zero_float ? -F{0} : F{0};
  const F magnitude = static_cast<F>(n.sig);
  return n.negative ? -magnitude : magnitude;
}

// The double the reader reads for `n`; false where its conversion would refuse it (out of range).
[[gnu::always_inline]] inline bool plain_f64(const PlainNumber& n, bool minus_zero_float, double& out) {
  if (!n.is_float) {
    out = plain_integer<double>(n, minus_zero_float);
    return true;
  }
  if (exact_decimal(n.sig, n.exp10, n.negative, out)) return true;
  return std::from_chars(n.begin, n.end, out).ec == std::errc();
}

// Below a float's last place, a double has 29 more bits.
constexpr int kBitsBelowFloat = 29;
constexpr std::uint64_t kFloatHalfway = std::uint64_t{1} << (kBitsBelowFloat - 1);
// Negative powers of ten, each the double nearest it.
constexpr double kInversePow10[] = {1e-0,  1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,  1e-8,  1e-9,  1e-10, 1e-11,
                                    1e-12, 1e-13, 1e-14, 1e-15, 1e-16, 1e-17, 1e-18, 1e-19, 1e-20, 1e-21, 1e-22};
// How near, in the double's last places, a double may stand to halfway between two floats and
// still round as the decimal it approximates: it is within three of them.
constexpr std::uint64_t kHalfwayMargin = 8;

// The float the reader reads for `n` (rounded once from the decimal), false where it would refuse
// it. Up to 19 digits scaled by a power of ten are formed in a double by one multiplication, within
// three of its last places of the decimal (three roundings: of the significand, of the power, of
// the product): away from halfway between two floats, that double rounds to the float the decimal
// rounds to. Near halfway, or near the ends of the float range, the decimal text is converted.
[[gnu::always_inline]] inline bool plain_f32(const PlainNumber& n, bool minus_zero_float, float& out) {
  if (!n.is_float) {
    out = plain_integer<float>(n, minus_zero_float);
    return true;
  }
  if (n.sig == 0) {
    out = n.negative ? -0.0f : 0.0f;
    return true;
  }
  if (n.exp10 >= -kMostExactPow10 && n.exp10 <= kMostExactPow10) {
    const double d = static_cast<double>(n.sig) * (n.exp10 < 0 ? kInversePow10[-n.exp10] : kExactPow10[n.exp10]);
    const std::uint64_t below = std::bit_cast<std::uint64_t>(d) & ((std::uint64_t{1} << kBitsBelowFloat) - 1);
    const bool near_halfway = below + kHalfwayMargin >= kFloatHalfway && below <= kFloatHalfway + kHalfwayMargin;
    if (d >= 0x1p-125 && d < 0x1p127 && !near_halfway) {
      const float f = static_cast<float>(d);
      out = n.negative ? -f : f;
      return true;
    }
  }
  // As read_f32 reads it: the token is first read as a double, which refuses what overflows one.
  double as_double = 0.0;
  if (std::from_chars(n.begin, n.end, as_double).ec != std::errc()) return false;
  from_chars_decimal(n.begin, n.end, out);
  return true;
}

#if defined(__x86_64__)
// A list's numbers mostly have the form of the number before them: times of one width, indexes of
// one digit count, a value repeated. A form once read is kept as where its digits stand and what its
// other bytes are (a minus, a point, the ',' after it), so that the next number of that form is told
// by one comparison of sixteen bytes and its digits are taken together, with no branch on its length.
struct NumberForm {
  __m128i bytes;                // the number it was taken from, and the ',' after it
  __m128i gather;               // shuffle indexes: the digits right-aligned, zero bytes before them
  std::uint32_t digits = 0;     // which bytes are digits
  std::uint32_t others = 0;     // which must equal `bytes`: the minus, the point, the ','
  std::uint32_t lead = 0;       // the first integer digit where more follow it: it may not be '0'
  std::ptrdiff_t length = 0;
  PlainNumber number;           // its sign, point and scale: what every number of the form shares
  bool held = false;
  int misses = 0;               // numbers read without a form in a row
};

// Numbers read without a form in a row after which a run stops learning forms (its values vary).
constexpr int kMostFormMisses = 4;

// One bit a byte: whether it is a digit.
[[gnu::always_inline]] inline std::uint32_t digit_bits(__m128i x) {
  const __m128i d = _mm_sub_epi8(x, _mm_set1_epi8('0'));
  return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d)));
}

// Takes the form of `n`, read by scan_short_number at p (with kShortNumberReach bytes ahead), where it
// has one: fifteen bytes at most, followed by a ','.
inline void learn_form(const char* p, const PlainNumber& n, NumberForm& form) {
  form.length = n.end - p;
  form.held = form.length <= 15 && *n.end == ',';
  if (!form.held) return;
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const std::uint32_t span = (2u << form.length) - 1;
  form.bytes = x;
  form.digits = digit_bits(x) & span;
  form.others = span & ~form.digits;
  alignas(16) std::uint8_t gather[16];
  std::memset(gather, 0x80, sizeof gather);
  int lane = 15;
  for (int at = static_cast<int>(form.length) - 1; at >= 0; --at) {
    if ((form.digits >> at) & 1) gather[lane--] = static_cast<std::uint8_t>(at);
  }
  form.gather = _mm_load_si128(reinterpret_cast<const __m128i*>(gather));
  const int first = n.negative ? 1 : 0;
  form.lead = ((form.digits >> (first + 1)) & 1) != 0 ? 1u << first : 0;
  form.number = n;
}

// The number at p when it has the form held (kShortNumberReach bytes ahead), as scan_short_number
// reads it; else nullptr.
[[gnu::target("ssse3")]] inline const char* read_in_form(const char* p, const NumberForm& form, PlainNumber& n) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const std::uint32_t same = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, form.bytes)));
  const std::uint32_t zeros = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8('0'))));
  const std::uint32_t off = ((digit_bits(x) & (form.digits | form.others)) ^ form.digits) |
                            ((same & form.others) ^ form.others) | (zeros & form.lead);
  if (off != 0) return nullptr;
  // Two digits a lane of 16 bits, four of 32, then eight: the first eight and the last.
  const __m128i v = _mm_shuffle_epi8(_mm_sub_epi8(x, _mm_set1_epi8('0')), form.gather);
  const __m128i pairs = _mm_maddubs_epi16(v, _mm_setr_epi8(10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1));
  const __m128i fours = _mm_madd_epi16(pairs, _mm_setr_epi16(100, 1, 100, 1, 100, 1, 100, 1));
  const __m128i eights = _mm_madd_epi16(_mm_packs_epi32(fours, fours),
                                        _mm_setr_epi16(10000, 1, 10000, 1, 10000, 1, 10000, 1));
  const auto both = static_cast<std::uint64_t>(_mm_cvtsi128_si64(eights));
  n = form.number;
  n.sig = (both & 0xFFFFFFFFu) * 100000000u + (both >> 32);
  n.begin = p;
  n.end = p + form.length;
  return n.end;
}

// The number at p (kShortNumberReach bytes ahead) as scan_short_number reads it: by the form held
// where it has that form, else byte by byte, its form then learnt unless the run's forms keep
// missing.
[[gnu::target("ssse3")]] inline const char* scan_by_form(const char* p, NumberForm& form, PlainNumber& n) {
  if (const char* q = form.held ? read_in_form(p, form, n) : nullptr; q != nullptr) {
    form.misses = 0;
    return q;
  }
  const char* q = scan_short_number(p, n);
  if (q != nullptr && ++form.misses <= kMostFormMisses) learn_form(p, n, form);
  else form.held = false;
  return q;
}
#endif

// The run of numbers at `pos` (an element's start), each converted by `convert`: see take_f32_run.
// With kForms, a number of the form of the one before is read by that form (see NumberForm).
template <bool kForms, class F, class Convert>
std::size_t take_number_run(std::string_view text, std::size_t& pos, std::span<F> out, Convert convert) {
  const char* p = text.data() + pos;
  const char* const end = text.data() + text.size();
  const char* taken = nullptr;
  std::size_t n = 0;
  PlainNumber number;
#if defined(__x86_64__)
  [[maybe_unused]] NumberForm form;
#endif
  while (n < out.size()) {
    const char* q = nullptr;
    if (end - p >= kShortNumberReach) {
#if defined(__x86_64__)
      if constexpr (kForms) q = scan_by_form(p, form, number);
      else q = scan_short_number(p, number);
#else
      q = scan_short_number(p, number);
#endif
    }
    if (q == nullptr) q = scan_plain_number(p, end, number);
    if (q == nullptr || !convert(number, out[n])) break;
    ++n;
    taken = p = q;
    // The separators lists are written with: "," or ", " before the next element.
    if (end - p >= 3 && p[0] == ',') {
      const int spaced = p[1] == ' ';
      if (!is_space(p[1 + spaced])) {
        p += 1 + spaced;
        continue;
      }
    }
    while (p < end && is_space(*p)) ++p;
    if (p == end || *p != ',') break;
    ++p;
    while (p < end && is_space(*p)) ++p;
  }
  if (taken != nullptr) pos = static_cast<std::size_t>(taken - text.data());
  return n;
}

#if defined(__x86_64__)
template <class F, class Convert>
[[gnu::target("ssse3"), gnu::flatten]] std::size_t take_number_run_in_forms(std::string_view text, std::size_t& pos,
                                                                             std::span<F> out, Convert convert) {
  return take_number_run<true>(text, pos, out, convert);
}
#endif

// The run, by forms where this processor has the instructions for them.
template <class F, class Convert>
std::size_t take_any_number_run(std::string_view text, std::size_t& pos, std::span<F> out, Convert convert) {
#if defined(__x86_64__)
  static const bool forms = __builtin_cpu_supports("ssse3");
  if (forms) return take_number_run_in_forms(text, pos, out, convert);
#endif
  return take_number_run<false>(text, pos, out, convert);
}

}  // namespace

std::size_t TextReader::elements_before_close() const {
  return commas_before_close(text_.data() + pos_, text_.data() + text_.size()) + 1;
}

std::size_t TextReader::take_f32_run(std::span<float> out) {
  const bool minus_zero_float = rules_.minus_zero_float;
  return take_any_number_run(text_, pos_, out,
                         [minus_zero_float](const PlainNumber& n, float& f) { return plain_f32(n, minus_zero_float, f); });
}

std::size_t TextReader::take_f64_run(std::span<double> out) {
  const bool minus_zero_float = rules_.minus_zero_float;
  return take_any_number_run(text_, pos_, out,
                         [minus_zero_float](const PlainNumber& n, double& d) { return plain_f64(n, minus_zero_float, d); });
}

std::size_t TextReader::take_integer_run(std::span<std::int64_t> out, std::int64_t min, std::int64_t max) {
  return take_any_number_run(text_, pos_, out, [min, max](const PlainNumber& n, std::int64_t& value) {
    if (n.is_float) return false;
    if (n.negative) {
      // -0 reads as a float under some rules: its own reading tells.
      if (n.sig == 0 || n.sig > (std::uint64_t{1} << 63)) return false;
      value = static_cast<std::int64_t>(0 - n.sig);
      return value >= min;
    }
    if (n.sig > static_cast<std::uint64_t>(max)) return false;
    value = static_cast<std::int64_t>(n.sig);
    return true;
  });
}

bool TextReader::read_f64(double& out) {
  int c = peek_token();
  if (c != '-' && !is_digit(c)) {
    if (c < 0) return eof_value();
    return invalid_type("f64");
  }
  NumberToken n;
  if (!read_number(n)) return false;
  switch (n.kind) {
    case Kind::unsigned_integer: out = static_cast<double>(n.u); break;
    case Kind::signed_integer: out = static_cast<double>(n.i); break;
    default: out = n.f;
  }
  return true;
}

bool TextReader::read_f32(float& out) {
  int c = peek_token();
  if (c != '-' && !is_digit(c)) {
    if (c < 0) return eof_value();
    return invalid_type("f32");
  }
  NumberToken n;
  if (!read_number(n)) return false;
  switch (n.kind) {
    case Kind::unsigned_integer: out = static_cast<float>(n.u); break;
    case Kind::signed_integer: out = static_cast<float>(n.i); break;
    default: {
      // Rounded once from the decimal text, not through the 64-bit float.
      std::string_view num = text_.substr(n.begin, n.end - n.begin);
      // Past a float's range it reads as infinity or zero of its sign.
      from_chars_decimal(num.data(), num.data() + num.size(), out);
    }
  }
  return true;
}

std::string TextReader::found_of(const NumberToken& n) const {
  if (n.kind != Kind::floating || !n.wide_integer || !rules_.wide_integers) return found_number(n);
  std::string s = "integer `";
  s += text_.substr(n.begin, n.end - n.begin);
  s += '`';
  return s;
}

std::string TextReader::integer_refusal(const NumberToken& n, std::string_view word) const {
  const bool by_type = n.kind == Kind::floating && !(n.wide_integer && rules_.wide_integers);
  std::string m = by_type ? "invalid type: " : "invalid value: ";
  m += found_of(n);
  m += ", expected ";
  m += word;
  return m;
}

bool TextReader::read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view word) {
  int c = peek_token();
  if (c != '-' && !is_digit(c)) {
    if (c < 0) return eof_value();
    return invalid_type(word);
  }
  NumberToken n;
  if (!read_number(n)) return false;
  if (n.kind == Kind::floating || n.kind == Kind::signed_integer || n.u > max) {
    return fail_here(integer_refusal(n, word));
  }
  out = n.u;
  return true;
}

bool TextReader::read_signed(std::int64_t& out, std::int64_t min, std::int64_t max, std::string_view word) {
  int c = peek_token();
  if (c != '-' && !is_digit(c)) {
    if (c < 0) return eof_value();
    return invalid_type(word);
  }
  NumberToken n;
  if (!read_number(n)) return false;
  bool in_range = (n.kind == Kind::unsigned_integer && n.u <= static_cast<std::uint64_t>(max)) ||
                  (n.kind == Kind::signed_integer && n.i >= min);
  if (!in_range) {
    return fail_here(integer_refusal(n, word));
  }
  out = n.kind == Kind::unsigned_integer ? static_cast<std::int64_t>(n.u) : n.i;
  return true;
}

namespace {
// Elements an array gathers on the reader's element stack before it goes on in a vector of its own:
// short arrays are sized once, long ones are not moved a second time.
constexpr std::size_t kStackedArrayElements = 32;
}  // namespace

bool TextReader::read_value(Value& out) {
  int c = peek_token();
  switch (c) {
    case -1: return eof_value();
    case 'n':
      ++pos_;
      out = Value();
      return parse_ident("ull");
    case 't':
      ++pos_;
      out = Value(true);
      return parse_ident("rue");
    case 'f':
      ++pos_;
      out = Value(false);
      return parse_ident("alse");
    case '"': {
      ++pos_;
      std::string_view s;
      if (!parse_string(s)) return false;
      if (is_long_scratch(s)) {
        out = Value(std::exchange(scratch_, std::string()));
      } else if (writable_ != nullptr && s.size() >= kHandedOverStringBytes) {
        out = Value::lent(s);
      } else {
        out = Value(s);
      }
      return true;
    }
    case '[': {
      if (!take_budget()) return false;
      ++pos_;
      // The first elements gather on the element stack; a long array goes on in a vector of its own.
      const std::size_t base = element_stack_.size();
      Array long_array;
      std::vector<std::uint8_t> packed;
      bool packing = pack_bytes_;
      bool first = true, has = false;
      for (;;) {
        if (!next_element(first, has)) return false;
        if (!has) break;
        if (packing) {
          if (take_byte_run(packed)) continue;
          // Another element: the bytes so far become Values and the array is read as usual.
          packing = false;
          if (!packed.empty()) {
            long_array.reserve(packed.size() + 1);
            for (std::uint8_t b : packed) long_array.emplace_back(std::uint64_t{b});
            packed = {};
          }
        }
        if (long_array.empty() && element_stack_.size() - base < kStackedArrayElements) {
          // A container is read aside: reading it may move the stacks.
          const int e = peek_token();
          if (e == '[' || e == '{') {
            Value v;
            if (!read_value(v)) return false;
            element_stack_.push_back(std::move(v));
          } else if (!read_value(element_stack_.emplace_back())) {
            return false;
          }
          continue;
        }
        if (long_array.empty()) {
          long_array.reserve(2 * kStackedArrayElements);
          long_array.assign(std::make_move_iterator(element_stack_.begin() + static_cast<std::ptrdiff_t>(base)),
                            std::make_move_iterator(element_stack_.end()));
          element_stack_.resize(base);
        }
        long_array.emplace_back();
        if (!read_value(long_array.back())) return false;
      }
      if (!end_array()) return false;
      if (packing) {
        out = Value(PackedBytes{std::move(packed)});
      } else if (!long_array.empty()) {
        out = Value(std::move(long_array));
      } else {
        Array a(std::make_move_iterator(element_stack_.begin() + static_cast<std::ptrdiff_t>(base)),
                std::make_move_iterator(element_stack_.end()));
        element_stack_.resize(base);
        out = Value(std::move(a));
      }
      return true;
    }
    case '{': {
      if (!take_budget()) return false;
      ++pos_;
      const std::size_t base = member_stack_.size();
      bool first = true, has = false;
      std::string_view key;
      for (;;) {
        if (!next_key(first, has, key)) return false;
        if (!has) break;
        member_stack_.emplace_back().key.append(key.data(), key.size());
        // Compact text has the colon right after the key.
        if (pos_ < text_.size() && text_[pos_] == ':') ++pos_;
        else if (!member_colon()) return false;
        const int m = peek_token();
        if (m == '[' || m == '{') {
          Value v;
          if (!read_value(v)) return false;
          member_stack_.back().value = std::move(v);
        } else if (!read_value(member_stack_.back().value)) {
          return false;
        }
      }
      if (!end_object()) return false;
      const std::span<Member> members(member_stack_.data() + base, member_stack_.size() - base);
      out = rules_.document_order ? Value::in_document_order(members) : Value(Object::take_members(members));
      member_stack_.resize(base);
      return true;
    }
    default: {
      if (c != '-' && !is_digit(c)) return fail_at_next("expected value");
      NumberToken n;
      if (!read_number(n)) return false;
      switch (n.kind) {
        case Kind::unsigned_integer: out = Value(n.u); break;
        case Kind::signed_integer: out = Value(n.i); break;
        default: out = Value(n.f);
      }
      return true;
    }
  }
}

// read_value's steps without the Values, and strings checked without being copied: the same
// acceptance and messages. The budget bounds the recursion as it bounds read_value's.
bool TextReader::drop_value() {
  const int c = peek_token();
  switch (c) {
    case -1: return eof_value();
    case 'n': ++pos_; return parse_ident("ull");
    case 't': ++pos_; return parse_ident("rue");
    case 'f': ++pos_; return parse_ident("alse");
    case '"': {
      ++pos_;
      std::string_view s;
      return parse_string_in_parts(s, false);
    }
    case '[': {
      if (!take_budget()) return false;
      ++pos_;
      bool first = true, has = false;
      for (;;) {
        if (!next_element(first, has)) return false;
        if (!has) break;
        if (!drop_value()) return false;
      }
      return end_array();
    }
    case '{': {
      if (!take_budget()) return false;
      ++pos_;
      bool first = true, has = false;
      std::string_view key;
      for (;;) {
        if (!next_key(first, has, key)) return false;
        if (!has) break;
        if (pos_ < text_.size() && text_[pos_] == ':') ++pos_;
        else if (!member_colon()) return false;
        if (!drop_value()) return false;
      }
      return end_object();
    }
    default: {
      if (c != '-' && !is_digit(c)) return fail_at_next("expected value");
      NumberToken n;
      return read_number(n);
    }
  }
}

// Iterative: open brackets live on skip_stack_, not on the call stack. They take no budget unless
// the document counts skipped nesting; then a skipped value cannot nest deeper than a read one.
bool TextReader::skip_value() {
  skip_stack_.clear();
  for (;;) {
    int c = peek_token();
    bool opened = false;
    switch (c) {
      case -1: return eof_value();
      case 'n': ++pos_; if (!parse_ident("ull")) return false; break;
      case 't': ++pos_; if (!parse_ident("rue")) return false; break;
      case 'f': ++pos_; if (!parse_ident("alse")) return false; break;
      case '"': ++pos_; if (!skip_checked_string()) return false; break;
      case '[':
      case '{':
        // The levels open above this value are kNestingBudget minus the budget left; this bracket adds one
        // more to those on the stack.
        if (rules_.count_skipped && rules_.budget <= skip_stack_.size() + 1) {
          return fail_at_next("recursion limit exceeded");
        }
        ++pos_;
        skip_stack_ += static_cast<char>(c);
        opened = true;
        break;
      default: {
        if (c != '-' && !is_digit(c)) return fail_at_next("expected value");
        if (rules_.check_skipped) {
          NumberToken n;
          if (!read_number(n)) return false;
          break;
        }
        // Grammar only: a skipped number is not converted, so no range refusal.
        if (c == '-') ++pos_;
        const std::size_t len = text_.size();
        if (pos_ >= len) return fail_here("EOF while parsing a value");
        char d = text_[pos_++];
        if (d == '0') {
          if (pos_ < len && is_digit(text_[pos_])) return fail_at_next("invalid number");
        } else if (d >= '1' && d <= '9') {
          while (pos_ < len && is_digit(text_[pos_])) ++pos_;
        } else {
          return fail_here("invalid number");
        }
        if (pos_ < len && text_[pos_] == '.') {
          ++pos_;
          if (pos_ >= len) return fail_at_next("EOF while parsing a value");
          if (!is_digit(text_[pos_])) return fail_at_next("invalid number");
          while (pos_ < len && is_digit(text_[pos_])) ++pos_;
        }
        if (pos_ < len && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
          ++pos_;
          if (pos_ < len && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
          if (pos_ >= len) return fail_here("EOF while parsing a value");
          if (!is_digit(text_[pos_++])) return fail_here("invalid number");
          while (pos_ < len && is_digit(text_[pos_])) ++pos_;
        }
      }
    }
    if (skip_stack_.empty()) return true;
    // After a value, or right after an opening bracket: close what can be closed, then find the
    // start of the next element or member.
    bool accept_comma = !opened;
    for (;;) {
      char frame = skip_stack_.back();
      int n = peek_token();
      if (n == ',' && accept_comma) {
        ++pos_;
        const int after = peek_token();
        if (rules_.check_skipped && ((after == ']' && frame == '[') || (after == '}' && frame == '{'))) {
          return fail_at_next("trailing comma");
        }
        break;
      }
      if ((n == ']' && frame == '[') || (n == '}' && frame == '{')) {
        ++pos_;
        skip_stack_.pop_back();
        if (skip_stack_.empty()) return true;
        accept_comma = true;
        continue;
      }
      if (n < 0) return fail_at_next(frame == '[' ? "EOF while parsing a list" : "EOF while parsing an object");
      if (accept_comma) return fail_at_next(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
      break;
    }
    if (skip_stack_.back() == '{') {
      int k = peek_token();
      if (k < 0) return fail_at_next("EOF while parsing an object");
      if (k != '"') return fail_at_next("key must be a string");
      ++pos_;
      if (!skip_checked_string()) return false;
      if (!member_colon()) return false;
    }
  }
}

std::vector<std::size_t> TextReader::part_starts(std::size_t count) const {
  std::vector<std::size_t> starts;
  if (count < 2 || pos_ >= text_.size()) return starts;
  const char* const base = text_.data();
  const char* const end = base + text_.size();
  const std::size_t step = (text_.size() - pos_) / count;
  const char* from = base + pos_;
  for (std::size_t k = 1; k < count; ++k) {
    const char* p = std::max(from, base + pos_ + step * k);
    while (p < end) {
      const auto* comma = static_cast<const char*>(std::memchr(p, ',', static_cast<std::size_t>(end - p)));
      if (comma == nullptr) return starts;
      p = comma + 1;
      const char* before = comma;
      while (before > from && is_space(before[-1])) --before;
      if (before == from || before[-1] != '}') continue;
      const char* after = p;
      while (after < end && is_space(*after)) ++after;
      if (after < end && *after == '{') {
        starts.push_back(static_cast<std::size_t>(after - base));
        from = after;
        break;
      }
    }
  }
  return starts;
}

TextReader TextReader::part_reader(std::size_t at) const {
  TextReader part(text_, pack_bytes_ ? ByteArrays::packed : ByteArrays::as_values);
  part.pos_ = at;
  part.rules_ = rules_;
  return part;
}

void TextReader::take_up(const TextReader& part) {
  pos_ = part.pos_;
  rules_ = part.rules_;
}

bool TextReader::finish() {
  if (peek_token() >= 0) return fail_at_next("trailing characters");
  return true;
}

bool drop_value(TextReader& reader) { return reader.drop_value(); }

bool read_members(TextReader& reader, const std::function<bool(std::string_view key, TextReader& reader)>& read_member) {
  if (!reader.begin_object("a map")) return false;
  bool first = true, has = false;
  std::string_view key;
  for (;;) {
    if (!reader.next_key(first, has, key)) return false;
    if (!has) break;
    if (!reader.member_colon() || !read_member(key, reader)) return false;
  }
  return reader.end_object();
}

Result<Value> parse(std::string_view text) {
  TextReader reader(text);
  Value v;
  if (!reader.read_value(v) || !reader.finish()) return fail(reader.error_text());
  return v;
}

Result<Value> parse_arguments(std::string_view text, Executor& executor) {
  TextReader reader(text, ByteArrays::packed, executor);
  Value v;
  if (!reader.read_value(v) || !reader.finish()) return fail(reader.error_text());
  return v;
}

}  // namespace bw::json
