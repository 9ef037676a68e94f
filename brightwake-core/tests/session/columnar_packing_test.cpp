// Aligned appends to the packed columnar payload.
#include <gtest/gtest.h>

#include "brightwake/core/session/columnar_packing.h"

namespace bw::core {
namespace {

// Checks the exact offsets and padding left by the two append functions. Both write behind the
// bytes already there, fill with zeros up to each array's boundary and return one record per
// column in input order, with offsets counted from the start of the payload.
TEST(ColumnarPacking, single_arrays_start_at_four_byte_boundaries) {
  std::vector<std::uint8_t> payload(6, 0xAA);
  std::vector<ColumnBytesIn<int>> columns;
  columns.push_back({7, {1, 2, 3}, 70});
  columns.push_back({8, {4}, 80});
  columns.push_back({9, {}, 90});
  const auto out = append_column_bytes(payload, std::move(columns));
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], (ColumnBytesOut<int>{7, 8, 3, 70}));
  EXPECT_EQ(out[1], (ColumnBytesOut<int>{8, 12, 1, 80}));
  EXPECT_EQ(out[2], (ColumnBytesOut<int>{9, 16, 0, 90}));
  // Two zeros lead from 6 to 8, one from 11 to 12 and three from 13 to 16, where even the empty
  // column gets an aligned offset.
  EXPECT_EQ(payload, (std::vector<std::uint8_t>{0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0, 0, 1, 2, 3, 0, 4, 0, 0, 0}));

  std::vector<std::uint8_t> unchanged = {1, 2};
  // Without columns nothing is padded, although 2 is no multiple of four.
  EXPECT_TRUE(append_column_bytes(unchanged, std::vector<ColumnBytesIn<int>>{}).empty());
  EXPECT_EQ(unchanged.size(), 2u);
}

TEST(ColumnarPacking, triples_align_four_eight_four) {
  std::vector<std::uint8_t> payload(12, 0);
  std::vector<ColumnByteTripleIn> columns;
  columns.push_back({"speed", std::vector<std::uint8_t>(3, 1), std::vector<std::uint8_t>(16, 2),
                     std::vector<std::uint8_t>(2, 3), 5});
  const auto out = append_column_byte_triples(payload, std::move(columns));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], (ColumnByteTripleOut{"speed", 12, 3, 16, 16, 32, 2, 5}));
  // 12 + 3 ends at 15, one zero reaches 16, 16 more bytes reach 32, and the last 2 end at 34
  // without padding behind them.
  EXPECT_EQ(payload.size(), 34u);
  EXPECT_EQ(payload[15], 0);
}

}  // namespace
}  // namespace bw::core
