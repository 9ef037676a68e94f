// Runs of numbers in a list (a column's values): each number read by the form of the one before it
// (SSSE3, checked once at run time) or plainly, converted exactly as one read alone.
#include "brightwake/json/reader.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <tmmintrin.h>
#endif

#include "brightwake/foundation/text.h"
#include "reader_internal.h"

namespace bw::json {

using namespace reader_detail;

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

}  // namespace bw::json
