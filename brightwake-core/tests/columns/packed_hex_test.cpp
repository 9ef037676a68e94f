// Hex text of packed buffers: decoding into typed elements and canonical writing.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "brightwake/core/columns/packed_hex.h"

namespace bw::core {
namespace {

// Checks hex text in both directions, comparing decoded elements by their bits and written
// elements by their text. This helper widens every element type to 64-bit integers, so one table
// can state the expected values for all of them and NaN patterns stay comparable. Four-byte values
// pass through an unsigned 32-bit step, so an int32 of -1 would give 0xFFFFFFFF and not sixty-four
// set bits. The refusal test also holds is_lowercase_hex to the decoder's verdict.
template <class T>
std::vector<std::uint64_t> bits_of(const std::vector<T>& values) {
  std::vector<std::uint64_t> bits;
  for (T v : values) {
    if constexpr (sizeof(T) == 8) bits.push_back(std::bit_cast<std::uint64_t>(v));
    else if constexpr (sizeof(T) == 4) bits.push_back(std::bit_cast<std::uint32_t>(v));
    else bits.push_back(v);
  }
  return bits;
}

TEST(PackedHex, decodes_whole_elements_and_drops_trailing_bytes) {
  struct Case {
    const char* hex;
    // One text, four readings, with the lowest byte first: 0000c03f is 0x3FC00000. For 0100000002,
    // five bytes give one 4-byte element of 1 and drop the 02, give no f64 at all, and give five
    // u8 values.
    std::vector<std::uint64_t> f32_bits, f64_bits, i32_bits, u8;
  };
  const Case cases[] = {
      {"", {}, {}, {}, {}},
      {"0000c03f0000c07f", {0x3FC00000u, 0x7FC00000u}, {0x7FC000003FC00000ull}, {0x3FC00000u, 0x7FC00000u},
       {0, 0, 0xc0, 0x3f, 0, 0, 0xc0, 0x7f}},
      {"000000000000f03f", {0, 0x3FF00000u}, {0x3FF0000000000000ull}, {0, 0x3FF00000u}, {0, 0, 0, 0, 0, 0, 0xf0, 0x3f}},
      {"ffffffff02000000", {0xFFFFFFFFu, 2}, {0x00000002FFFFFFFFull}, {0xFFFFFFFFu, 2}, {255, 255, 255, 255, 2, 0, 0, 0}},
      {"0100000002", {1}, {}, {1}, {1, 0, 0, 0, 2}},
      {"00ff7f", {}, {}, {}, {0, 255, 127}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    std::vector<float> f32;
    std::vector<double> f64;
    std::vector<std::uint32_t> i32;
    std::vector<std::uint8_t> u8;
    // Dropped bytes are not an error: 00ff7f is too short for one float, yet decoding returns true
    // with an empty vector.
    ASSERT_TRUE(decode_hex_elements(c.hex, f32));
    ASSERT_TRUE(decode_hex_elements(c.hex, f64));
    ASSERT_TRUE(decode_hex_elements(c.hex, i32));
    ASSERT_TRUE(decode_hex_elements(c.hex, u8));
    EXPECT_EQ(bits_of(f32), c.f32_bits);
    EXPECT_EQ(bits_of(f64), c.f64_bits);
    EXPECT_EQ(bits_of(i32), c.i32_bits);
    EXPECT_EQ(bits_of(u8), c.u8);
  }
}

TEST(PackedHex, refuses_text_that_is_not_lowercase_hex_of_even_length) {
  // The bad character is placed in the dropped tail too, where it must still be noticed.
  const char* cases[] = {"0A", "abc", "0", "zz", "00000000g0", "0000000000g", "0000 000", "ABCDEF01", "0x00"};
  for (const char* hex : cases) {
    SCOPED_TRACE(hex);
    // Starts with a value so that the emptiness check below shows that a refusal also clears what
    // the caller had in the vector.
    std::vector<std::int32_t> i32{7};
    std::vector<std::uint8_t> u8;
    EXPECT_FALSE(decode_hex_elements(hex, i32));
    EXPECT_TRUE(i32.empty());
    EXPECT_FALSE(decode_hex_elements(hex, u8));
    EXPECT_FALSE(is_lowercase_hex(hex));
  }
  EXPECT_TRUE(is_lowercase_hex("0123456789abcdef"));
  // Empty text counts as valid hex, in line with the decoder, which accepts it and yields no
  // elements.
  EXPECT_TRUE(is_lowercase_hex(""));
}

TEST(PackedHex, writes_every_nan_in_canonical_form) {
  // Sign, quiet bit and payload are all set here, and the f64 below is a negative signalling NaN.
  // Both must come out as the positive quiet NaN without payload, 0000c07f and 000000000000f87f.
  const float f32_payload_nan = std::bit_cast<float>(0xFFC00001u);
  const double f64_payload_nan = std::bit_cast<double>(0xFFF0000000000001ull);
  struct Case {
    std::string written;
    const char* expected;
  };
  auto hex = [](auto values) {
    // The leading x must survive in each result, which shows that the writer appends to the string
    // and does not replace it.
    std::string out = "x";
    append_hex_elements(std::span(values), out);
    return out;
  };
  // Only NaNs are normalised. Negative zero keeps its sign bit and is written as 00000080, and
  // infinity keeps its own pattern.
  const Case cases[] = {
      {hex(std::vector<float>{1.5f, std::numeric_limits<float>::quiet_NaN()}), "x0000c03f0000c07f"},
      {hex(std::vector<float>{f32_payload_nan, -0.0f}), "x0000c07f00000080"},
      {hex(std::vector<float>{std::numeric_limits<float>::infinity()}), "x0000807f"},
      {hex(std::vector<double>{1.0, f64_payload_nan}), "x000000000000f03f000000000000f87f"},
      {hex(std::vector<std::int32_t>{-1, 2}), "xffffffff02000000"},
      {hex(std::vector<std::uint32_t>{4294967295u}), "xffffffff"},
      {hex(std::vector<std::uint8_t>{0, 255, 127}), "x00ff7f"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.written, c.expected);
}

}  // namespace
}  // namespace bw::core
