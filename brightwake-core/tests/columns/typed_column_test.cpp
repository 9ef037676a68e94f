// Typed columns: packed buffer decoding, element reads, sequence indices and the canonical digest.
#include "brightwake/core/columns/typed_column.h"

#include <gtest/gtest.h>

#include <limits>

namespace bw::core {
namespace {

// Checks typed columns from packed text to digest input. The first two tests decode buffers by
// scalar type name, read elements back as optional doubles and compare error texts whole. The next
// collects sequence indices up to the edge of the signed 32-bit range. The digest tests replace
// the hash with a sink that records its input, so expected bytes can be written out and compared
// directly.
struct DecodeCase {
  const char* scalar_type;
  const char* hex;
  std::size_t length;
  std::vector<std::optional<double>> values;  // read back from index 0 on, one past the end included
};

TEST(TypedColumn, decodes_packed_buffers_and_reads_elements_as_floats) {
  const auto none = std::nullopt;
  const DecodeCase cases[] = {
      {"f64", "", 0, {none}},
      {"u8", "00ff7f", 3, {0.0, 255.0, 127.0, none}},
      {"u32", "0100000002", 1, {1.0, none}},
      {"u32", "ffffffff", 1, {4294967295.0, none}},
      {"i32", "ffffffff", 1, {-1.0, none}},
      {"f64", "000000000000f03f", 1, {1.0, none}},
      {"f32", "0000c07f", 1, {none, none}},  // one NaN element reads as none
      {"f32", "0000803f00", 1, {1.0, none}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.scalar_type) + " " + c.hex);
    auto column = decode_packed_buffer("b1", c.scalar_type, c.hex);
    ASSERT_TRUE(column.ok()) << column.error();
    EXPECT_EQ(typed_column_type_name(*column), c.scalar_type);
    // Length counts whole elements, readable or not. 0100000002 as u32 has five bytes and length
    // 1, and the lone f32 NaN has length 1 although it reads as none.
    EXPECT_EQ(typed_column_length(*column), c.length);
    // The last index tried is one past the end, which must give none and not fail. The bytes
    // ffffffff read as 4294967295 for u32 and as -1 for i32, so the type name alone decides the
    // value.
    for (std::size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(typed_column_value(*column, i), c.values[i]);
  }
}

TEST(TypedColumn, refuses_unknown_types_before_looking_at_the_data) {
  struct Case {
    const char* scalar_type;
    const char* hex;
    // Compared in full. The pair U8 and zz is wrong twice, and the message names the type, which
    // fixes the order of the checks. Names match exactly and are echoed unchanged, so the leading
    // space of " f32" shows up as a double space.
    const char* message;
  } cases[] = {
      {"U8", "zz", "buffer b7 uses unsupported scalar type U8"},
      {"float32", "00", "buffer b7 uses unsupported scalar type float32"},
      {" f32", "00000000", "buffer b7 uses unsupported scalar type  f32"},
      {"", "", "buffer b7 uses unsupported scalar type "},
      {"u16", "0000", "buffer b7 uses unsupported scalar type u16"},
      {"u8", "0A", "buffer b7 has invalid lowercase hex"},
      {"u8", "abc", "buffer b7 has invalid lowercase hex"},
      {"f64", "00000000000000zz", "buffer b7 has invalid lowercase hex"},
      {"u32", "0000000g", "buffer b7 has invalid lowercase hex"},
  };
  for (const auto& c : cases) {
    auto column = decode_packed_buffer("b7", c.scalar_type, c.hex);
    ASSERT_FALSE(column.ok()) << c.scalar_type;
    EXPECT_EQ(column.error(), c.message);
  }
  // The text is valid hex and f64 is a known type, so only this function's demand for f32 can
  // refuse it.
  auto wrong = decode_buffer_f32("b2", "f64", "00000000");
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error(), "buffer b2 is not f32");
}

TEST(TypedColumn, sequence_indices_stop_at_the_largest_i32) {
  struct Case {
    // The end is exclusive, and a start at or past it gives an empty list. 2147483646 to
    // 2147483648 yields two indices, the last being the largest i32; moving both ends up by one
    // would include 2147483648, so the whole call fails with no partial list.
    std::uint64_t from, to;
    std::vector<std::int32_t> expected;
    bool ok;
  } cases[] = {
      {0, 0, {}, true},
      {5, 3, {}, true},
      {0, 3, {0, 1, 2}, true},
      {2147483646, 2147483648, {2147483646, 2147483647}, true},
      {2147483647, 2147483649, {}, false},
      {4000000000, 4000000001, {}, false},
      {0, std::numeric_limits<std::uint64_t>::max(), {}, false},
  };
  for (const auto& c : cases) {
    auto r = collect_kf2_v4_sequence_indices(c.from, c.to);
    ASSERT_EQ(r.ok(), c.ok) << c.from;
    if (c.ok) EXPECT_EQ(*r, c.expected);
    else EXPECT_EQ(r.error(), "KF2 v4 sequence index exceeds i32.");
  }
}

// Collects what a digest would be fed.
struct ByteSink {
  Bytes bytes;
  // Appends, so input delivered over several calls joins up in order and the result does not
  // depend on where the pieces were cut.
  void update(ByteSpan data) { bytes.insert(bytes.end(), data.begin(), data.end()); }
};

Bytes digest_bytes(const TypedColumn& column) {
  ByteSink sink;
  digest_typed_value_buffer(sink, column);
  return sink.bytes;
}

TEST(TypedColumn, digests_the_type_name_and_canonical_elements) {
  const double nan_a = std::numeric_limits<double>::quiet_NaN();
  const double nan_b = -std::numeric_limits<double>::signaling_NaN();
  struct Case {
    TypedColumn column;
    // The type name in ASCII, then each element with its lowest byte first: the u32 258 is 2, 1,
    // 0, 0. An empty column leaves just the name. Negative zero is written as plain zero here,
    // unlike in the hex writer, which keeps its sign.
    Bytes expected;
  } cases[] = {
      {std::vector<double>{}, {'f', '6', '4'}},
      {std::vector<double>{-0.0}, {'f', '6', '4', 0, 0, 0, 0, 0, 0, 0, 0}},
      {std::vector<double>{nan_b}, {'f', '6', '4', 0, 0, 0, 0, 0, 0, 0xf8, 0x7f}},
      {std::vector<float>{-0.0f, std::nanf("7")}, {'f', '3', '2', 0, 0, 0, 0, 0, 0, 0xc0, 0x7f}},
      {std::vector<std::int32_t>{-1}, {'i', '3', '2', 0xff, 0xff, 0xff, 0xff}},
      {std::vector<std::uint32_t>{258}, {'u', '3', '2', 2, 1, 0, 0}},
      {std::vector<std::uint8_t>{1, 2}, {'u', '8', 1, 2}},
  };
  for (const auto& c : cases) EXPECT_EQ(digest_bytes(c.column), c.expected);
  EXPECT_EQ(digest_bytes(std::vector<double>{nan_a}), digest_bytes(std::vector<double>{nan_b}));
  // Same bits, different names.
  EXPECT_NE(digest_bytes(std::vector<float>{0.0f}), digest_bytes(std::vector<std::int32_t>{0}));
  // Long buffers go through in pieces without losing an element.
  std::vector<double> long_column(1300, 2.0);
  // Three bytes of name plus 1300 elements of 8 bytes make 10403. A piece lost or fed twice would
  // change that size.
  EXPECT_EQ(digest_bytes(long_column).size(), 3u + 1300 * 8);
}

}  // namespace
}  // namespace bw::core
