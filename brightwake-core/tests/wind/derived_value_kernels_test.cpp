// Travel, rate and turning-point kernels on small columns, including angles and gaps.
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/wind/derived_value_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace bw::core {
namespace {

WindSourceColumn wind_source_dense(const std::vector<double>& values) {
  return WindSourceColumn{SourceScalar::f64, reinterpret_cast<const std::uint8_t*>(values.data()), values.size()};
}

// NaN for absent rows, so that expectations compare whole columns.
void expect_series(const DerivedSeries& s, const std::vector<double>& expected, std::uint64_t count) {
  ASSERT_EQ(s.values.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (std::isnan(expected[i])) EXPECT_TRUE(std::isnan(s.values[i])) << "row " << i;
    else EXPECT_FLOAT_EQ(s.values[i], static_cast<float>(expected[i])) << "row " << i;
  }
  EXPECT_EQ(s.count, count);
}

TEST(DerivedValueKernels, rate_is_per_second_at_the_earlier_row) {
  std::vector<double> ts = {1000, 1500}, x = {10, 12};
  expect_series(derive_rate_series(2, wind_source_dense(ts), wind_source_dense(x), false), {4.0, kNan}, 1);
  std::vector<double> a = {350, 10}, b = {10, 350};
  expect_series(derive_rate_series(2, wind_source_dense(ts), wind_source_dense(a), true), {40.0, kNan}, 1);
  expect_series(derive_rate_series(2, wind_source_dense(ts), wind_source_dense(b), true), {-40.0, kNan}, 1);
  std::vector<double> flat = {1000, 1000};
  expect_series(derive_rate_series(2, wind_source_dense(flat), wind_source_dense(x), false), {kNan, kNan}, 0);
  std::vector<double> one = {5};
  expect_series(derive_rate_series(1, wind_source_dense(one), wind_source_dense(one), false), {kNan}, 0);
}

TEST(DerivedValueKernels, travel_looks_back_at_most_nineteen_rows) {
  std::vector<double> ts = {0, 100, 200}, x = {10, kNan, 13};
  expect_series(derive_travel_series(3, wind_source_dense(ts), wind_source_dense(x), false), {kNan, kNan, 1800}, 1);
  for (const auto& [gap, count] : {std::pair{18, 1u}, {19, 0u}}) {
    std::vector<double> t, v;
    for (int i = 0; i < gap + 2; ++i) {
      t.push_back(i * 100.0);
      v.push_back(i == 0 ? 1.0 : i == gap + 1 ? 2.0 : kNan);
    }
    EXPECT_EQ(derive_travel_series(v.size(), wind_source_dense(t), wind_source_dense(v), false).count, count) << gap;
  }
}

TEST(DerivedValueKernels, changes_mark_confirmed_turns) {
  std::vector<double> ts = {0, 1000, 2000, 3000, 4000}, x = {0, 1, 0, 1, 0};
  expect_series(derive_changes_series(5, wind_source_dense(ts), wind_source_dense(x), {0, 0, 1}, false),
                {0, 0, 60, 0, 0}, 5);
  std::vector<double> t8 = {0, 1000, 2000, 3000, 4000, 5000, 6000, 7000}, x8 = {0, 0, 5, 0, 5, 0, 5, 0};
  expect_series(derive_changes_series(8, wind_source_dense(t8), wind_source_dense(x8), {1, 500, 1}, false),
                {0, 0, 60, 0, 0, 60, 0, 0}, 8);
  // Angles across north rise steadily.
  std::vector<double> t3 = {0, 1000, 2000}, a = {359, 1, 3};
  expect_series(derive_changes_series(3, wind_source_dense(t3), wind_source_dense(a), {0, 0, 1}, true), {0, 0, 0}, 3);
  std::vector<double> none = {kNan, kNan};
  expect_series(derive_changes_series(2, wind_source_dense(t3), wind_source_dense(none), {0, 0, 1}, false),
                {kNan, kNan}, 0);
  std::vector<double> single = {7};
  expect_series(derive_changes_series(1, wind_source_dense(t3), wind_source_dense(single), {0, 0, 1}, false), {0}, 1);
  // A frequency of 0 or NaN marks with 60; 10 Hz with 600.
  for (const auto& [frequency, mark] : {std::pair{0.0, 60.0}, {kNan, 60.0}, {10.0, 600.0}}) {
    expect_series(derive_changes_series(5, wind_source_dense(ts), wind_source_dense(x), {0, 0, frequency}, false),
                  {0, 0, mark, 0, 0}, 5);
  }
}

TEST(DerivedValueKernels, packed_changes_read_f32_values) {
  std::vector<double> ts = {0, 1000, 2000, 3000, 4000};
  const std::vector<float> values = {0, 1, 0, 1, NAN};
  const std::vector<float> out = derive_changes_series_packed(wind_source_dense(ts), values, {0, 0, 1});
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[2], 60.0f);
  EXPECT_TRUE(std::isnan(out[4]));
}

// A row whose time or value is not finite is passed over as a row without a value would be, at
// every position of an odd-length column (the time column is tested two rows at a time).
TEST(DerivedValueKernels, packed_changes_pass_over_rows_without_finite_time_or_value) {
  const std::size_t rows = 41;
  std::vector<double> ts(rows);
  std::vector<float> values(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    ts[i] = 1000.0 * static_cast<double>(i);
    values[i] = static_cast<float>(i % 8 < 4 ? i % 8 : 8 - i % 8);  // turns every four rows
  }
  const ChangeMarkerSettings settings{1.5, 0, 1};
  struct Bad {
    const char* name;
    double time;
    float value;
  } bad[] = {{"time NaN", kNan, 0}, {"time +inf", INFINITY, 0}, {"time -inf", -INFINITY, 0},
             {"value +inf", 0, INFINITY}, {"value -inf", 0, -INFINITY}};
  for (const Bad& b : bad) {
    for (std::size_t row = 0; row < rows; ++row) {
      SCOPED_TRACE(::testing::Message() << b.name << " at row " << row);
      std::vector<double> bad_ts = ts;
      std::vector<float> bad_values = values;
      if (b.value == 0) bad_ts[row] = b.time;
      else bad_values[row] = b.value;
      std::vector<float> without = values;
      without[row] = NAN;
      const std::vector<float> got = derive_changes_series_packed(wind_source_dense(bad_ts), bad_values, settings);
      const std::vector<float> expected = derive_changes_series_packed(wind_source_dense(ts), without, settings);
      ASSERT_EQ(got.size(), rows);
      for (std::size_t i = 0; i < rows; ++i) {
        if (i == row && b.value == 0) continue;  // a value with a bad time still counts as present
        if (std::isnan(expected[i])) EXPECT_TRUE(std::isnan(got[i])) << i;
        else EXPECT_EQ(got[i], expected[i]) << i;
      }
    }
  }
  // The walk does mark turns here, so a bad row that were not passed over would show.
  const std::vector<float> clean = derive_changes_series_packed(wind_source_dense(ts), values, settings);
  EXPECT_GE(std::count(clean.begin(), clean.end(), 60.0f), 4);
}

TEST(DerivedValueKernels, change_columns_are_read_forward) {
  // Values begin at rows 1 and 3; row 0 has none.
  const std::vector<float> stored = {5, 9};
  const std::vector<std::int32_t> rows = {1, 3};
  WindSourceColumn changes{SourceScalar::f32, reinterpret_cast<const std::uint8_t*>(stored.data()), 5, rows.data(), 2, 2};
  SourceCursor cursor(changes);
  std::vector<double> read;
  for (std::uint64_t r = 0; r < 6; ++r) read.push_back(cursor.at(r));
  EXPECT_TRUE(std::isnan(read[0]));
  EXPECT_EQ((std::vector<double>(read.begin() + 1, read.begin() + 5)), (std::vector<double>{5, 5, 9, 9}));
  EXPECT_TRUE(std::isnan(read[5]));
}

// Reading a run of rows gives what reading them one by one gives: dense columns of each element type
// and change columns with rows before the first change, a change beyond the stored values, a row
// past the i32 range, reads that start inside a run and step back, and rows past the column.
TEST(DerivedValueKernels, block_reads_match_row_reads) {
  const std::vector<float> stored = {5, 9, 11};
  const std::vector<std::int32_t> rows = {2, 4, 7, 9, -1};
  const std::vector<std::int32_t> dense_i32 = {3, -4, 5, 6, 7, 8, 9, 10, 11, 12};
  const std::vector<double> dense_f64 = {0.5, 1.5, kNan, 3.5};
  const WindSourceColumn columns[] = {
      {SourceScalar::f32, reinterpret_cast<const std::uint8_t*>(stored.data()), 12, rows.data(), 5, 3},
      {SourceScalar::f32, reinterpret_cast<const std::uint8_t*>(stored.data()), 12, rows.data(), 2, 2},
      {SourceScalar::i32, reinterpret_cast<const std::uint8_t*>(dense_i32.data()), 10, nullptr, 0, 0},
      {SourceScalar::f64, reinterpret_cast<const std::uint8_t*>(dense_f64.data()), 4, nullptr, 0, 0},
      {},
  };
  const std::pair<std::uint64_t, std::size_t> reads[] = {{0, 14}, {3, 5}, {8, 6}, {1, 2}, {13, 3}};
  for (std::size_t c = 0; c < std::size(columns); ++c) {
    SourceCursor block_cursor(columns[c]);
    for (const auto& [first, count] : reads) {
      SCOPED_TRACE(::testing::Message() << "column " << c << " rows " << first << "+" << count);
      std::vector<double> block(count, -1.0);
      block_cursor.read(first, count, block.data());
      SourceCursor row_cursor(columns[c]);
      for (std::size_t i = 0; i < count; ++i) {
        const double expected = row_cursor.at(first + i);
        if (std::isnan(expected)) {
          EXPECT_TRUE(std::isnan(block[i])) << i;
        } else {
          EXPECT_EQ(block[i], expected) << i;
        }
      }
    }
  }
}

}  // namespace
}  // namespace bw::core
