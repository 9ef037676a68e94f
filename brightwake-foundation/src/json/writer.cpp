// Number, string and value text of the JSON writer.
#include "brightwake/json/writer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>
#include <type_traits>

#include <fmt/format.h>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define BW_WIDE_BYTE_TEXTS 1
#endif

#include "brightwake/foundation/byte_io.h"
#include "brightwake/foundation/large_buffers.h"
#include "brightwake/json/reader.h"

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

// Escape text for each byte below 0x20: the short forms where JSON has one, \u00xx otherwise.
constexpr char kHex[] = "0123456789abcdef";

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

namespace {
char* format_number(double v, char* dst) { return format_f64(v, dst); }
char* format_number(float v, char* dst) { return format_f32(v, dst); }
template <class T>
char* format_number(T v, char* dst) {
  return std::to_chars(dst, dst + kMaxNumberText, v).ptr;
}
}  // namespace

namespace {

// The decimal text of every byte value followed by a comma, and its length with the comma.
struct ByteTexts {
  char text[256][4];
  std::uint8_t length[256];
  constexpr ByteTexts() : text{}, length{} {
    for (int b = 0; b < 256; ++b) {
      int n = 0;
      if (b >= 100) text[b][n++] = static_cast<char>('0' + b / 100);
      if (b >= 10) text[b][n++] = static_cast<char>('0' + b / 10 % 10);
      text[b][n++] = static_cast<char>('0' + b % 10);
      text[b][n++] = ',';
      length[b] = static_cast<std::uint8_t>(n);
    }
  }
};
constexpr ByteTexts kByteTexts;

// Compact byte list elements, each as a copy of its text, gathered in a stack chunk.
void append_byte_texts(std::span<const std::uint8_t> bytes, std::string& out) {
  if (bytes.empty()) return;
  // A long list's text lands on fresh pages: huge ones fault in 512 times less often.
  const std::size_t before = out.capacity();
  out.reserve(out.size() + 4 * bytes.size());
  if (out.capacity() != before) advise_huge_pages(out.data() + out.size(), out.capacity() - out.size());
  constexpr std::size_t kChunk = 2048;
  char buf[4 * kChunk];
  for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
    const auto part = bytes.subspan(at, std::min(kChunk, bytes.size() - at));
    out.append(buf, static_cast<std::size_t>(write_byte_list_elements(part, buf) - buf));
  }
  // Without the last comma.
  out.pop_back();
}

#if BW_WIDE_BYTE_TEXTS
// Thirty-two elements per step in 512-bit registers: the digits of each value from two multiplications
// (exact for 0 to 255), spread to four bytes per value (hundreds, tens, ones, comma) with leading zeros
// left as zero bytes, and those squeezed out. Each step stores two whole registers, each at most the 64
// bytes its sixteen elements may take, so the writes stay inside the 4 bytes per element of the caller.
#define BW_BYTE_TEXT_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,popcnt")))

struct WideByteTextOrder {
  alignas(64) std::uint8_t first[64];
  alignas(64) std::uint8_t second[64];
};
// Byte 4i..4i+3 of the text of element i of a half: its place in [hundreds | tens] (0 to 63) and
// [ones | commas] (64 to 127).
constexpr WideByteTextOrder kWideByteTextOrder = [] {
  WideByteTextOrder order{};
  for (int half = 0; half < 2; ++half) {
    std::uint8_t* to = half == 0 ? order.first : order.second;
    for (int i = 0; i < 16; ++i) {
      const int e = 16 * half + i;
      to[4 * i] = static_cast<std::uint8_t>(e);
      to[4 * i + 1] = static_cast<std::uint8_t>(32 + e);
      to[4 * i + 2] = static_cast<std::uint8_t>(64 + e);
      to[4 * i + 3] = 96;
    }
  }
  return order;
}();

// GCC 12's AVX-512 intrinsics leave registers "undefined" in a way its own warning takes for a fault.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
BW_BYTE_TEXT_TARGET const std::uint8_t* write_byte_texts_wide(const std::uint8_t* b, const std::uint8_t* end,
                                                                char*& dst) {
  const __m512i zero_char = _mm512_set1_epi16('0');
  const __m512i first_order = _mm512_load_si512(kWideByteTextOrder.first);
  const __m512i second_order = _mm512_load_si512(kWideByteTextOrder.second);
  const __m512i commas = _mm512_set1_epi8(',');
  char* out = dst;
  for (; end - b >= 32; b += 32) {
    const __m512i v = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b)));
    const __m512i tens = _mm512_mulhi_epu16(v, _mm512_set1_epi16(6554));      // v / 10
    const __m512i hundreds = _mm512_mulhi_epu16(v, _mm512_set1_epi16(656));   // v / 100
    const __m512i tens_digit = _mm512_sub_epi16(tens, _mm512_mullo_epi16(hundreds, _mm512_set1_epi16(10)));
    const __m512i ones_digit = _mm512_sub_epi16(v, _mm512_mullo_epi16(tens, _mm512_set1_epi16(10)));
    const __mmask32 has_hundreds = _mm512_cmpge_epu16_mask(v, _mm512_set1_epi16(100));
    const __mmask32 has_tens = _mm512_cmpge_epu16_mask(v, _mm512_set1_epi16(10));
    const __m256i h = _mm512_cvtepi16_epi8(_mm512_maskz_add_epi16(has_hundreds, hundreds, zero_char));
    const __m256i t = _mm512_cvtepi16_epi8(_mm512_maskz_add_epi16(has_tens, tens_digit, zero_char));
    const __m256i o = _mm512_cvtepi16_epi8(_mm512_add_epi16(ones_digit, zero_char));
    const __m512i hundreds_tens = _mm512_inserti64x4(_mm512_castsi256_si512(h), t, 1);
    const __m512i ones_commas = _mm512_inserti64x4(commas, o, 0);
    const __m512i first = _mm512_permutex2var_epi8(hundreds_tens, first_order, ones_commas);
    const __m512i second = _mm512_permutex2var_epi8(hundreds_tens, second_order, ones_commas);
    const __mmask64 first_kept = _mm512_test_epi8_mask(first, first);
    const __mmask64 second_kept = _mm512_test_epi8_mask(second, second);
    _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(first_kept, first));
    out += _mm_popcnt_u64(first_kept);
    _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(second_kept, second));
    out += _mm_popcnt_u64(second_kept);
  }
  dst = out;
  return b;
}
#pragma GCC diagnostic pop

bool wide_byte_texts_available() {
  static const bool available = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
                                __builtin_cpu_supports("popcnt");
  return available;
}
#else
bool wide_byte_texts_available() { return false; }
#endif

}  // namespace

char* write_byte_list_elements(std::span<const std::uint8_t> bytes, char* dst) {
  const std::uint8_t* b = bytes.data();
  const std::uint8_t* const end = b + bytes.size();
#if BW_WIDE_BYTE_TEXTS
  if (bytes.size() >= 32 && wide_byte_texts_available()) b = write_byte_texts_wide(b, end, dst);
#endif
  // Eight at a time from one load: read through the byte pointer, each value would wait on the
  // store before it (the texts could be the bytes, as far as the compiler knows).
  // Two texts joined in a word per store (the bytes after a text are zeros): half the stores, and
  // half the steps of the running end.
  for (; std::endian::native == std::endian::little && end - b >= 8; b += 8) {
    std::uint64_t eight;
    std::memcpy(&eight, b, 8);
    for (int k = 0; k < 4; ++k, eight >>= 16) {
      const auto first = static_cast<std::uint8_t>(eight), second = static_cast<std::uint8_t>(eight >> 8);
      std::uint32_t first_text, second_text;
      std::memcpy(&first_text, kByteTexts.text[first], 4);
      std::memcpy(&second_text, kByteTexts.text[second], 4);
      const unsigned first_length = kByteTexts.length[first];
      const std::uint64_t pair = first_text | (std::uint64_t{second_text} << (8 * first_length));
      std::memcpy(dst, &pair, 8);
      dst += first_length + kByteTexts.length[second];
    }
  }
  for (; b != end; ++b) {
    std::memcpy(dst, kByteTexts.text[*b], 4);
    dst += kByteTexts.length[*b];
  }
  return dst;
}

std::size_t byte_list_text_length(std::span<const std::uint8_t> bytes) {
  std::size_t n = bytes.size() + 1;  // brackets, and a comma after every element but the last
  for (std::uint8_t b : bytes) n += kByteTexts.length[b] - 1u;
  return bytes.empty() ? 2 : n;
}

namespace {

// A long byte list's elements to a sink, a chunk of TextWriter::kByteSlice elements at a time. With
// enough chunks, helper parts format chunks beside part 0, which formats its share and hands every chunk
// to the sink in order, so the formatting runs in parts and beside the transport's write; the sink sees
// the same pieces either way. A chunk is formatted by whichever part claims it first: part 0 formats one
// no helper has claimed rather than wait for a helper that may never start.
void hand_byte_list_to_sink(std::span<const std::uint8_t> values, TextSink& sink, Executor& executor) {
  constexpr std::size_t kSlice = TextWriter::kByteSlice;
  constexpr std::size_t kChunksWorthHelpers = 16;
  // With the wide formatting one helper keeps well ahead of the sink.
  const std::size_t most_helpers = wide_byte_texts_available() ? 1 : 2;
  const std::size_t chunks = (values.size() + kSlice - 1) / kSlice;
  const std::size_t helpers =
      chunks >= kChunksWorthHelpers ? parts_worth(executor, most_helpers + 1, most_helpers + 1) - 1 : 0;
  // Two chunk buffers per helper (one being formatted while the other waits for the sink), one without.
  const std::size_t slots = std::max<std::size_t>(2 * helpers, 1);
  const std::unique_ptr<char[]> room(new char[slots * 4 * kSlice]);
  std::vector<std::size_t> lengths(slots, 0);
  auto buffer = [&](std::size_t k) { return room.get() + (k % slots) * 4 * kSlice; };
  auto format = [&](std::size_t k) {
    const std::size_t at = k * kSlice;
    char* end = write_byte_list_elements(values.subspan(at, std::min(kSlice, values.size() - at)), buffer(k));
    if (k + 1 == chunks) --end;  // without the last comma
    lengths[k % slots] = static_cast<std::size_t>(end - buffer(k));
  };
  auto hand = [&](std::size_t k) { sink.write(std::string_view(buffer(k), lengths[k % slots])); };
  if (helpers == 0) {
    for (std::size_t k = 0; k < chunks; ++k) {
      format(k);
      hand(k);
    }
    return;
  }

  // Chunks handed to the sink, and in each slot the chunk formatted there (plus one): a chunk k is
  // formatted into its slot only once chunk k - slots has left it. The chunks are dealt in turn to part
  // 0 and the helpers, so that part 0 formats its own between handing theirs rather than wait while a
  // helper formats every chunk; a chunk a helper has not claimed yet when part 0 reaches it is formatted
  // by part 0, so no chunk waits for a helper that never starts.
  // A sink that throws ends the handing: `handed` jumps past every chunk and the helpers stop.
  const std::size_t turn = helpers + 1;
  std::atomic<std::size_t> handed{0};
  const std::size_t abandoned = chunks + slots;
  std::vector<std::atomic<std::size_t>> ready(slots);
  const std::unique_ptr<std::atomic<bool>[]> claimed(new std::atomic<bool>[chunks]);
  for (std::size_t k = 0; k < chunks; ++k) claimed[k].store(false, std::memory_order_relaxed);
  run_parts(executor, helpers + 1, [&](std::size_t part) {
    if (part != 0) {
      for (std::size_t k = part; k < chunks; k += turn) {
        std::size_t h;
        while ((h = handed.load(std::memory_order_acquire)) + slots <= k) handed.wait(h, std::memory_order_acquire);
        if (h == abandoned) return;
        if (claimed[k].exchange(true, std::memory_order_relaxed)) continue;
        format(k);
        ready[k % slots].store(k + 1, std::memory_order_release);
        ready[k % slots].notify_one();
      }
      return;
    }
    try {
      for (std::size_t k = 0; k < chunks; ++k) {
        if (k % turn == 0 || !claimed[k].exchange(true, std::memory_order_relaxed)) {
          format(k);
        } else {
          for (std::size_t r; (r = ready[k % slots].load(std::memory_order_acquire)) != k + 1;) {
            ready[k % slots].wait(r, std::memory_order_acquire);
          }
        }
        hand(k);
        handed.store(k + 1, std::memory_order_release);
        handed.notify_all();
      }
    } catch (...) {
      handed.store(abandoned, std::memory_order_release);
      handed.notify_all();
      throw;
    }
  });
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
