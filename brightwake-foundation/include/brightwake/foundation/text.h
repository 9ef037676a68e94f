// Text helpers shared by importers and contracts: UTF-8 checks, Unicode white space and case, rounding.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/foundation/bytes.h"
#include "brightwake/foundation/result.h"

namespace bw {

// Ok, or "invalid utf-8 sequence of N bytes from index I" / "incomplete utf-8 byte sequence from index I".
Status validate_utf8(std::string_view bytes);
// Replaces each maximal invalid subsequence with U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);
// Appends one code point as UTF-8 (the caller passes a valid scalar value).
void append_utf8(std::string& out, char32_t c);
// Writes `c` as UTF-8 at `out` (room for 4 bytes); answers the end of what it wrote.
char* put_utf8(char* out, char32_t c);

// Unicode White_Space (U+FEFF is not white space).
bool is_unicode_white_space(char32_t c);
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
// Splits on runs of Unicode white space; no empty pieces.
std::vector<std::string_view> split_whitespace(std::string_view text);
// Splits at every white-space character: two in a row give an empty piece, "" gives one.
std::vector<std::string_view> split_at_each_white_space(std::string_view text);

// Full Unicode case mapping (ICU), locale-independent; bytes that are not UTF-8 pass through unchanged.
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

// Rounds halves away from zero (2.5 -> 3, -2.5 -> -3).
double round_half_away(double x);

// Whether a decimal float text ([-]digits[.digits][e[+|-]digits]) that from_chars found out of range
// is too large rather than too small: the power of ten of its first significant digit, exponent
// included, is positive. from_chars flags both alike and leaves its value untouched.
bool decimal_text_overflows(std::string_view num);

// Counters that stop at their maximum instead of wrapping.
constexpr std::uint32_t saturating_add_u32(std::uint32_t a, std::uint32_t b) {
  return (a > UINT32_MAX - b) ? UINT32_MAX : a + b;
}
constexpr void saturating_bump(std::uint32_t& counter, std::uint32_t by = 1) { counter = saturating_add_u32(counter, by); }
constexpr std::uint64_t saturating_add_u64(std::uint64_t a, std::uint64_t b) {
  return (a > UINT64_MAX - b) ? UINT64_MAX : a + b;
}
// Signed 64-bit sums and differences that stop at the ends of the range.
constexpr std::int64_t saturating_add_i64(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) return b > 0 ? INT64_MAX : INT64_MIN;
  return out;
}
constexpr std::int64_t saturating_sub_i64(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_sub_overflow(a, b, &out)) return b < 0 ? INT64_MAX : INT64_MIN;
  return out;
}
constexpr std::uint64_t saturating_mul_u64(std::uint64_t a, std::uint64_t b) {
  return (a != 0 && b > UINT64_MAX / a) ? UINT64_MAX : a * b;
}

}  // namespace bw
