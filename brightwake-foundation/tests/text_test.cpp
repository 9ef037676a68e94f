// Text helpers: UTF-8 validation messages, lossy decoding, white space, case mapping, rounding, counters.
#include <gtest/gtest.h>

#include <unicode/locid.h>
#include <unicode/uchar.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "brightwake/foundation/text.h"

namespace bw {
namespace {

// Checks the text helpers against tables of awkward inputs and, for white space, against ICU over
// the whole code point range. The encoder here turns a code point into UTF-8 without validating
// it, and the trimming test uses it to build its inputs. That test also takes its expectations
// from the white space predicate, so a fault in the predicate should be looked for first in the
// comparison with ICU. The case mapping test changes ICU's process-wide default locale and puts it
// back at its end.
std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// A fault is "invalid" when a byte cannot continue the sequence, and "incomplete" when the input
// ends while the sequence could still go on. The count covers the bytes that were good up to
// there: in a, E2, 82, 41 the lead and one continuation fit before 41 breaks in, giving 2 bytes
// from index 1. E0 80 is invalid even at the end, since E0 needs A0 to BF next.
TEST(Text, validates_utf8_with_the_position_of_the_first_fault) {
  const struct {
    std::string input;
    const char* message;  // empty: valid
  } cases[] = {
      {"", ""},
      {"plain ascii text", ""},
      {"h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80", ""},
      {"\xF4\x8F\xBF\xBF", ""},  // U+10FFFF
      {"\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"ab\xC0\x80", "invalid utf-8 sequence of 1 bytes from index 2"},         // overlong lead
      {"\xE0\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},       // overlong three-byte
      {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},       // surrogate
      {"\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},   // above U+10FFFF
      {"\xF5\x80\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xE0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},           // bad before the end
      {"a\xE2\x82\x41", "invalid utf-8 sequence of 2 bytes from index 1"},
      {"\xF0\x9F\x98\x41", "invalid utf-8 sequence of 3 bytes from index 0"},
      {"0123456789abcdef\xFF", "invalid utf-8 sequence of 1 bytes from index 16"},
      // Long ASCII runs, skipped in wide steps: the fault past them, or a character between them.
      {std::string(100, 'x') + "\xC3\xA9" + std::string(31, 'y'), ""},
      {std::string(40, 'a') + "\xFF", "invalid utf-8 sequence of 1 bytes from index 40"},
      {std::string(33, 'a') + "\xC3\xA9" + std::string(40, 'b') + "\x80" + std::string(32, 'c'),
       "invalid utf-8 sequence of 1 bytes from index 75"},
      {"\xC2", "incomplete utf-8 byte sequence from index 0"},
      {"ok\xE2\x82", "incomplete utf-8 byte sequence from index 2"},
      {"\xF0\x9F\x98", "incomplete utf-8 byte sequence from index 0"},
  };
  for (const auto& c : cases) {
    const Status s = validate_utf8(c.input);
    if (std::string(c.message).empty()) {
      // The streamed text is evaluated only if the check fails, which matters because error() on a
      // successful Status ends the process.
      EXPECT_TRUE(s.ok()) << c.input << ": " << s.error();
    } else {
      ASSERT_FALSE(s.ok()) << c.message;
      EXPECT_EQ(s.error(), c.message);
    }
  }
}

// A truncated but well-begun sequence becomes one replacement, and a byte that can begin or
// continue nothing gets its own. F1 80 41 gives one replacement and then A, while E0 80 80 gives
// three, because 80 may not follow E0. The byte that breaks a sequence is read again as a fresh
// start, so it is not lost.
TEST(Text, replaces_each_maximal_invalid_subsequence_with_one_replacement_character) {
  const std::string r = "\xEF\xBF\xBD";
  const struct {
    std::string input;
    std::string expected;
  } cases[] = {
      {"valid \xC3\xA9", "valid \xC3\xA9"},
      {"a\x80z", "a" + r + "z"},
      {"\xE0\x80\x80", r + r + r},
      {"\xED\xA0\x80", r + r + r},
      {"\xF1\x80\x41", r + "A"},
      {"end\xF0\x9F\x98", "end" + r},
      // The Unicode Standard's example of maximal subparts (chapter 3, table 3-8).
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", "a" + r + r + r + "b" + r + "c" + r + r + "d"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_utf8_lossy(c.input), c.expected) << c.input;
}

TEST(Text, white_space_is_exactly_the_unicode_property) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    ASSERT_EQ(is_unicode_white_space(c), static_cast<bool>(u_isUWhiteSpace(static_cast<UChar32>(c))))
        << std::hex << static_cast<std::uint32_t>(c);
  }
  // The loop has covered U+FEFF already; naming it here pins the answer without relying on ICU's
  // tables.
  EXPECT_FALSE(is_unicode_white_space(0xFEFF));
}

TEST(Text, trims_every_white_space_character_and_nothing_else) {
  // The range ends just past U+3000, the highest white space character, so one-, two- and
  // three-byte encodings all occur.
  for (char32_t c = 0; c < 0x3001; ++c) {
    const std::string s = utf8(c);
    // The copy between x and y must survive even when the character is white space, which shows
    // that only the ends are cut.
    const std::string text = s + s + "x" + s + "y" + s + s;
    const std::string expected = is_unicode_white_space(c) ? "x" + s + "y" : text;
    ASSERT_EQ(trim(text), expected) << std::hex << static_cast<std::uint32_t>(c);
  }
  const struct {
    std::string input;
    std::string start, end, both;
  } cases[] = {
      {"", "", "", ""},
      {" \t\r\n", "", "", ""},
      {"\xEF\xBB\xBF a \xEF\xBB\xBF", "\xEF\xBB\xBF a \xEF\xBB\xBF", "\xEF\xBB\xBF a \xEF\xBB\xBF",
       "\xEF\xBB\xBF a \xEF\xBB\xBF"},  // U+FEFF is not white space
      {"\xC2\xA0 a b\xE3\x80\x80", "a b\xE3\x80\x80", "\xC2\xA0 a b", "a b"},
      {" \x80 ", "\x80 ", " \x80", "\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_start(c.input), c.start) << c.input;
    EXPECT_EQ(trim_end(c.input), c.end) << c.input;
    EXPECT_EQ(trim(c.input), c.both) << c.input;
  }
}

TEST(Text, splits_on_runs_of_white_space) {
  using Pieces = std::vector<std::string_view>;
  const struct {
    // Some literals are split after a hex escape because a following hex digit such as b would be
    // taken into the escape.
    std::string input;
    // The expected pieces are views into string literals, which outlive the table.
    Pieces pieces;
  } cases[] = {
      {"", {}},
      {" \t \xE2\x80\xA8 ", {}},
      {"one", {"one"}},
      {"  a\xE3\x80\x80" "b\xC2\xA0\xC2\xA0" "c\t", {"a", "b", "c"}},
      {"\xEF\xBB\xBF" "a b", {"\xEF\xBB\xBF" "a", "b"}},
      {"x\xE2\x80\x8By", {"x\xE2\x80\x8By"}},  // U+200B zero width space is not white space
      {"\xC3\xA9t\xC3\xA9\xE2\x80\x8A\xC3\xA9t\xC3\xA9", {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_whitespace(c.input), c.pieces) << c.input;
}

TEST(Text, maps_case_with_full_unicode_rules_in_any_locale) {
  const icu::Locale saved = icu::Locale::getDefault();
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale::setDefault(icu::Locale("tr"), status);  // Turkish casing of i must not leak in
  const struct {
    std::string input, lower, upper;
  } cases[] = {
      {"Hello, World 42", "hello, world 42", "HELLO, WORLD 42"},
      {"stra\xC3\x9F" "e", "stra\xC3\x9F" "e", "STRASSE"},
      {"i I", "i i", "I I"},
      {"\xC4\xB0", "i\xCC\x87", "\xC4\xB0"},                               // U+0130 lowers to i + U+0307
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82",  // final sigma
       "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3"},
      {"\xEF\xAC\x81", "\xEF\xAC\x81", "FI"},                              // U+FB01 ligature fi
      {"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"},
      {"\xC3\x89\xFF" "Ab\xE2\x82", "\xC3\xA9\xFF" "ab\xE2\x82", "\xC3\x89\xFF" "AB\xE2\x82"},  // bad bytes kept
      {"", "", ""},
  };
  // EXPECT rather than ASSERT keeps a mismatch from leaving the test before the saved locale is
  // restored. Lengths may change either way: U+0130 grows from two bytes to three when lowered,
  // and the fi ligature shrinks from three to two when uppered.
  for (const auto& c : cases) {
    EXPECT_EQ(to_lower(c.input), c.lower) << c.input;
    EXPECT_EQ(to_upper(c.input), c.upper) << c.input;
  }
  icu::Locale::setDefault(saved, status);
}

TEST(Text, rounds_halves_away_from_zero) {
  const double inf = std::numeric_limits<double>::infinity();
  // Several rows defeat floor(x + 0.5). For 0.49999999999999994 the sum rounds up to 1.0, and for
  // 2^52 + 1 the half is a tie that rounds to the even neighbour 2^52 + 2.
  const struct {
    double x, rounded;
  } cases[] = {
      {2.5, 3},    {-2.5, -3}, {0.5, 1},   {-0.5, -1},      {1.4999999999999998, 1},
      {3.5, 4},    {2.4, 2},   {-2.6, -3}, {0.49999999999999994, 0},
      {4503599627370497.0, 4503599627370497.0},  // 2^52 + 1: already an integer
      {inf, inf},  {-inf, -inf},
  };
  for (const auto& c : cases) EXPECT_EQ(round_half_away(c.x), c.rounded) << c.x;
  EXPECT_TRUE(std::isnan(round_half_away(std::nan(""))));
  // Negative zero compares equal to zero, so the sign kept for -0.2 needs its own check.
  EXPECT_TRUE(std::signbit(round_half_away(-0.2)));
}

// Out of range both ways is one error to from_chars; here only a value too large is not finite.
TEST(Text, decimal_floats_out_of_range_read_as_infinity_or_zero_of_their_sign) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::string tiny_plain = "0." + std::string(400, '0') + "1";
  // The exponent's sign alone does not settle the direction: this is 1e400 times 1e-5, or 1e395,
  // still far above the largest double. Likewise tiny_plain is 1e-401 with no exponent at all.
  const std::string huge_mantissa = "1" + std::string(400, '0') + "e-5";
  const struct {
    std::string text;
    double as_double;
    // Float has its own column because its range is narrower: 1e-50 is an ordinary double but a
    // zero float, and -1e39 is finite only as a double.
    float as_float;
  } cases[] = {
      {"1e-400", 0.0, 0.0f},        {"-1e-400", -0.0, -0.0f},    {"1e400", inf, std::numeric_limits<float>::infinity()},
      {"-1e400", -inf, -std::numeric_limits<float>::infinity()}, {tiny_plain, 0.0, 0.0f},
      {huge_mantissa, inf, std::numeric_limits<float>::infinity()}, {"0.0001e-320", 0.0, 0.0f},
      {"1e-50", 1e-50, 0.0f},       {"-1e39", -1e39, -std::numeric_limits<float>::infinity()},
      {"1e-310", 1e-310, 0.0f},     {"2.5", 2.5, 2.5f},          {"0e999999", 0.0, 0.0f},
      // Exponents past any counter: their size alone decides.
      {"1e-10000000000000000000", 0.0, 0.0f}, {"-1e-10000000000000000000", -0.0, -0.0f},
      {"1e10000000000000000000", inf, std::numeric_limits<float>::infinity()},
      {"0.001e+99999999999999999999999", inf, std::numeric_limits<float>::infinity()},
  };
  for (const auto& c : cases) {
    const char* const end = c.text.data() + c.text.size();
    // Starting from 7, which no row expects, exposes a call that reports success but leaves the
    // output untouched.
    double d = 7;
    const auto rd = from_chars_decimal(c.text.data(), end, d);
    ASSERT_TRUE(rd.ec == std::errc() && rd.ptr == end) << c.text;
    EXPECT_EQ(d, c.as_double) << c.text;
    EXPECT_EQ(std::signbit(d), std::signbit(c.as_double)) << c.text;
    float f = 7;
    const auto rf = from_chars_decimal(c.text.data(), end, f);
    ASSERT_TRUE(rf.ec == std::errc() && rf.ptr == end) << c.text;
    EXPECT_EQ(f, c.as_float) << c.text;
    EXPECT_EQ(std::signbit(f), std::signbit(c.as_float)) << c.text;
  }
  // What from_chars refuses stays refused, and reading stops where from_chars stops.
  for (const std::string text : {"", "+1", "x", "e5", "--1"}) {
    double d = 7;
    EXPECT_TRUE(from_chars_decimal(text.data(), text.data() + text.size(), d).ec == std::errc::invalid_argument) << text;
  }
  const std::string tail = "1e-400kn";
  double d = 7;
  // The number takes six characters, so the pointer must rest on the k even though the value
  // underflowed.
  EXPECT_EQ(from_chars_decimal(tail.data(), tail.data() + tail.size(), d).ptr, tail.data() + 6);
  EXPECT_EQ(d, 0.0);
}

TEST(Text, counters_saturate_instead_of_wrapping) {
  constexpr auto max32 = std::numeric_limits<std::uint32_t>::max();
  constexpr auto max64 = std::numeric_limits<std::uint64_t>::max();
  static_assert(saturating_add_u32(max32, 1) == max32);
  EXPECT_EQ(saturating_add_u32(1, 2), 3u);
  EXPECT_EQ(saturating_add_u32(max32 - 1, 1), max32);
  // Plain 32-bit addition would wrap to 0 here; the row before it reaches the maximum exactly,
  // without overflow.
  EXPECT_EQ(saturating_add_u32(max32 - 1, 2), max32);
  EXPECT_EQ(saturating_add_u32(max32, max32), max32);
  EXPECT_EQ(saturating_add_u64(5, 7), 12u);
  EXPECT_EQ(saturating_add_u64(max64 - 1, 1), max64);
  EXPECT_EQ(saturating_add_u64(max64, 1), max64);
  EXPECT_EQ(saturating_add_u64(1, max64), max64);
  EXPECT_EQ(saturating_mul_u64(0, max64), 0u);
  EXPECT_EQ(saturating_mul_u64(6, 7), 42u);
  // max64 / 2 is 2^63 - 1, so doubling gives 2^64 - 2, which still fits. One more in the factor
  // makes the product 2^64, which would wrap to 0 and must saturate instead.
  EXPECT_EQ(saturating_mul_u64(max64 / 2, 2), max64 - 1);
  EXPECT_EQ(saturating_mul_u64(max64 / 2 + 1, 2), max64);
  EXPECT_EQ(saturating_mul_u64(max64, max64), max64);
}

}  // namespace
}  // namespace bw
