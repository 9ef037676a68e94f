// The prepared source's typed per-row arrays: alignment, first usable candidate, NaN and row
// number stand-ins, rounding and clamping.
#include "brightwake/core/session/prepared_source_buffers.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace bw::core {
namespace {

// Quiet NaN marks a row that holds a slot in a column but no usable number.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The row count is set apart from the number of values, so a column can claim more rows than it
// holds: three values with rows = 5 leave rows 3 and 4 without one. The sample count must be taken
// before the move, which empties the vector.
ResidentColumn dense_rows(std::vector<double> values, std::uint64_t rows) {
  ResidentColumn column;
  column.row_count = rows;
  column.sample_count = values.size();
  column.values = make_typed_buffer(std::move(values));
  return column;
}

// The range's offset is in bytes while its length counts elements, hence the multiplication by the
// element size.
template <class T>
std::vector<T> elements(const Bytes& buffer, const ProjectionNumericByteRange& range) {
  std::vector<T> out(range.length);
  std::memcpy(out.data(), buffer.data() + range.offset, range.length * sizeof(T));
  return out;
}

TEST(PreparedSourceBuffers, aligns_each_array_to_its_element) {
  // Five bytes of 0xFF put the end off every wider alignment and let the zeroed padding be told
  // from what was there before.
  Bytes buffer(5, 0xFF);
  const ResidentColumn column = dense_rows({1, 2}, 2);
  const auto f32 = append_first_finite_f32(buffer, 2, std::vector<const ResidentColumn*>{&column});
  EXPECT_EQ(f32, (ProjectionNumericByteRange{"f32", 8, 8, 2}));
  EXPECT_EQ(Bytes(buffer.begin() + 5, buffer.begin() + 8), Bytes(3, 0));
  // Twelve is a multiple of 4 but not of 8, so the doubles have to move up to 16; two of them end
  // at 32.
  buffer.resize(12);
  const auto f64 = append_column_f64(buffer, 2, column);
  EXPECT_EQ(f64, (ProjectionNumericByteRange{"f64", 16, 16, 2}));
  // With no rows the range still reports the current end as its offset, and the buffer does not
  // grow.
  const auto none = append_rounded_i32_or_row(buffer, 0, nullptr);
  EXPECT_EQ(none, (ProjectionNumericByteRange{"i32", 32, 0, 0}));
  EXPECT_EQ(buffer.size(), 32u);
}

TEST(PreparedSourceBuffers, takes_the_first_finite_candidate_per_row) {
  const ResidentColumn first = dense_rows({1, 2, 3, 4, nan}, 5);
  const ResidentColumn shorter = dense_rows({1, 2, 3}, 5);  // no value at rows 3 and 4
  const ResidentColumn second = dense_rows({10, 20, 30, 181.5, 190.25}, 5);
  Bytes buffer;
  const auto missing = append_first_finite_f32(buffer, 5, std::vector<const ResidentColumn*>{&shorter, &second});
  EXPECT_EQ(elements<float>(buffer, missing), (std::vector<float>{1, 2, 3, 181.5f, 190.25f}));
  const auto not_finite = append_first_finite_f32(buffer, 5, std::vector<const ResidentColumn*>{&first, &second});
  EXPECT_EQ(elements<float>(buffer, not_finite), (std::vector<float>{1, 2, 3, 4, 190.25f}));
  // With no candidates at all, both rows get NaN. The bits are compared because NaN is unequal to
  // itself.
  const auto alone = append_first_finite_f32(buffer, 2, std::vector<const ResidentColumn*>{});
  for (float v : elements<float>(buffer, alone)) EXPECT_EQ(std::bit_cast<std::uint32_t>(v), 0x7FC00000u);
}

TEST(PreparedSourceBuffers, writes_quiet_nan_where_a_column_has_no_value) {
  const ResidentColumn column = dense_rows({2.5, nan}, 3);
  Bytes buffer;
  // Row 1 holds a stored NaN and row 2 lies past the two samples; both come out with the same bit
  // pattern.
  const auto range = append_column_f64(buffer, 3, column);
  const std::vector<double> values = elements<double>(buffer, range);
  EXPECT_EQ(values[0], 2.5);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(values[1]), 0x7FF8000000000000ull);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(values[2]), 0x7FF8000000000000ull);
}

TEST(PreparedSourceBuffers, rounds_half_away_from_zero_or_falls_back_to_the_row) {
  Bytes buffer;
  const auto rows = append_rounded_i32_or_row(buffer, 3, nullptr);
  EXPECT_EQ(elements<std::int32_t>(buffer, rows), (std::vector<std::int32_t>{0, 1, 2}));
  const ResidentColumn column = dense_rows({2.5, nan, -2.5, 3e10, -3e10}, 6);
  const auto rounded = append_rounded_i32_or_row(buffer, 6, &column);
  // Row by row: 2.5 gives 3, the NaN at row 1 gives its row number 1, -2.5 gives -3, the two large
  // values stop at the ends of the 32-bit range, and row 5, past the five samples, gives 5. The
  // lowest int is spelled as a subtraction because 2147483648 does not fit an int literal.
  EXPECT_EQ(elements<std::int32_t>(buffer, rounded),
            (std::vector<std::int32_t>{3, 1, -3, 2147483647, -2147483647 - 1, 5}));
}

}  // namespace
}  // namespace bw::core
