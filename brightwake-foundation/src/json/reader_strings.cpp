// The reader's strings: the scan for a string's end, unescaping (in parts for long ones) and UTF-8
// checks, apart because their speed tricks (16- and 64-byte blocks) are theirs alone.
#include "brightwake/json/reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "brightwake/foundation/large_buffers.h"
#include "brightwake/foundation/text.h"
#include "reader_internal.h"

namespace bw::json {

using namespace reader_detail;

namespace {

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

}  // namespace

// Where the string whose text runs from `p` on ends: the index of its closing quote, or `size`. Only
// quotes and backslashes are looked at (the reader checks the rest), 64 bytes at a time while no two
// backslashes stand side by side: a lone backslash escapes the byte after it, so a quote is the
// string's end unless a backslash stands just before it. A block with a run of backslashes is
// stepped through.
std::size_t reader_detail::closing_quote(const unsigned char* base, std::size_t p, std::size_t size) {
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

namespace {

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
  // Most strings (keys, names) are plain ASCII ending within the next 16 bytes.
  if (const int plain = short_plain_string(text_, pos_); plain >= 0) {
    out = text_.substr(pos_, static_cast<std::size_t>(plain));
    pos_ += static_cast<std::size_t>(plain) + 1;
    return true;
  }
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

}  // namespace bw::json
