// Time-step sample scans over row ranges and the finite-value test of keyed columns.
#include <gtest/gtest.h>

#include <cmath>

#include "brightwake/core/metrics/time_step_samples.h"

namespace bw::core {
namespace {

ResidentColumn dense(std::vector<double> values) {
  ResidentColumn c;
  // Both counts are taken before the move below empties the vector. They are equal, so row i reads
  // sample i.
  c.row_count = values.size();
  c.sample_count = values.size();
  c.values = make_typed_buffer(TypedColumn(std::move(values)));
  return c;
}

// The scan is a by-value copy that each call advances, so the check after the loop sees the state
// the loop left behind.
std::vector<std::pair<double, double>> drain(TimeStepSampleScan scan) {
  std::vector<std::pair<double, double>> out;
  while (auto s = next_time_step_sample(scan)) out.emplace_back(s->value, s->step);
  EXPECT_FALSE(next_time_step_sample(scan).has_value());  // stays exhausted
  return out;
}

TEST(TimeStepSamples, weights_each_value_by_the_step_to_the_next_row) {
  const double nan = std::nan("");
  // Steps between these times are 10, 0, 20, -5, 15 and 10. Only rows 0, 4 and 5 have both a
  // positive step and a finite value, and row 6 has no next row.
  const ResidentColumn ts = dense({0, 10, 10, 30, 25, 40, 50});
  const ResidentColumn values = dense({1, -2, nan, 4, 5, -6, 7});
  using Samples = std::vector<std::pair<double, double>>;
  // The next row must lie in the same range: {0, 1} gives nothing although row 1 exists. An
  // inverted range such as {3, 2} is passed over and the scan goes on to the next one. Of the
  // kinds tried, only 2 yields samples.
  struct Case {
    std::vector<RowRange> ranges;
    std::uint8_t kind;
    bool absolute;
    Samples expected;
  };
  const std::vector<Case> cases = {
      {{{0, 7}}, 2, false, {{1, 10}, {5, 15}, {-6, 10}}},  // zero and falling steps skipped, NaN skipped
      {{{0, 7}}, 2, true, {{1, 10}, {5, 15}, {6, 10}}},
      {{{0, 1}, {5, 7}}, 2, false, {{-6, 10}}},                      // one-row range gives nothing
      {{{0, 2}}, 2, false, {{1, 10}}},                               // two rows: the first only
      {{{0, 7}}, 1, false, {}},
      {{{0, 7}}, 0, false, {}},
      {{{3, 2}, {0, 2}}, 2, false, {{1, 10}}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(drain(TimeStepSampleScan(c.ranges, c.kind, c.absolute, values, &ts)), c.expected) << i;
  }
  const std::vector<float> list = {1, -2, 3};
  const std::vector<RowRange> all = {{0, 7}};
  // The list ends before the range does. Row 2 still pairs with time row 3, giving 30 - 10 = 20,
  // and rows 3 to 6 have no value.
  EXPECT_EQ(drain(TimeStepSampleScan(all, 2, false, list, &ts)), (Samples{{1, 10}, {3, 20}}));
  EXPECT_EQ(drain(TimeStepSampleScan(all, 2, false, list, nullptr)), Samples{});
}

// Row 3 lies past the three stored rows and must answer false rather than read beyond them.
TEST(TimeStepSamples, finite_value_needs_the_exact_key_and_a_finite_row) {
  ValuesByKey values;
  values.emplace("sog", dense({1, std::nan(""), INFINITY}));
  EXPECT_TRUE(column_has_finite_value(values, "sog", 0));
  EXPECT_FALSE(column_has_finite_value(values, "sog", 1));
  EXPECT_FALSE(column_has_finite_value(values, "sog", 2));
  EXPECT_FALSE(column_has_finite_value(values, "sog", 3));
  EXPECT_FALSE(column_has_finite_value(values, "SOG", 0));
}

}  // namespace
}  // namespace bw::core
