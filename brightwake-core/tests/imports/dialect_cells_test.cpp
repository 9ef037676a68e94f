// Cell readers and messages of single CSV dialects.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "brightwake/core/imports/csv/dialect_cells.h"

namespace bw::core {
namespace {

using Cells = std::vector<std::string>;

// Compares bits because a NaN never equals itself, not even another absent marker. Only the
// positive quiet NaN with no payload passes; any other NaN counts as a wrong result.
bool is_absent(float v) { return std::bit_cast<std::uint32_t>(v) == 0x7FC00000u; }

TEST(SailLogger2Cells, empty_cells_are_nan_and_bad_numbers_name_line_and_column) {
  // Empty and blank cells give the absent marker, yet the word nan is refused like any other bad
  // text. 1e39 is refused because it exceeds the largest float, about 3.4e38, and the last cell
  // because this reader does not strip quotes.
  const Cells row = {"", "  ", "1.5", "nan", "1e39", "inf", "abc", "\"2\""};
  EXPECT_TRUE(is_absent(*read_saillogger2_float_cell(row, 4, 0, "sog")));
  EXPECT_TRUE(is_absent(*read_saillogger2_float_cell(row, 4, 1, "sog")));
  EXPECT_EQ(*read_saillogger2_float_cell(row, 4, 2, "sog"), 1.5f);
  for (std::size_t column : {3u, 4u, 5u, 6u, 7u}) {
    auto r = read_saillogger2_float_cell(row, 4, column, "heel");
    ASSERT_FALSE(r.ok()) << column;
    EXPECT_EQ(r.error(), "SailLogger2 CSV line 5 heel must be a finite number or empty.");
  }
}

// One rounding from the text to 32 bits: the first text lies just past the tie between 1 and the
// next float, which a double holds as the tie itself.
TEST(SailLogger2Cells, values_round_once_from_the_text_to_32_bits) {
  const float above_one = std::nextafter(1.0f, 2.0f);
  // Text too small for 32 bits is accepted and becomes zero with its sign kept, as -1e-400 shows,
  // whereas text too large is an error.
  const std::pair<std::string, float> cases[] = {
      {"1.00000005960464477539062500001", above_one}, {"-1.00000005960464477539062500001", -above_one},
      {"+1.00000005960464477539062500001", above_one}, {"1.0000000596046447753906249999", 1.0f},
      {"1e-50", 0.0f},  {"-1e-400", -0.0f}, {"+2.5", 2.5f}, {"3.4028235e38", 3.4028235e38f},
  };
  for (const auto& [text, expected] : cases) {
    auto r = read_saillogger2_float_cell(Cells{text}, 0, 0, "sog");
    ASSERT_TRUE(r.ok()) << text;
    // Compared as bits because -0.0f == 0.0f holds and would hide a lost sign.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(*r), std::bit_cast<std::uint32_t>(expected)) << text;
  }
  for (const std::string text : {"+-1", "-+1", "++1", "3.5e38"}) {
    EXPECT_FALSE(read_saillogger2_float_cell(Cells{text}, 0, 0, "sog").ok()) << text;
  }
}

TEST(SailLogger2Cells, requires_metadata_fields) {
  EXPECT_EQ(*require_saillogger2_metadata(std::string("abc"), "SessionID"), "abc");
  EXPECT_EQ(require_saillogger2_metadata(std::nullopt, "SessionID").error(),
            "SailLogger2 CSV missing required #SessionID: metadata field.");
}

TEST(SailLogger2Cells, first_valid_position_skips_null_island_and_out_of_range_rows) {
  // Pairs 0 to 2 fail on 0/0, on latitude 91 and on NaN, so pair 3 is the answer. Its longitude of
  // -180 shows that the bound itself is in range.
  const std::vector<double> lat = {0, 91, NAN, 45.5, 46};
  const std::vector<double> lon = {0, 9, 9, -180, 9};
  auto first = first_valid_position(lat, lon);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, std::make_pair(45.5, -180.0));
  // The two lists may differ in length. In the last check 45.5 has no longitude beside it, so it
  // cannot count as a position.
  const std::vector<double> bad_lat = {0, 91};
  EXPECT_FALSE(first_valid_position(bad_lat, lon));
  EXPECT_FALSE(has_valid_position(bad_lat, lon));
  EXPECT_FALSE(has_valid_position(lat, std::vector<double>{0}));
}

TEST(VelocitekCells, finds_columns_byte_for_byte) {
  const Cells names = {"Latitude", "latitude"};
  EXPECT_EQ(*find_velocitek_column(names, "latitude"), 1u);
  EXPECT_EQ(find_velocitek_column(Cells{"Latitude"}, "latitude").error(), "Velocitek CSV missing latitude column.");
}

TEST(VelocitekCells, whole_counts_within_a_millionth) {
  // 12.0000004 is 4e-7 away from 12 and passes. -0.0000001 is even closer to 0 but is refused for
  // being negative. 4294967296 is 2^32, one more than 32 bits hold. Blanks are dropped both
  // outside and inside the quotes.
  const std::pair<std::string, std::optional<std::uint32_t>> cases[] = {
      {"12", 12},           {"12.0000004", 12},   {"1.2e1", 12},       {"12.5", std::nullopt},
      {"\"7\"", 7},         {" \" 7 \" ", 7},      {"-0.0000001", std::nullopt}, {"4294967296", std::nullopt},
      {"4294967295", 4294967295u}, {"", std::nullopt}, {"inf", std::nullopt}, {"x", std::nullopt},
  };
  for (const auto& [cell, expected] : cases) EXPECT_EQ(parse_whole_u32_cell(cell), expected) << cell;
}

TEST(VelocitekCells, float_cells_are_nan_when_unusable) {
  // Unlike the SailLogger2 reader, this one strips quotes and reports nothing: overflow, bad text
  // and an index past the end of the row (9) all give the absent marker.
  const Cells row = {"1e39", "\"2.5\"", "", "abc", "-inf"};
  EXPECT_TRUE(is_absent(read_float32_cell_or_nan(row, 0)));
  EXPECT_EQ(read_float32_cell_or_nan(row, 1), 2.5f);
  for (std::size_t i : {2u, 3u, 4u, 9u}) EXPECT_TRUE(is_absent(read_float32_cell_or_nan(row, i))) << i;
}

TEST(DeckmanCells, compact_degrees_minutes_with_hemisphere_sign) {
  struct Case {
    std::string cell;
    std::size_t digits;
    std::optional<double> expected;
  };
  // The second field is the number of degree digits. 4807.038N with 2 splits into 48 and 7.038
  // minutes, so 48 + 7.038 / 60 = 48.1173; 01131.000E with 3 gives 11 + 31 / 60. S and W negate.
  // The last literal is cut in two because a hex escape would otherwise swallow the digits after
  // it.
  const Case cases[] = {
      {"4807.038N", 2, 48.1173},      {"4807.038s", 2, -48.1173},      {"4807.038X", 2, std::nullopt},
      {"48N", 2, std::nullopt},       {"01131.000E", 3, 11.516666666666667}, {"01131.000W", 3, -11.516666666666667},
      {"\"4807.038E\"", 2, 48.1173},  {"4x07.038N", 2, std::nullopt},  {"4\xC3\xA9" "07N", 2, std::nullopt},
  };
  for (const Case& c : cases) {
    auto v = parse_compact_degrees_minutes(c.cell, c.digits);
    ASSERT_EQ(v.has_value(), c.expected.has_value()) << c.cell;
    if (v) {
      EXPECT_NEAR(*v, *c.expected, 1e-9) << c.cell;
    }
  }
}

TEST(DialectMessages, keep_their_texts) {
  EXPECT_EQ(invalid_csv_metadata_error("EOF while parsing an object at line 1 column 5"),
            "Invalid Brightwake CSV metadata: EOF while parsing an object at line 1 column 5");
  EXPECT_EQ(kE1SimMissingLongitudeMessage, "E1 Sim CSV missing GPS longitude.");
  EXPECT_EQ(kAc40SimMissingBoatYMessage, "AC40 Simulator CSV missing boat.y.");
}

}  // namespace
}  // namespace bw::core
