// Number text of the JSON writer: integer digits (sixteen at a time) and the shortest digits of
// floats laid out as the contracts print them; apart because it is the writer's own speed trick.
#include "brightwake/json/writer.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "brightwake/foundation/byte_io.h"
#include "writer_internal.h"

namespace bw::json {

namespace {

// "00" to "99".
constexpr auto kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    pairs[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

void put_digit_pair(std::uint32_t two, char* at) { std::memcpy(at, kDigitPairs.data() + 2 * two, 2); }

// The 8 digits of v < 10^8, leading zeros included, ending just before `end`. v / 10^6 is taken as
// a 57-bit fixed-point number (scale rounded up); each following pair is the integer part of the
// fraction times 100. The rounding error stays below the gap to the next whole number at every
// step (below 10^14 units of 2^-57 after the last), so every pair is exact.
void eight_digits_before(std::uint32_t v, char* end) {
  constexpr int kShift = 57;
  constexpr std::uint64_t kScale = (std::uint64_t{1} << kShift) / 1000000 + 1;
  constexpr std::uint64_t kFraction = (std::uint64_t{1} << kShift) - 1;
  std::uint64_t f = std::uint64_t{v} * kScale;
  put_digit_pair(static_cast<std::uint32_t>(f >> kShift), end - 8);
  f = (f & kFraction) * 100;
  put_digit_pair(static_cast<std::uint32_t>(f >> kShift), end - 6);
  f = (f & kFraction) * 100;
  put_digit_pair(static_cast<std::uint32_t>(f >> kShift), end - 4);
  f = (f & kFraction) * 100;
  put_digit_pair(static_cast<std::uint32_t>(f >> kShift), end - 2);
}

// The decimal digits of v, written to end just before `end`; returns their start.
char* digits_before(std::uint64_t v, char* end) {
  char* p = end;
  while (v >= 100000000u) {
    eight_digits_before(static_cast<std::uint32_t>(v % 100000000u), p);
    v /= 100000000u;
    p -= 8;
  }
  auto rest = static_cast<std::uint32_t>(v);
  if (rest >= 10000) {
    const std::uint32_t low = rest % 10000;
    rest /= 10000;
    put_digit_pair(low / 100, p - 4);
    put_digit_pair(low % 100, p - 2);
    p -= 4;
  }
  if (rest >= 100) {
    put_digit_pair(rest % 100, p - 2);
    rest /= 100;
    p -= 2;
  }
  if (rest >= 10) {
    p -= 2;
    put_digit_pair(rest, p);
  } else {
    *--p = static_cast<char>('0' + rest);
  }
  return p;
}

constexpr std::uint64_t kPowersOfTen[] = {1u,
                                          10u,
                                          100u,
                                          1000u,
                                          10000u,
                                          100000u,
                                          1000000u,
                                          10000000u,
                                          100000000u,
                                          1000000000u,
                                          10000000000u,
                                          100000000000u,
                                          1000000000000u,
                                          10000000000000u,
                                          100000000000000u,
                                          1000000000000000u,
                                          10000000000000000u,
                                          100000000000000000u,
                                          1000000000000000000u,
                                          10000000000000000000u};

// How many decimal digits v has.
int decimal_length(std::uint64_t v) {
  // 1233 / 4096 is just above log10(2): the digit count of the highest power of two at or below v,
  // less one; one more when v reaches the next power of ten.
  // (Zero counts as one digit, as 1 does: setting the last bit crosses no power of ten.)
  v |= 1;
  const int bits = 64 - std::countl_zero(v);
  const int guess = (bits * 1233) >> 12;
  return guess + (v >= kPowersOfTen[guess] ? 1 : 0);
}

// The decimal digits of v at dst; returns their end.
char* write_digits(std::uint64_t v, char* dst) {
  char* end = dst + decimal_length(v);
  digits_before(v, end);
  return end;
}

// Byte i of the word at dst + i, whatever the machine's byte order.
void put_word(std::uint64_t bytes, char* dst) { store_le(reinterpret_cast<std::uint8_t*>(dst), bytes); }

// The 8 digits of a < 10^8 and then the 8 digits of b < 10^8 (leading zeros included) as text.
#if defined(__SSE2__) && defined(__x86_64__)
using SixteenDigits = __m128i;

// Both numbers at once: split into halves of four digits, pairs, then digits, each quotient a
// multiply by a rounded-up reciprocal (v * 0xD1B71759 >> 45 is v / 10^4 below 10^8; x * 5243 >> 19
// is x / 100 below 10^4; x * 6554 >> 16 is x / 10 below 100; checked on every input). Inline, so
// the digits stay in a vector register up to their store.
[[gnu::always_inline]] inline SixteenDigits sixteen_digits(std::uint32_t a, std::uint32_t b) {
  const __m128i x = _mm_unpacklo_epi64(_mm_cvtsi32_si128(static_cast<int>(a)), _mm_cvtsi32_si128(static_cast<int>(b)));
  const __m128i halves_high = _mm_srli_epi64(_mm_mul_epu32(x, _mm_set1_epi32(static_cast<int>(0xD1B71759u))), 45);
  const __m128i halves_low = _mm_sub_epi64(x, _mm_mul_epu32(halves_high, _mm_set1_epi32(10000)));
  // 32-bit lanes: a / 10^4, a % 10^4, b / 10^4, b % 10^4.
  const __m128i halves = _mm_or_si128(halves_high, _mm_slli_epi64(halves_low, 32));
  const __m128i hundreds = _mm_srli_epi16(_mm_mulhi_epu16(halves, _mm_set1_epi32(5243)), 3);
  // 16-bit lanes: the pairs in order.
  const __m128i pairs =
      _mm_or_si128(hundreds, _mm_slli_epi32(_mm_sub_epi16(halves, _mm_mullo_epi16(hundreds, _mm_set1_epi32(100))), 16));
  const __m128i tens = _mm_mulhi_epu16(pairs, _mm_set1_epi16(6554));
  // pair * 256 - tens * 2559 = tens + ones * 256: the digits in order.
  const __m128i digits = _mm_sub_epi16(_mm_slli_epi16(pairs, 8), _mm_mullo_epi16(tens, _mm_set1_epi16(2559)));
  return _mm_or_si128(digits, _mm_set1_epi8('0'));
}
void put_sixteen(SixteenDigits digits, char* dst) { _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), digits); }
// The first eight and the last eight as the bytes of a word, the first digit lowest.
std::uint64_t first_eight(SixteenDigits digits) { return static_cast<std::uint64_t>(_mm_cvtsi128_si64(digits)); }
std::uint64_t last_eight(SixteenDigits digits) {
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(digits, digits)));
}
#else
struct SixteenDigits {
  std::uint64_t first;
  std::uint64_t last;
};

// "00" to "99" as two-byte numbers, the first digit in the low byte.
constexpr auto kDigitPairBytes = [] {
  std::array<std::uint16_t, 100> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(('0' + i / 10) | ('0' + i % 10) << 8);
  }
  return pairs;
}();

// The pairs as in eight_digits_before, gathered in a word, the first digit lowest.
std::uint64_t eight_digit_word(std::uint32_t v) {
  constexpr int kShift = 57;
  constexpr std::uint64_t kScale = (std::uint64_t{1} << kShift) / 1000000 + 1;
  constexpr std::uint64_t kFraction = (std::uint64_t{1} << kShift) - 1;
  std::uint64_t f = std::uint64_t{v} * kScale;
  std::uint64_t word = kDigitPairBytes[f >> kShift];
  for (int i = 1; i < 4; ++i) {
    f = (f & kFraction) * 100;
    word |= std::uint64_t{kDigitPairBytes[f >> kShift]} << (16 * i);
  }
  return word;
}

SixteenDigits sixteen_digits(std::uint32_t a, std::uint32_t b) { return {eight_digit_word(a), eight_digit_word(b)}; }
void put_sixteen(SixteenDigits digits, char* dst) {
  put_word(digits.first, dst);
  put_word(digits.last, dst + 8);
}
std::uint64_t first_eight(SixteenDigits digits) { return digits.first; }
std::uint64_t last_eight(SixteenDigits digits) { return digits.last; }
#endif

// How many digits v (at least 100) has, told by comparisons: the text's end then follows predicted
// branches instead of waiting for v, and the next token's text starts there.
int digit_count(std::uint64_t v) {
  if (v < 10000) return v < 1000 ? 3 : 4;
  if (v < 100000000) {
    if (v < 1000000) return v < 100000 ? 5 : 6;
    return v < 10000000 ? 7 : 8;
  }
  if (v < 1000000000000) {
    if (v < 10000000000) return v < 1000000000 ? 9 : 10;
    return v < 100000000000 ? 11 : 12;
  }
  if (v < 10000000000000000) {
    if (v < 100000000000000) return v < 10000000000000 ? 13 : 14;
    return v < 1000000000000000 ? 15 : 16;
  }
  return decimal_length(v);
}

}  // namespace

namespace writer_detail {

// The decimal digits of v at dst; returns their end. Below 10^16 the digits are left-aligned by a
// power of ten and converted sixteen at once, so up to 16 bytes past dst may be written.
char* put_unsigned(std::uint64_t v, char* dst) {
  if (v < 100) {
    if (v < 10) {
      *dst = static_cast<char>('0' + v);
      return dst + 1;
    }
    put_digit_pair(static_cast<std::uint32_t>(v), dst);
    return dst + 2;
  }
  const int n = digit_count(v);
  if (n > 16) return write_digits(v, dst);
  const std::uint64_t padded = v * kPowersOfTen[16 - n];
  const std::uint64_t high = padded / 100000000u;
  put_sixteen(sixteen_digits(static_cast<std::uint32_t>(high), static_cast<std::uint32_t>(padded - high * 100000000u)), dst);
  return dst + n;
}

char* put_signed(std::int64_t v, char* dst) {
  if (v >= 0) return put_unsigned(static_cast<std::uint64_t>(v), dst);
  *dst++ = '-';
  return put_unsigned(0 - static_cast<std::uint64_t>(v), dst);
}

}  // namespace writer_detail

namespace {

using writer_detail::put_unsigned;
using writer_detail::put_signed;

// How many digits a significand (below 10^17) has, counted down by comparisons from the longest:
// the text's length then follows predicted branches instead of waiting for the digits' value (the
// next number's text starts there).
int significand_length(std::uint64_t s) {
  int n = 17;
  while (n > 1 && s < kPowersOfTen[n - 1]) --n;
  return n;
}

// Lays out the significand s (n <= 17 digits, the first at decimal exponent `exp`) as contract
// text in `dst`: plain notation for decimal exponents lo..hi (hi <= 15, lo >= -6) with at least one
// fraction digit, otherwise d[.ddd]e[+-]X. The digits, padded with zeros behind to 17, are
// converted with no branch on their count, stay in registers and are stored whole at their places
// (no text is read back), so up to 26 bytes past `dst` may be written; returns the end of the text.
char* lay_out(std::uint64_t s, int n, int exp, int lo, int hi, char* dst) {
  const std::uint64_t padded = s * kPowersOfTen[17 - n];
  // Both divisions from `padded` itself, side by side.
  const std::uint64_t high = padded / 100000000u;  // below 10^9
  const std::uint64_t top = padded / 10000000000000000u;
  const SixteenDigits rest = sixteen_digits(static_cast<std::uint32_t>(high - top * 100000000u),
                                            static_cast<std::uint32_t>(padded - high * 100000000u));
  dst[0] = static_cast<char>('0' + top);
  if (exp < lo || exp > hi) {
    if (n > 1) {
      dst[1] = '.';
      put_sixteen(rest, dst + 2);
      dst += n + 1;
    } else {
      dst += 1;
    }
    *dst++ = 'e';
    *dst++ = exp < 0 ? '-' : '+';
    auto e = static_cast<std::uint32_t>(exp < 0 ? -exp : exp);
    if (e >= 100) {
      *dst++ = static_cast<char>('0' + e / 100);
      e %= 100;
      put_digit_pair(e, dst);
      return dst + 2;
    }
    if (e >= 10) {
      put_digit_pair(e, dst);
      return dst + 2;
    }
    *dst = static_cast<char>('0' + e);
    return dst + 1;
  }
  if (exp < 0) {
    // "0." and the zeros before the first digit (at most five).
    std::memcpy(dst, "0.000000", 8);
    dst += 1 - exp;
    dst[0] = static_cast<char>('0' + top);
    put_sixteen(rest, dst + 1);
    return dst + n;
  }
  // The padding zeros are the integer part's trailing zeros.
  put_sixteen(rest, dst + 1);
  const int int_digits = exp + 1;
  if (n <= int_digits) {
    std::memcpy(dst + int_digits, ".0", 2);
    return dst + int_digits + 2;
  }
  // The fraction digits again, one byte further on: the word holding the first of them, shifted
  // down to it, and the word after it.
  if (int_digits <= 8) {
    put_word(first_eight(rest) >> (8 * (int_digits - 1)), dst + int_digits + 1);
    put_word(last_eight(rest), dst + 10);
  } else {
    put_word(last_eight(rest) >> (8 * (int_digits - 9)), dst + int_digits + 1);
  }
  dst[int_digits] = '.';
  return dst + n + 1;
}

// Plain notation of 64-bit floats: decimal exponents -5..15.
constexpr int kF64PlainLowest = -5;
constexpr int kF64PlainHighest = 15;

// The shortest digits that read back to `value` (finite, not zero), laid out for exponents lo..hi.
// libfmt's Dragonbox gives the same digits as std::to_chars, in about half the time.
template <class Float>
char* shortest(Float value, int lo, int hi, char* dst) {
  const auto decimal = fmt::detail::dragonbox::to_decimal(value);
  if (value < 0) *dst++ = '-';
  const int n = significand_length(decimal.significand);
  return lay_out(decimal.significand, n, decimal.exponent + n - 1, lo, hi, dst);
}

}  // namespace

char* format_f64(double value, char* dst) {
  if (!std::isfinite(value)) {
    std::memcpy(dst, "null", 4);
    return dst + 4;
  }
  if (value == 0.0) {
    if (std::signbit(value)) *dst++ = '-';
    std::memcpy(dst, "0.0", 3);
    return dst + 3;
  }
  // Whole values below 2^53 (millisecond times, counts) are their integer digits: no shorter digit
  // string reads back to them, and all lie in the plain range.
  // (Truncation by conversion: std::trunc and std::round are library calls on baseline x86-64.)
  if (std::fabs(value) < 9007199254740992.0 && static_cast<double>(static_cast<std::int64_t>(value)) == value) {
    dst = put_signed(static_cast<std::int64_t>(value), dst);
    std::memcpy(dst, ".0", 2);
    return dst + 2;
  }
  // Values with one to three decimals (instrument readings): the nearest k-decimal text is the
  // shortest when it reads back exactly; m / 10^k is correctly rounded since both are exact doubles.
  const double mag = std::fabs(value);
  // A value with one or two decimals reads back from three too, so a value that does not read back
  // from its nearest three-decimal text (a computed value) goes straight to the shortest digits.
  // The division is the slow part of that check: a value whose thousandfold is not within a few
  // units in the last place of a whole number cannot pass it, and skips it.
  if (mag >= 1e-3 && mag < 1e12) {
    const double scaled = mag * 1000.0;
    const double nearest = static_cast<double>(static_cast<std::int64_t>(scaled + 0.5));
    if (std::fabs(scaled - nearest) > nearest * 0x1p-50 || nearest / 1000.0 != mag) {
      return shortest(value, kF64PlainLowest, kF64PlainHighest, dst);
    }

    // The fewest decimals are the three less the thousandfold's trailing zeros: two texts of up to
    // three decimals that read back to the same value would lie within one unit in the last place,
    // under a thousandth this far below 10^12. (A whole value, three zeros, was written above.)
    const auto thousandths = static_cast<std::uint64_t>(nearest);
    const auto fraction = static_cast<std::uint32_t>(thousandths % 1000);
    if (value < 0) *dst++ = '-';
    dst = put_unsigned(thousandths / 1000, dst);
    dst[0] = '.';
    put_digit_pair(fraction / 10, dst + 1);
    dst[3] = static_cast<char>('0' + fraction % 10);
    // Branches, like the digit counts.
    if (fraction % 10 != 0) return dst + 4;
    if (fraction % 100 != 0) return dst + 3;
    return dst + 2;
  }
  return shortest(value, kF64PlainLowest, kF64PlainHighest, dst);
}

char* format_f32(float value, char* dst) {
  if (!std::isfinite(value)) {
    std::memcpy(dst, "null", 4);
    return dst + 4;
  }
  if (value == 0.0f) {
    if (std::signbit(value)) *dst++ = '-';
    std::memcpy(dst, "0.0", 3);
    return dst + 3;
  }
  return shortest(value, -6, 12, dst);
}

void write_f64(double value, std::string& out) {
  char text[kMaxNumberText];
  out.append(text, format_f64(value, text));
}

void write_f32(float value, std::string& out) {
  char text[kMaxNumberText];
  out.append(text, format_f32(value, text));
}

}  // namespace bw::json
