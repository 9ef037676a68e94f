// Little-endian byte readers and writers: exact layout, and reads that stop at the end.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "brightwake/foundation/byte_io.h"

namespace bw {
namespace {

// Writes integers, floats, text and padding through one ByteWriter, compares the bytes with a
// hand-laid list, then reads them back through a ByteReader. The bytes carry no types or lengths,
// so the reads must follow the order and widths of the writes. The load and store helpers are
// checked against the same layout. A second test starts reads at offsets 0 to 10 of a ten-byte
// buffer, to pin down where they begin to fail and that a refusal does not move the reader.
TEST(ByteIo, writes_little_endian_and_reads_it_back) {
  Bytes out;
  ByteWriter w(out);
  w.u8(0xAB);
  w.u16(0x0102);
  w.u32(0x01020304);
  w.u64(0x0102030405060708ull);
  w.i32(-2);
  w.i64(std::numeric_limits<std::int64_t>::min());
  w.f32(1.0f);
  w.f64(-0.0);
  // Text goes out as bare characters, with no length before it or terminator after it; the two
  // zeros that follow in the expected bytes come from zeros(2).
  w.text("hi");
  w.zeros(2);
  const Bytes expected = {0xAB, 0x02, 0x01, 0x04, 0x03, 0x02, 0x01, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02,
                          0x01, 0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x00, 0x00, 0x80, 0x3F,
                          0, 0, 0, 0, 0, 0, 0, 0x80, 'h', 'i', 0, 0};
  ASSERT_EQ(out, expected);
  EXPECT_EQ(w.size(), expected.size());

  ByteReader r(out);
  EXPECT_EQ(r.u8(), 0xAB);
  EXPECT_EQ(r.u16(), 0x0102);
  EXPECT_EQ(r.u32(), 0x01020304u);
  EXPECT_EQ(r.u64(), 0x0102030405060708ull);
  EXPECT_EQ(r.i32(), -2);
  EXPECT_EQ(r.i64(), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(r.f32(), 1.0f);
  const auto negative_zero = r.f64();
  ASSERT_TRUE(negative_zero);
  // -0.0 == 0.0 is true, so the comparison alone would accept a lost sign; signbit tells the two
  // zeros apart.
  EXPECT_TRUE(*negative_zero == 0.0 && std::signbit(*negative_zero));
  const auto text = r.bytes(2);
  ASSERT_TRUE(text);
  EXPECT_EQ(std::string(text->begin(), text->end()), "hi");
  EXPECT_EQ(r.remaining(), 2u);
  EXPECT_TRUE(r.skip(2));
  EXPECT_TRUE(r.at_end());

  // Offsets 1, 3 and 7 are where the u16, u32 and u64 begin after the one-byte u8, so these loads
  // start at odd offsets.
  EXPECT_EQ(load_u16_le(expected.data() + 1), 0x0102);
  EXPECT_EQ(load_u32_le(expected.data() + 3), 0x01020304u);
  EXPECT_EQ(load_u64_le(expected.data() + 7), 0x0102030405060708ull);
  Bytes stored(12, 0);
  store_u32_le(stored.data(), 0x01020304);
  store_u64_le(stored.data() + 4, 0x0102030405060708ull);
  EXPECT_EQ(stored, Bytes({0x04, 0x03, 0x02, 0x01, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}));
}

// Every read with too few bytes left fails and leaves the position where it was.
TEST(ByteIo, refuses_reads_past_the_end) {
  const struct {
    const char* name;
    std::size_t width;
    std::function<bool(ByteReader&)> read;
  } reads[] = {
      {"u8", 1, [](ByteReader& r) { return r.u8().has_value(); }},
      {"u16", 2, [](ByteReader& r) { return r.u16().has_value(); }},
      {"u32", 4, [](ByteReader& r) { return r.u32().has_value(); }},
      {"i32", 4, [](ByteReader& r) { return r.i32().has_value(); }},
      {"f32", 4, [](ByteReader& r) { return r.f32().has_value(); }},
      {"u64", 8, [](ByteReader& r) { return r.u64().has_value(); }},
      {"i64", 8, [](ByteReader& r) { return r.i64().has_value(); }},
      {"f64", 8, [](ByteReader& r) { return r.f64().has_value(); }},
      {"bytes(5)", 5, [](ByteReader& r) { return r.bytes(5).has_value(); }},
      {"skip(5)", 5, [](ByteReader& r) { return r.skip(5); }},
  };
  const Bytes data(10, 0x11);
  for (const auto& read : reads) {
    // The end itself is a valid position, hence <=. For a width of 4, start 6 fits and ends at 10,
    // while start 7 has three bytes left and must stay at 7.
    for (std::size_t start = 0; start <= data.size(); ++start) {
      ByteReader r(data);
      ASSERT_TRUE(r.seek(start));
      const bool fits = data.size() - start >= read.width;
      EXPECT_EQ(read.read(r), fits) << read.name << " from " << start;
      EXPECT_EQ(r.position(), fits ? start + read.width : start) << read.name << " from " << start;
    }
  }
  ByteReader r(data);
  EXPECT_FALSE(r.seek(11));
  EXPECT_FALSE(r.skip(std::numeric_limits<std::size_t>::max()));
  EXPECT_FALSE(r.bytes(std::numeric_limits<std::size_t>::max()));
  EXPECT_EQ(r.position(), 0u);
  ByteReader empty{ByteSpan{}};
  EXPECT_TRUE(empty.at_end());
  EXPECT_FALSE(empty.u8());
  // Asking for zero bytes succeeds even at the end: the result holds an empty value, which differs
  // from a refusal.
  EXPECT_TRUE(empty.bytes(0));
}

}  // namespace
}  // namespace bw
