// The VTK protobuf wire reader and record decoding: limits, error texts with their byte positions,
// storage types and unknown fields.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "brightwake/core/imports/vtk/vtk_log.h"
#include "brightwake/core/imports/vtk/vtk_record.h"
#include "brightwake/core/imports/vtk/vtk_wire.h"
#include "imports/vtk/vtk_test_support.h"

namespace bw::core {
namespace {

using test::VtkBytes;

// Feeds small byte buffers to the varint, scalar, length-delimited and skip functions, then whole
// payloads to decode_vtk_record_fields. The low-level functions share a VtkWireReader, a buffer
// with a position that a successful read moves past the bytes it used. Truncation errors name the
// byte where the missing data begins, so the expected texts depend on the start position given to
// the reader. Record decoding adds a VtkDecodeCounters object that is passed by reference and
// counts unknown and retained fields.
TEST(VtkWire, reads_varints_within_ten_bytes) {
  const struct {
    VtkBytes bytes;
    std::uint64_t position;
    // No value means that the read must fail with the text in error; with a value, error is not
    // looked at.
    std::optional<std::uint64_t> value;
    std::string error;
  } cases[] = {
      {{}, 0, std::nullopt, "Truncated VTK protobuf varint at byte 0."},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, 0, UINT64_MAX, ""},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, 0, UINT64_MAX, ""},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x80}, 0, std::nullopt,
       "Malformed VTK protobuf varint at byte 0."},
      {VtkBytes(12, 0x00), 12, std::nullopt, "Truncated VTK protobuf varint at byte 12."},
  };
  for (const auto& c : cases) {
    VtkBytes bytes = c.bytes;
    // The table row can hold just twelve equal bytes, so the open varint is added here. The
    // reported position is 12, the start of the varint within the buffer and not an offset from
    // the reader's start.
    if (c.position == 12) bytes.push_back(0x80);  // a varint starting at byte 12 that never ends
    VtkWireReader reader{bytes, c.position};
    auto v = read_vtk_varint(reader);
    if (c.value) {
      ASSERT_TRUE(v.ok()) << v.error();
      EXPECT_EQ(*v, *c.value);
    } else {
      ASSERT_FALSE(v.ok());
      EXPECT_EQ(v.error(), c.error);
    }
  }
}

// With ten bytes or more left the read takes no per-byte bound check; with fewer it does. Both end
// where the varint ends and fail alike.
TEST(VtkWire, varint_reads_agree_near_and_far_from_the_end) {
  const VtkBytes max = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01};
  // The tail decides how many bytes are left. The one-byte varint has 1, 2 or 13 bytes available
  // and the nine-byte one 9, 10 or 21, so the short inputs meet both kinds of read.
  for (const std::size_t tail : {0u, 1u, 12u}) {
    // Appends zeros, each a complete varint by itself. A read that ran on past its own last byte
    // would show up in the position check.
    const auto with_tail = [tail](VtkBytes b) {
      b.insert(b.end(), tail, 0x00);
      return b;
    };
    // The low seven bits come first: 0x96 0x01 is 22 + (1 << 7) = 150. In the last row the tenth
    // byte would set bit 64, which does not fit, so 63 one bits remain.
    const struct {
      VtkBytes bytes;
      std::optional<std::uint64_t> value;
      std::uint64_t end;
    } cases[] = {
        {{0x05}, 5, 1},
        {{0x96, 0x01}, 150, 2},
        {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, std::uint64_t{1} << 56, 9},
        {max, UINT64_MAX, 10},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}, UINT64_MAX >> 1, 10},  // extra high bits drop
    };
    for (const auto& c : cases) {
      const VtkBytes bytes = with_tail(c.bytes);
      VtkWireReader reader{bytes};
      auto v = read_vtk_varint(reader);
      ASSERT_TRUE(v.ok()) << v.error() << " tail " << tail;
      EXPECT_EQ(*v, *c.value) << "tail " << tail;
      EXPECT_EQ(reader.position, c.end) << "tail " << tail;
    }
    // Eleven continuation bytes are malformed; nine at the end of the buffer are truncated.
    const VtkBytes endless = with_tail(VtkBytes(11, 0x80));
    // Ten continuation bytes are enough to call the varint malformed, whatever follows. With the
    // nine below, the buffer ends before that limit and the read is truncated instead.
    VtkWireReader malformed{endless};
    EXPECT_EQ(read_vtk_varint(malformed).error(), "Malformed VTK protobuf varint at byte 0.");
  }
  const VtkBytes cut(9, 0x80);
  VtkWireReader truncated{cut};
  EXPECT_EQ(read_vtk_varint(truncated).error(), "Truncated VTK protobuf varint at byte 0.");
}

TEST(VtkWire, reports_truncations_with_their_positions) {
  const VtkBytes seven = {1, 2, 3, 4, 5, 6, 7};
  VtkWireReader read{seven, 5};
  // A fixed32 at byte 5 needs bytes 5 to 8, but the buffer ends after byte 6. The skip below meets
  // the same shortage and words it differently, with the length.
  EXPECT_EQ(read_vtk_scalar(read, 3, kVtkWireFixed32).error(), "Truncated VTK protobuf fixed32 at byte 5.");
  VtkWireReader skip{seven, 5};
  EXPECT_EQ(skip_vtk_field(skip, kVtkWireFixed32).error(), "Truncated VTK protobuf fixed-width field at byte 5, length 4.");
  VtkWireReader wide{seven, 0};
  EXPECT_EQ(read_vtk_scalar(wide, 3, kVtkWireFixed64).error(), "Truncated VTK protobuf fixed64 at byte 0.");

  const VtkBytes length = {0, 0, 0, 10, 1, 2, 3, 4, 5};
  VtkWireReader delimited{length, 3};
  // The length 10 stands at byte 3 and the content starts at byte 4, where five bytes are left.
  // The error names the start of the content, not that of the length.
  EXPECT_EQ(read_vtk_length_delimited(delimited).error(),
            "Truncated VTK protobuf length-delimited field at byte 4, length 10.");
  const VtkBytes huge = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01};
  VtkWireReader overflow{huge, 0};
  // A length of UINT64_MAX added to the position would wrap around, so it gets its own error
  // instead of passing for a small end position.
  EXPECT_EQ(read_vtk_length_delimited(overflow).error(), "VTK protobuf length-delimited field overflow.");

  const VtkBytes empty_field = {0x00, 0x07};
  VtkWireReader zero{empty_field, 0};
  auto view = read_vtk_length_delimited(zero);
  ASSERT_TRUE(view.ok());
  EXPECT_TRUE(view->empty());
  // The position moves past the length byte alone; the 0x07 after it is not part of the empty
  // field.
  EXPECT_EQ(zero.position, 1u);

  VtkWireReader group{seven, 0};
  EXPECT_EQ(skip_vtk_field(group, 3).error(), "Unsupported VTK protobuf wire type 3; groups are not supported.");
  VtkWireReader not_scalar{seven, 0};
  EXPECT_EQ(read_vtk_scalar(not_scalar, 9, 2).error(), "VTK protobuf field 9 is not a scalar (wire type 2).");

  const VtkBytes ones = {0xFF, 0xFF, 0xFF, 0xFF};
  VtkWireReader fixed{ones, 0};
  // The value is held in 64 bits and must be zero-extended: four 0xFF bytes give 4294967295, not a
  // sign-extended number.
  EXPECT_EQ(read_vtk_scalar(fixed, 1, kVtkWireFixed32)->value, 0xFFFFFFFFull);
}

// Has two levels of result: an error when the payload is broken, and an empty optional when it is
// well formed but yields no record, as with an empty payload. Tests that compare counts pass a
// fresh counter object.
Result<std::optional<VtkRecord>> decode(const VtkBytes& payload, VtkDecodeCounters& stats) {
  return decode_vtk_record_fields(payload, stats);
}

TEST(VtkRecord, decodes_storage_types_and_unknown_fields) {
  VtkDecodeCounters stats;
  auto empty = decode({}, stats);
  ASSERT_TRUE(empty.ok());
  EXPECT_FALSE(*empty);

  auto point = decode(test::record_payload(1, test::varint_message({{3, 1}, {4, 2}, {5, (1ull << 32) + 7}, {9, 0xFFFFFFFFull}})), stats);
  ASSERT_TRUE(point.ok()) << point.error();
  // Zigzag maps raw 1 to -1, raw 2 to 1 and raw 0xFFFFFFFF to the smallest 32-bit integer. Field 5
  // was written as 2^32 + 7 and keeps its low 32 bits, 7. Field 6 was not written and answers no
  // value.
  EXPECT_EQ((*point)->i32_zigzag(3), -1);
  EXPECT_EQ((*point)->i32_zigzag(4), 1);
  EXPECT_EQ((*point)->u32(5), 7u);
  EXPECT_EQ((*point)->i32_zigzag(9), std::numeric_limits<std::int32_t>::min());
  EXPECT_FALSE((*point)->u32(6));

  // An extra fixed32 field 9 of a timer event is kept; a nested one only counted.
  VtkBytes timer = test::varint_message({{1, 3}});
  timer.insert(timer.end(), {0x4D, 0x01, 0x00, 0x00, 0x00});  // field 9, wire type 5
  timer.insert(timer.end(), {0x4A, 0x00});                    // field 9, wire type 2, empty
  VtkDecodeCounters counted;
  auto t = decode(test::record_payload(2, timer), counted);
  ASSERT_TRUE(t.ok()) << t.error();
  ASSERT_EQ((*t)->unknownScalars.size(), 1u);
  EXPECT_EQ((*t)->unknownScalars[0].value, 1u);
  EXPECT_EQ((*t)->unknownScalars[0].fieldNumber, 9u);
  EXPECT_EQ(counted.unknownFields, 2u);
  EXPECT_EQ(counted.retainedUnknownScalarFields, 1u);

  // An unknown record keeps its scalar fields; one of another wire type is skipped.
  VtkBytes unknown_message = test::varint_message({{1, 5}});
  unknown_message.insert(unknown_message.end(), {0x11, 1, 0, 0, 0, 0, 0, 0, 0});  // field 2, fixed64
  VtkDecodeCounters u;
  auto r40 = decode(test::record_payload(40, unknown_message), u);
  ASSERT_TRUE(r40.ok()) << r40.error();
  EXPECT_EQ((*r40)->recordNumber, 40u);
  EXPECT_FALSE((*r40)->known);
  EXPECT_EQ((*r40)->unknownScalars.size(), 2u);
  // The record counts once as an unknown field. Its two inner scalars are retained without raising
  // that count further.
  EXPECT_EQ(u.unknownFields, 1u);
  EXPECT_EQ(u.retainedUnknownScalarFields, 2u);
  auto skipped = decode({0xC0, 0x02, 0x05}, u);  // field 40, varint
  ASSERT_TRUE(skipped.ok());
  EXPECT_FALSE(*skipped);

  // The last record of a payload is the result.
  VtkBytes two = test::record_payload(2, test::varint_message({{1, 1}}));
  const VtkBytes button = test::record_payload(16, test::varint_message({{1, 2}}));
  // Joins two complete records into one payload; record 16 comes second and replaces record 2 in
  // the result.
  two.insert(two.end(), button.begin(), button.end());
  EXPECT_EQ((*decode(two, stats))->recordNumber, 16u);
}

// A known record or field must have its expected wire type, unlike the unknown record 40 above,
// which is skipped as a varint. Field number 0 fails at both levels, and a group fails even inside
// an unknown record, since there is no way to skip it.
TEST(VtkRecord, refuses_wrong_wire_types) {
  VtkDecodeCounters stats;
  const struct {
    VtkBytes payload;
    std::string error;
  } cases[] = {
      {{0x08, 0x01}, "VTK protobuf field 1 has wire type 0, expected 2."},
      {{0x00, 0x01}, "VTK protobuf field number 0 is invalid."},
      {test::record_payload(28, {0x25, 0, 0, 0, 0}), "VTK protobuf field 4 has wire type 5, expected 0."},
      {test::record_payload(2, {0x00, 0x01}), "VTK protobuf field number 0 is invalid."},
      {test::record_payload(40, {0x0B}), "Unsupported VTK protobuf wire type 3; groups are not supported."},
  };
  for (const auto& c : cases) {
    auto r = decode(c.payload, stats);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
  }
}

}  // namespace
}  // namespace bw::core
