// Time-weighted samples and listing sort values.
#include "brightwake/core/metrics/time_weighted.h"

#include <gtest/gtest.h>

#include <limits>

#include "../session/session_fixtures.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/json/value.h"

namespace bw::core {
namespace {

// The weight of sample i is times[i + 1] - times[i], so index 1 of the second row weighs 3000 -
// 1000 = 2000. A sample exists only when that step is positive and the value is finite.
TEST(TimeWeighted, weighs_each_sample_by_the_step_to_the_next) {
  struct Case {
    const char* name;
    std::vector<double> values, times;
    bool absolute;
    std::uint64_t index;
    // In the "beyond the column" row the time step at index 1 is a valid 10, but the value column
    // has one entry, so the index must be checked against the values as well as the times.
    std::optional<TimeWeightedSample> expected;
  } cases[] = {
      {"first", {2, 4, 6}, {0, 1000, 3000}, false, 0, TimeWeightedSample{2, 1000}},
      {"second", {2, 4, 6}, {0, 1000, 3000}, false, 1, TimeWeightedSample{4, 2000}},
      {"last has no next", {2, 4, 6}, {0, 1000, 3000}, false, 2, std::nullopt},
      {"equal times", {2, 4}, {5, 5}, false, 0, std::nullopt},
      {"decreasing times", {2, 4}, {5, 4}, false, 0, std::nullopt},
      {"next time missing", {2, 4}, {0, kNan}, false, 0, std::nullopt},
      {"absolute", {-3, 1}, {0, 10}, true, 0, TimeWeightedSample{3, 10}},
      {"signed", {-3, 1}, {0, 10}, false, 0, TimeWeightedSample{-3, 10}},
      {"value missing", {kNan, 1}, {0, 10}, false, 0, std::nullopt},
      {"beyond the column", {1}, {0, 10, 20}, false, 1, std::nullopt},
  };
  for (const auto& c : cases) {
    const TypedColumn values = c.values;
    const TypedColumn times = c.times;
    EXPECT_EQ(time_weighted_sample_at(values, &times, c.absolute, c.index), c.expected) << c.name;
    // The case values are small whole numbers or NaN, which float holds unchanged, so the list
    // reader can be held to the same expected samples as the column reader.
    std::vector<float> list(c.values.begin(), c.values.end());
    EXPECT_EQ(time_weighted_list_sample_at(list, &times, c.absolute, c.index), c.expected) << c.name;
  }
  const TypedColumn values = std::vector<double>{1, 2};
  EXPECT_FALSE(time_weighted_sample_at(values, nullptr, false, 0).has_value());
}


}  // namespace
}  // namespace bw::core

namespace bw::core {
namespace {

TEST(TimeWeighted, resident_columns_are_read_by_row) {
  // The log has four rows, but "heel" stores samples only at rows 0 and 2. Row 1 therefore reads
  // the 5 held from row 0.
  ResidentSession session = testing::load_session(
      {testing::session_log("a", 4, {testing::FixtureColumn{"heel", "subset", "f32", {5, 7}, {0, 2}}})});
  // The next line indexes the first handle, so the test must stop here if loading gave no log.
  ASSERT_EQ(session.log_order.size(), 1u);
  const ResidentLog& log = *session.log_for_handle(session.log_order[0]);
  const ResidentColumn* heel = resolve_value_column(log, "heel", std::nullopt);
  const ResidentColumn* ts = resolve_value_column(log, "ts", std::nullopt);
  ASSERT_NE(heel, nullptr);
  EXPECT_EQ(time_weighted_sample_at(*heel, ts, false, 1), (TimeWeightedSample{5, 1000}));
  EXPECT_EQ(time_weighted_sample_at(*heel, ts, false, 2), (TimeWeightedSample{7, 1000}));
  // Row 3 is the last row: it has a value to hold but no step to weigh it by.
  EXPECT_FALSE(time_weighted_sample_at(*heel, ts, false, 3).has_value());
  EXPECT_FALSE(time_weighted_sample_at(*heel, nullptr, false, 0).has_value());
  const std::vector<float> list = {-3, NAN};
  EXPECT_EQ(time_weighted_list_sample_at(list, ts, true, 0), (TimeWeightedSample{3, 1000}));
  // The step at row 1 is a good 1000, so only the NaN in the list refuses this sample.
  EXPECT_FALSE(time_weighted_list_sample_at(list, ts, true, 1).has_value());
}

}  // namespace
}  // namespace bw::core
