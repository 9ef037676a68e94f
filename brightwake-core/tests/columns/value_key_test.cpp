// Distinct value keys: normalised, first occurrence kept, and collecting stops just past the bound.
#include "brightwake/core/columns/value_key.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bw::core {
namespace {

TEST(DistinctValueKeys, keeps_first_occurrences_of_normalised_keys) {
  struct Case {
    std::vector<std::string> raw;
    std::vector<std::string> keys;
  };
  const std::vector<Case> cases = {
      {{}, {}},
      {{" ", "--", ""}, {}},
      {{"SOG", "sog", "Boat Speed", "boat_speed", "heel"}, {"sog", "boat_speed", "heel"}},
      {{"b", "a", "B "}, {"b", "a"}},
  };
  for (const Case& c : cases) EXPECT_EQ(distinct_value_keys(c.raw, 16), c.keys) << ::testing::PrintToString(c.raw);
}

TEST(DistinctValueKeys, stops_one_key_past_the_limit) {
  std::vector<std::string> raw;
  for (int i = 0; i < 200000; ++i) raw.push_back("m" + std::to_string(i));
  const std::vector<std::string> keys = distinct_value_keys(raw, 16);
  ASSERT_EQ(keys.size(), 17u);
  EXPECT_EQ(keys.back(), "m16");
  // Repeats do not count towards the limit.
  raw.assign(1000, "sog");
  raw.push_back("vmg");
  EXPECT_EQ(distinct_value_keys(raw, 1), (std::vector<std::string>{"sog", "vmg"}));
}

}  // namespace
}  // namespace bw::core
