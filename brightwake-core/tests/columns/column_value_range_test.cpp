// A column's finite value range and its row check: every element type, no finite value, one
// computation per buffer; and a buffer's floats taken back only from its last holder.
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/session/resident_session.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>

namespace bw::core {
namespace {

// Checks the summaries kept for a column's buffer and the handing back of its floats. The range
// and the row check are first tried on bare typed values, then through a ResidentColumn, whose
// range_cell counts how often elements were visited. Copies of a column share that cell, so the
// tests swap a copy's buffer and ask both columns again. The last test follows one float buffer
// through two holders and compares addresses to show that its memory was moved.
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
  // Asked a second time on purpose: the answer must come from the cell, or the count checked next
  // would be 2.
  EXPECT_EQ(column_value_range(column), (ColumnValueRange{2, 5}));
  EXPECT_EQ(column.range_cell->computations(), 1u);
  // A copy given new values shares the cell but never answers the old range.
  ResidentColumn copy = column;
  copy.values = make_typed_buffer(std::vector<double>{-1, 0});
  EXPECT_EQ(column_value_range(copy), (ColumnValueRange{-1, 0}));
  // The original is asked again after the copy has used the shared cell, so an answer stored for
  // the copy's buffer must not be returned here.
  EXPECT_EQ(column_value_range(column), (ColumnValueRange{2, 5}));
}

TEST(ColumnValueRange, elements_read_as_rows_only_when_finite_or_the_one_quiet_nan) {
  // This is still a NaN to std::isnan; only its sign bit differs from the plain quiet one. A row
  // check that tested for NaN alone would accept it.
  const double negative_nan = -std::numeric_limits<double>::quiet_NaN();
  // All exponent bits set, the quiet bit clear and a payload of 1 make a signalling NaN. It is
  // built from bits because arithmetic could turn it into a quiet one.
  const float signalling = std::bit_cast<float>(0x7f800001u);
  struct Case {
    const char* name;
    TypedColumn values;
    // True when the raw elements can stand as row values unchanged. Integers have no NaN or
    // infinity, and an empty buffer has no element that could fail.
    bool reads_as_rows;
  } cases[] = {
      {"f64 with gaps", std::vector<double>{1, kNan, 3}, true},
      {"f64 infinity", std::vector<double>{1, -kInf}, false},
      {"f64 negative NaN", std::vector<double>{negative_nan, 2}, false},
      {"f32 with gaps", std::vector<float>{1, std::numeric_limits<float>::quiet_NaN()}, true},
      {"f32 infinity", std::vector<float>{std::numeric_limits<float>::infinity()}, false},
      {"f32 signalling NaN", std::vector<float>{0, signalling}, false},
      {"empty", std::vector<float>{}, true},
      {"integers", std::vector<std::int32_t>{-1, 7}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(typed_column_reads_as_rows(c.values), c.reads_as_rows) << c.name;
}

TEST(ColumnValueRange, the_row_check_is_kept_per_buffer_beside_the_range) {
  ResidentColumn column;
  EXPECT_FALSE(column_reads_as_rows(column));  // deferred: nothing to read in place
  column.values = make_typed_buffer(std::vector<double>{2, 5});
  EXPECT_TRUE(column_reads_as_rows(column));
  EXPECT_EQ(column_value_range(column), (ColumnValueRange{2, 5}));
  EXPECT_TRUE(column_reads_as_rows(column));
  // Three questions were asked, check, range and check again, but only the first two visit the
  // elements. A count of 3 would mean that asking for the range discarded the stored check.
  EXPECT_EQ(column.range_cell->computations(), 2u) << "one visit for the check, one for the range";
  // A copy given other values shares the cell and answers for its own buffer, the original for its.
  ResidentColumn copy = column;
  copy.values = make_typed_buffer(std::vector<double>{kInf});
  EXPECT_FALSE(column_reads_as_rows(copy));
  EXPECT_TRUE(column_reads_as_rows(column));
  EXPECT_EQ(column_value_range(column), (ColumnValueRange{2, 5}));
}

TEST(ResidentColumnBuffer, floats_are_taken_only_from_their_last_holder) {
  TypedBuffer floats = make_typed_buffer(std::vector<float>{1, 2, 3});
  // Noted before any handle is moved, so that the address of the vector finally taken can be
  // compared with it.
  const float* data = std::get<std::vector<float>>(*floats).data();
  TypedBuffer reader = floats;
  EXPECT_FALSE(take_unshared_floats(std::move(floats))) << "a reader still holds it";
  EXPECT_EQ(std::get<std::vector<float>>(*reader), (std::vector<float>{1, 2, 3}));
  // Succeeds only if the refused call above let go of its own reference, leaving reader as the
  // last holder.
  const std::optional<std::vector<float>> taken = take_unshared_floats(std::move(reader));
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->data(), data) << "the memory itself, not a copy";
  EXPECT_EQ(*taken, (std::vector<float>{1, 2, 3}));
  // A sole holder is not enough: the buffer must hold floats. A null handle likewise gives nothing
  // instead of failing.
  EXPECT_FALSE(take_unshared_floats(make_typed_buffer(std::vector<double>{1})));
  EXPECT_FALSE(take_unshared_floats(nullptr));
}

}  // namespace
}  // namespace bw::core
