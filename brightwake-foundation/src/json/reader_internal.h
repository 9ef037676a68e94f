// What the reader's files share: digit and white-space tests, exact decimal scaling, eight digits at a
// time, and the count of elements before an array's close.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace bw::json::reader_detail {

inline bool is_digit(int c) { return c >= '0' && c <= '9'; }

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

inline bool is_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// Commas from p up to the next closing bracket (or the end), counted 16 bytes at a time.
std::size_t commas_before_close(const char* p, const char* end);

// Where the string whose text runs from `p` (never an escaped byte) on ends: the index of its
// closing quote, or `size`. Only quotes and backslashes are looked at.
std::size_t closing_quote(const unsigned char* base, std::size_t p, std::size_t size);

#if defined(__SSE2__)
// The bytes of a block that end a plain run inside a string, one bit each: quotes, backslashes and,
// as signed bytes below 0x20, the control characters and the bytes from 0x80 up.
[[gnu::always_inline]] inline int string_stops(__m128i x) {
  const __m128i quotes = _mm_cmpeq_epi8(x, _mm_set1_epi8('"'));
  const __m128i backslashes = _mm_cmpeq_epi8(x, _mm_set1_epi8('\\'));
  return _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(quotes, backslashes), _mm_cmplt_epi8(x, _mm_set1_epi8(0x20))));
}
#endif

// After a string's opening quote at `pos` (with 16 bytes or more of `text` from there): the length of
// its text where it is plain ASCII closing within those 16 bytes (most keys and names), else -1.
[[gnu::always_inline]] inline int short_plain_string(std::string_view text, std::size_t pos) {
#if defined(__SSE2__)
  if (text.size() - pos < 16) return -1;
  const int mask = string_stops(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + pos)));
  if (mask == 0) return -1;
  const int plain = __builtin_ctz(static_cast<unsigned>(mask));
  return text[pos + static_cast<std::size_t>(plain)] == '"' ? plain : -1;
#else
  (void)text;
  (void)pos;
  return -1;
#endif
}

// In a text already read through whole as well-formed, the end of the value whose first byte
// stands at `at`: found by its quotes and brackets alone, never reading past `text`.
std::size_t checked_value_end(std::string_view text, std::size_t at);

}  // namespace bw::json::reader_detail
