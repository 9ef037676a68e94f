// Values of a text already read through whole as well-formed (a request's arguments, checked by the
// front door before it hands them on): skipped by their quotes and brackets alone, 64 bytes at a
// time, as nothing in them can be refused any more.
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "brightwake/json/value_extent.h"
#include "reader_internal.h"

namespace bw::json::reader_detail {

namespace {

bool ends_scalar(unsigned char c) { return c == ',' || c == ']' || c == '}' || c == ':' || is_space(c); }

// One byte at a time from `p` to `to` (or to the container's end), `depth` brackets open and
// `in_string` telling whether `p` is inside a string; an escape may step one byte past `to`.
// Answers the index past the container's closing bracket, or 0 where it does not close there.
std::size_t step_bytes(const unsigned char* base, std::size_t& p, std::size_t to, std::size_t& depth, bool& in_string) {
  for (; p < to; ++p) {
    const unsigned char c = base[p];
    if (in_string) {
      if (c == '\\') ++p;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if ((c == ']' || c == '}') && --depth == 0) {
      return p + 1;
    }
  }
  return 0;
}

#if defined(__SSE2__)
struct Block {
  std::uint64_t quotes = 0;
  std::uint64_t backslashes = 0;
  std::uint64_t opens = 0;
  std::uint64_t closes = 0;
};

Block block_at(const unsigned char* p) {
  Block b;
  const auto bits = [](__m128i eq, int k) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(eq))) << (16 * k);
  };
  for (int k = 0; k < 4; ++k) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    // '[' and '{' differ in one bit (0x20), as do ']' and '}'.
    const __m128i folded = _mm_or_si128(x, _mm_set1_epi8(0x20));
    b.quotes |= bits(_mm_cmpeq_epi8(x, _mm_set1_epi8('"')), k);
    b.backslashes |= bits(_mm_cmpeq_epi8(x, _mm_set1_epi8('\\')), k);
    b.opens |= bits(_mm_cmpeq_epi8(folded, _mm_set1_epi8('{')), k);
    b.closes |= bits(_mm_cmpeq_epi8(folded, _mm_set1_epi8('}')), k);
  }
  return b;
}

// The bytes of the block inside strings (each opening quote included, each closing one not), from
// its unescaped quotes and whether it began inside one (`inside`, all ones or none, carried on).
std::uint64_t string_bytes(std::uint64_t quotes, std::uint64_t& inside) {
  std::uint64_t m = quotes;
  m ^= m << 1;
  m ^= m << 2;
  m ^= m << 4;
  m ^= m << 8;
  m ^= m << 16;
  m ^= m << 32;
  m ^= inside;
  inside = (m >> 63) != 0 ? ~std::uint64_t{0} : 0;
  return m;
}
#endif

// From `p`, `depth` brackets open and `in_string` telling whether `p` is inside a string, up to
// `size`: the index past the closing bracket that closes them all, or 0 where that is not before
// `size` (`p` then at `size`, or one past it after an escape at the end).
std::size_t scan_brackets(const unsigned char* base, std::size_t& p, std::size_t size, std::size_t& depth,
                          bool& in_string) {
#if defined(__SSE2__)
  while (p + 64 <= size) {
    const Block b = block_at(base + p);
    if (b.backslashes != 0) {
      // Escapes are rare: their block goes a byte at a time.
      if (const std::size_t end = step_bytes(base, p, p + 64, depth, in_string); end != 0) return end;
      continue;
    }
    std::uint64_t inside = in_string ? ~std::uint64_t{0} : 0;
    const std::uint64_t strings = string_bytes(b.quotes, inside);
    in_string = inside != 0;
    const std::uint64_t opens = b.opens & ~strings;
    const std::uint64_t closes = b.closes & ~strings;
    if (closes == 0) {
      depth += static_cast<std::size_t>(__builtin_popcountll(opens));
    } else {
      for (std::uint64_t brackets = opens | closes; brackets != 0; brackets &= brackets - 1) {
        const int i = __builtin_ctzll(brackets);
        if ((opens >> i) & 1) {
          ++depth;
        } else if (--depth == 0) {
          return p + static_cast<std::size_t>(i) + 1;
        }
      }
    }
    p += 64;
  }
#endif
  return step_bytes(base, p, size, depth, in_string);
}

// From `at`, an opening bracket, the index past its closing one (or the text's end).
std::size_t container_end(const unsigned char* base, std::size_t at, std::size_t size) {
  std::size_t depth = 0;
  bool in_string = false;
  std::size_t p = at;
  const std::size_t end = scan_brackets(base, p, size, depth, in_string);
  return end != 0 ? end : size;
}

}  // namespace

std::size_t checked_value_end(std::string_view text, std::size_t at) {
  const auto* base = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  if (at >= size) return size;
  const unsigned char c = base[at];
  if (c == '"') {
    const std::size_t close = closing_quote(base, at + 1, size);
    return close < size ? close + 1 : size;
  }
  if (c == '[' || c == '{') return container_end(base, at, size);
  std::size_t p = at + 1;
  while (p < size && !ends_scalar(base[p])) ++p;
  return p;
}

}  // namespace bw::json::reader_detail

namespace bw::json {

std::size_t ValueExtent::scan(const char* text, std::size_t size, bool whole) {
  using reader_detail::closing_quote;
  const auto* base = reinterpret_cast<const unsigned char*>(text);
  if (kind_ == Kind::unknown) {
    if (p_ >= size) return 0;
    const unsigned char c = base[p_];
    if (c == '[' || c == '{') {
      kind_ = Kind::container;
    } else {
      kind_ = c == '"' ? Kind::string : Kind::scalar;
      ++p_;
    }
  }
  if (p_ >= size) return kind_ == Kind::scalar && whole ? size : 0;
  switch (kind_) {
    case Kind::container:
      return reader_detail::scan_brackets(base, p_, size, depth_, in_string_);
    case Kind::string: {
      if (const std::size_t close = closing_quote(base, p_, size); close < size) return close + 1;
      // An odd run of backslashes at the end escapes the first byte still to come.
      std::size_t run = 0;
      while (size - run > p_ && base[size - run - 1] == '\\') ++run;
      p_ = size + run % 2;
      return 0;
    }
    default:
      while (p_ < size && !reader_detail::ends_scalar(base[p_])) ++p_;
      return p_ < size || whole ? p_ : 0;
  }
}

}  // namespace bw::json
