// The packed buffer record: shape refusals, hex decoded into typed columns as it is read, the
// session's take of the column, and writing back.
#include "brightwake/core/columns/packed_hex.h"
#include "brightwake/core/snapshot/packed_buffer.h"

#include <bit>
#include <cmath>

#include "read_cases.h"
#include "snapshot_fixtures.h"

namespace bw::core {
namespace {

using testing::packed_buffer;
using testing::ReadCase;

// Builds a check that the decoded column has element type T and these values. `text_length` counts
// hex characters, not elements: `0100000002` is 10 characters or 5 bytes, which as u32 gives one
// element, 1, with the fifth byte left out. The lambda captures by copy because both parameters
// are gone by the time the check runs.
template <class T>
std::function<void(const PackedBuffer&)> holds(std::vector<T> expected, std::uint64_t text_length) {
  return [=](const PackedBuffer& b) {
    EXPECT_TRUE(b.data_hex.lowercase_hex);
    EXPECT_EQ(b.data_hex.text_length, text_length);
    // Must come before `std::get`, which throws when the variant holds another type.
    ASSERT_TRUE(std::holds_alternative<std::vector<T>>(b.data_hex.elements));
    const auto& got = std::get<std::vector<T>>(b.data_hex.elements);
    // Stops on a size mismatch, since the loop indexes `expected` with positions taken from `got`.
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      // Drops the NaN branch at compile time for integer columns, where no element can be NaN.
      if constexpr (std::is_floating_point_v<T>) {
        if (std::isnan(expected[i])) {
          EXPECT_TRUE(std::isnan(got[i]));
          // Skips the equality below, which would fail for two NaNs.
          continue;
        }
      }
      EXPECT_EQ(got[i], expected[i]);
    }
  };
}

// The read itself succeeds on malformed hex; the flag alone records it, along with the length of
// the text. `0A` fails for its capital letter and `abc` for its odd number of digits.
std::function<void(const PackedBuffer&)> not_hex(std::uint64_t text_length) {
  return [=](const PackedBuffer& b) {
    EXPECT_FALSE(b.data_hex.lowercase_hex);
    EXPECT_EQ(b.data_hex.text_length, text_length);
  };
}

// Bytes are little-endian: `0000c03f` is 0x3fc00000, or 1.5f, and `0000c07f` is 0x7fc00000, a NaN.
// An unknown type such as `float32` is decoded as plain bytes, so `0000803f` gives 0, 0, 0x80,
// 0x3f. Decoding can't depend on having seen the type first, because a parsed object delivers
// `dataHex` before `scalarType`. `length` and `byteLength` aren't compared with the data here, so
// even the largest 64-bit length reads.
TEST(PackedBuffer, reads_the_record_and_decodes_its_hex_by_scalar_type) {
  // `expect_reads` also compares the text and value records with ==, so the case using this passes
  // only if that comparison counts two NaN elements as equal.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<ReadCase<PackedBuffer>> cases = {
      {packed_buffer("b", "f32", "0000c03f0000c07f", 2), "", {}, holds<float>({1.5f, nan}, 16)},
      {packed_buffer("b", "i32", "ffffffff02000000", 2), "", {}, holds<std::int32_t>({-1, 2}, 16)},
      {packed_buffer("b", "f64", "000000000000f03f", 1), "", {}, holds<double>({1.0}, 16)},
      {packed_buffer("b", "u32", "0100000002", 1), "", {}, holds<std::uint32_t>({1}, 10)},
      {packed_buffer("b", "u8", "00ff7f", 3), "", {}, holds<std::uint8_t>({0, 255, 127}, 6)},
      {packed_buffer("b", "f64", "", 0), "", {}, holds<double>({}, 0)},
      // The scalar type after the data, as a parsed object always has it ("dataHex" sorts first).
      {packed_buffer("b", "i32", "ffffffff").drop("scalarType").set("scalarType", "\"i32\""), "", {},
       holds<std::int32_t>({-1}, 8)},
      // Escapes are resolved before the hex is judged.
      {packed_buffer("b", "u8", "\\u0030\\u0031ff"), "", {}, holds<std::uint8_t>({1, 255}, 4)},
      // Malformed data, unknown types and counts that disagree are the session's to refuse.
      {packed_buffer("b", "u8", "0A"), "", {}, not_hex(2)},
      {packed_buffer("b", "f32", "abc"), "", {}, not_hex(3)},
      {packed_buffer("b", "float32", "0000803f", 1), "", {}, holds<std::uint8_t>({0, 0, 0x80, 0x3f}, 8)},
      {packed_buffer("b", "f32", "0000803f", 7).set("byteOrder", "\"big\"").set("byteLength", "3"), ""},
      {packed_buffer().array_text(), "", {}, holds<double>({1.0}, 16)},
      {packed_buffer().drop("dataHex"), "missing field `dataHex`"},
      {packed_buffer().drop("id").drop("length"), "missing field `id`"},
      {packed_buffer().drop("dataHex").array_text(), "invalid length 9, expected struct PackedBuffer with 10 elements"},
      {"[]", "invalid length 0, expected struct PackedBuffer with 10 elements"},
      {packed_buffer().set("x", "0").array_text(), "trailing characters",
       "invalid length 11, expected fewer elements in array"},
      {"\"0000\"", "invalid type: string \"0000\", expected struct PackedBuffer"},
      {packed_buffer().set("dataHex", "null"), "invalid type: null, expected a string"},
      {packed_buffer().set("dataHex", "[0,0]"), "invalid type: sequence, expected a string"},
      {packed_buffer().set("length", "\"4\""), "invalid type: string \"4\", expected usize"},
      {packed_buffer().set("contractVersion", "1.0"), "invalid type: floating point `1.0`, expected u32"},
      {packed_buffer().set("contractVersion", "-1"), "invalid value: integer `-1`, expected u32"},
      {packed_buffer().set("byteLength", "-8"), "invalid value: integer `-8`, expected usize"},
      {packed_buffer().set("byteLength", "2.5"), "invalid type: floating point `2.5`, expected usize"},
      {packed_buffer().set("length", "18446744073709551615"), ""},
      {packed_buffer().drop("byteLength").set("ByteLength", "8"), "missing field `byteLength`"},
      {packed_buffer().append("dataHex", "\"000000000000f03f\""), "duplicate field `dataHex`", ""},
  };
  testing::expect_reads(cases);
}

// Covers the second stage: a buffer that read without error can still be refused when its column
// is taken. The scalar type is judged before the hex, so `U8` with `zz` reports the type although
// the digits are bad too.
TEST(PackedBuffer, hands_the_session_its_column_or_the_decoding_refusal) {
  // An empty `error` means the column must be handed over; `elements` is looked at only then.
  struct Case {
    std::string scalar_type, hex, error;
    std::size_t elements;
  };
  const Case cases[] = {
      {"f32", "0000c03f0000c07f", "", 2},
      {"u32", "0100000002", "", 1},
      {"f64", "", "", 0},
      {"U8", "zz", "buffer b uses unsupported scalar type U8", 0},
      {"", "00", "buffer b uses unsupported scalar type ", 0},
      {"f32", "0A", "buffer b has invalid lowercase hex", 0},
      {"u8", "abc", "buffer b has invalid lowercase hex", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scalar_type + " " + c.hex);
    // The fixture's `length` stays at its default of 1 here, yet the first case expects two
    // elements: the count comes from the hex, not from the declared length.
    auto read = json::read_contract_from_text<PackedBuffer>(packed_buffer("b", c.scalar_type, c.hex).text());
    ASSERT_TRUE(read.ok()) << read.error();
    auto column = take_packed_buffer_column(read.value());
    if (!c.error.empty()) {
      ASSERT_FALSE(column.ok());
      EXPECT_EQ(column.error(), c.error);
      // A refused column has no value, so the checks below must not be reached.
      continue;
    }
    ASSERT_TRUE(column.ok()) << column.error();
    // Holds for the empty f64 buffer too: a column without elements still keeps its type.
    EXPECT_EQ(typed_column_type_name(column.value()), c.scalar_type);
    EXPECT_EQ(typed_column_length(column.value()), c.elements);
  }
}

// The first element, `0100c0ff`, is 0xffc00001, a NaN with its sign bit and an extra payload bit
// set. Writing replaces it with `0000c07f`, while 1.0f (`0000803f`) comes back unchanged.
TEST(PackedBuffer, writes_its_elements_back_as_hex_with_canonical_nan) {
  auto read = json::read_contract_from_text<PackedBuffer>(packed_buffer("b", "f32", "0100c0ff0000803f", 2).text());
  ASSERT_TRUE(read.ok()) << read.error();
  const std::string text = json::write_contract_compact(read.value());
  // Compares the whole text, so the writer's member order and lack of spaces must match what
  // `ObjectText::text()` produces.
  EXPECT_EQ(text, packed_buffer("b", "f32", "0000c07f0000803f", 2).text());
  auto again = json::read_contract_from_text<PackedBuffer>(text);
  ASSERT_TRUE(again.ok());
  // Compares bits, since a float comparison can neither match two NaNs nor tell one payload from
  // another.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(std::get<std::vector<float>>(again.value().data_hex.elements)[0]),
            kCanonicalNanF32Bits);
  // Conversion to a JSON value must normalise the NaN in the same way as the text writer; `read`
  // still comes from the original bytes.
  EXPECT_EQ(json::contract_to_value(read.value()).find("dataHex")->as_string(), "0000c07f0000803f");
}

}  // namespace
}  // namespace bw::core
