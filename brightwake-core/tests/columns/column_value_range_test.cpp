// A column's finite value range: every element type, no finite value, and one computation per buffer.
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/session/resident_session.h"

#include <gtest/gtest.h>

#include <limits>

namespace bw::core {
namespace {

TEST(ColumnValueRange, finite_elements_of_every_type) {
  struct Case {
    TypedColumn values;
    std::optional<ColumnValueRange> range;
  } cases[] = {
      {std::vector<double>{kNan, 3, -kInf, 1}, ColumnValueRange{1, 3}},
      {std::vector<double>{kNan}, std::nullopt},
      {std::vector<float>{}, std::nullopt},
      {std::vector<std::uint8_t>{0, 255}, ColumnValueRange{0, 255}},
      {std::vector<std::int32_t>{-5, 7}, ColumnValueRange{-5, 7}},
      {std::vector<std::uint32_t>{4000000000u}, ColumnValueRange{4e9, 4e9}},
      {std::vector<float>{0.1f}, ColumnValueRange{static_cast<double>(0.1f), static_cast<double>(0.1f)}},
  };
  for (const Case& c : cases) EXPECT_EQ(typed_column_value_range(c.values), c.range);
}

TEST(ColumnValueRange, computed_once_per_buffer) {
  ResidentColumn column;
  EXPECT_FALSE(column_value_range(column));  // no buffer yet
  column.values = make_typed_buffer(std::vector<double>{2, 5});
  EXPECT_EQ(column_value_range(column), (ColumnValueRange{2, 5}));
  EXPECT_EQ(column_value_range(column), (ColumnValueRange{2, 5}));
  EXPECT_EQ(column.range_cell->computations(), 1u);
  // A copy given new values shares the cell but never answers the old range.
  ResidentColumn copy = column;
  copy.values = make_typed_buffer(std::vector<double>{-1, 0});
  EXPECT_EQ(column_value_range(copy), (ColumnValueRange{-1, 0}));
  EXPECT_EQ(column_value_range(column), (ColumnValueRange{2, 5}));
}

}  // namespace
}  // namespace bw::core
