// Column rows: the resident buffer read in place only when it reads exactly as the copied values
// would, and a write never reaching the session's buffer.
#include "brightwake/core/columns/column_rows.h"
#include "brightwake/core/numeric/numbers.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace bw::core {
namespace {

// Checks ColumnRows and column_values against a reference reading, comparing doubles by bit
// pattern. The helpers dense_typed here and the piecewise lambda further down wrap plain vectors
// as resident columns. Dense cases compare of_column with column_values and ask whether the rows
// still point into the column's buffer. Later tests write to one set of rows and read its
// siblings, then destroy the column while its rows are still in use. The piecewise cases compare
// column_values with value_at, row by row.
ResidentColumn dense_typed(TypedColumn values, std::uint64_t rows) {
  ResidentColumn column;
  column.key = "x";
  column.row_count = rows;
  column.sample_count = rows;
  column.values = make_typed_buffer(std::move(values));
  return column;
}

// Comparing doubles with == would fail on every NaN gap and would take -0.0 for 0.0. As integers,
// two NaNs match only when sign and payload agree too, which is what tells -kNan from kNan.
std::vector<std::uint64_t> bits(std::span<const double> values) {
  std::vector<std::uint64_t> out;
  for (double v : values) out.push_back(std::bit_cast<std::uint64_t>(v));
  return out;
}

TEST(ColumnRows, reads_in_place_only_what_a_copy_would_read_the_same) {
  struct Case {
    const char* name;
    ResidentColumn column;
    // Rows asked for, which may differ from the rows stored. Asking 4 of a two-value column needs
    // two NaNs that the buffer does not hold, so that case has to copy; asking 2 of 3 can still
    // read in place.
    std::uint64_t rows;
    bool shared;
  } cases[] = {
      {"f64 with gaps", dense_typed(std::vector<double>{1, kNan, 3}, 3), 3, true},
      {"fewer rows than stored", dense_typed(std::vector<double>{1, 2, 3}, 3), 2, true},
      {"an infinity reads as NaN", dense_typed(std::vector<double>{1, kInf, 3}, 3), 3, false},
      {"a negative NaN reads as the plain one", dense_typed(std::vector<double>{1, -kNan, 3}, 3), 3, false},
      {"f32 is widened", dense_typed(std::vector<float>{1, 2, 3}, 3), 3, false},
      {"rows beyond the buffer are NaN", dense_typed(std::vector<double>{1, 2}, 2), 4, false},
  };
  for (const Case& c : cases) {
    const ColumnRows rows = ColumnRows::of_column(c.column, c.rows);
    EXPECT_EQ(rows.shares_buffer(), c.shared) << c.name;
    EXPECT_EQ(bits(rows), bits(column_values(c.column, c.rows))) << c.name;
    if (c.shared) {
      // Equal addresses prove that nothing was copied. The check stays under c.shared because
      // std::get throws for the f32 case, whose buffer holds another vector type.
      EXPECT_EQ(rows.data(), std::get<std::vector<double>>(*c.column.values).data()) << c.name;
    }
  }
}

TEST(ColumnRows, writing_copies_and_copies_keep_their_own_values) {
  ResidentColumn column = dense_typed(std::vector<double>{1, 2, 3}, 3);
  ColumnRows rows = ColumnRows::of_column(column, 3);
  ColumnRows view = rows;  // a second view of the same buffer
  // The first write has to detach rows from the buffer that column and view still use. The
  // push_back after it then grows the private copy to four values, while the column keeps its
  // three.
  rows[1] = 20;
  rows.push_back(4);
  EXPECT_FALSE(rows.shares_buffer());
  EXPECT_EQ(std::vector<double>(rows.begin(), rows.end()), (std::vector<double>{1, 20, 3, 4}));
  EXPECT_EQ(std::get<std::vector<double>>(*column.values), (std::vector<double>{1, 2, 3}));
  // Asked before view[1] is read: view is not const, so indexing it selects the same operator as
  // the write to rows[1] above.
  EXPECT_TRUE(view.shares_buffer());
  EXPECT_EQ(view[1], 2);

  // Owned rows copied, moved and assigned stay independent and valid.
  ColumnRows copy = rows;
  copy[0] = -1;
  ColumnRows moved = std::move(copy);
  EXPECT_EQ(moved[0], -1);
  EXPECT_EQ(rows[0], 1);
  // Assignment replaces a view of the shared buffer with owned values. Giving moved two new values
  // afterwards must leave view[0] at -1.
  view = moved;
  EXPECT_EQ(std::vector<double>(view.begin(), view.end()), (std::vector<double>{-1, 20, 3, 4}));
  moved = ColumnRows{7, 8};
  EXPECT_EQ(moved.size(), 2u);
  EXPECT_EQ(view[0], -1);
}

TEST(ColumnRows, a_view_outlives_the_column_it_was_read_from) {
  // Declared outside the block so that the column is gone before the rows are read. The rows must
  // hold the buffer themselves, and shares_buffer() being true rules out that they survived by
  // copying.
  ColumnRows rows;
  {
    ResidentColumn column = dense_typed(std::vector<double>{5, 6}, 2);
    rows = ColumnRows::of_column(column, 2);
  }
  EXPECT_TRUE(rows.shares_buffer());
  EXPECT_EQ(std::vector<double>(rows.begin(), rows.end()), (std::vector<double>{5, 6}));
}

// A piecewise constant column laid out row by row gives each row what `value_at` gives it: changes in
// order or not, repeated, before row 0, past the rows, and values that are not finite.
TEST(ColumnRows, piecewise_rows_read_as_value_at_reads_each_row) {
  // Here changes[i] is the row from which values[i] applies. Rows are signed 32-bit, so a change
  // can lie before row 0, and the two lists may differ in length. sample_count is set to the row
  // count, not to the number of changes.
  const auto piecewise = [](std::vector<std::int32_t> changes, std::vector<float> values, std::uint64_t rows) {
    ResidentColumn column;
    column.key = "leg";
    column.storage_mode = StorageMode::piecewise_constant;
    column.row_count = rows;
    column.sample_count = rows;
    column.values = make_typed_buffer(std::move(values));
    column.indexes = make_typed_buffer(std::move(changes));
    return column;
  };
  const struct Case {
    const char* name;
    ResidentColumn column;
    std::uint64_t rows;
  } cases[] = {
      {"first change after row 0", piecewise({2, 5}, {1, 2}, 8), 8},
      {"a change repeated: the later wins", piecewise({0, 3, 3, 6}, {1, 2, 3, 4}, 8), 8},
      {"a change before row 0", piecewise({-2, 4}, {7, 8}, 6), 6},
      {"a change past the last row", piecewise({0, 9}, {1, 2}, 5), 5},
      {"more rows asked than held", piecewise({0, 2}, {1, 2}, 4), 7},
      {"fewer values than changes", piecewise({0, 2, 4}, {1, 2}, 6), 6},
      {"values that are not finite", piecewise({0, 2, 4}, {1, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}, 6), 6},
      {"changes out of order", piecewise({4, 1, 2}, {1, 2, 3}, 6), 6},
  };
  for (const Case& c : cases) {
    std::vector<double> expected;
    // Expected values come from value_at, not from a table, so the test proves that the two
    // readings agree. A row without a value becomes kNan, and the bit comparison then requires
    // column_values to write that same NaN pattern.
    for (std::uint64_t r = 0; r < c.rows; ++r) expected.push_back(value_at(c.column, r).value_or(kNan));
    EXPECT_EQ(bits(column_values(c.column, c.rows)), bits(expected)) << c.name;
  }
}

}  // namespace
}  // namespace bw::core
