// The "#Key: value" preamble of SailLogger CSV files.
#include <gtest/gtest.h>

#include <span>
#include <string_view>
#include <vector>

#include "brightwake/core/imports/csv/csv_providers.h"

namespace bw::core {
namespace {

TEST(KeyValuePreamble, reads_the_first_value_of_each_known_key) {
  const std::vector<std::string_view> lines = {"#Type: SailLogger2", "#Team:GBR", "#Team:AUS", "# Class : F50",
                                               "#Source:", "Type:x", "#type:y", "#LoggingHz: 10"};
  const KeyValuePreamble p = read_key_value_preamble(lines);
  EXPECT_EQ(p.type, "SailLogger2");
  EXPECT_EQ(p.team, "GBR");
  EXPECT_EQ(p.sailingClass, "F50");
  EXPECT_FALSE(p.source);  // a blank value is no value
  EXPECT_EQ(p.loggingHz, "10");
  EXPECT_EQ(read_key_value_preamble(std::span(lines).first(7)).loggingHz, std::nullopt);
}

}  // namespace
}  // namespace bw::core
