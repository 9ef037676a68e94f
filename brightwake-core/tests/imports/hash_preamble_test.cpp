// SailLogger preamble keys and the iOS layout decision.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brightwake/core/imports/hash_preamble.h"

namespace bw::core {
namespace {

// Pins three rules of the reader: the first non-repeated "#Team" wins (GBR, not AUS), blanks
// around key and value are dropped ("# Class : F50" gives F50), and a key with nothing after its
// colon leaves the field unset.
TEST(HashPreamble, reads_the_first_value_of_each_known_key) {
  const std::vector<std::string_view> lines = {"#Type: SailLogger2", "#Team:GBR", "#Team:AUS", "# Class : F50",
                                               "#Source:", "Type:x", "#type:y", "#LoggingHz: 10"};
  // The count limits how many lines are looked at. Seven stops just before "#LoggingHz: 10", the
  // eighth; 100 is past the end of the list and still reads that line.
  const HashPreamble p = read_hash_preamble(lines, 7);
  EXPECT_EQ(p.Type, "SailLogger2");
  EXPECT_EQ(p.Team, "GBR");
  EXPECT_EQ(p.Class, "F50");
  EXPECT_FALSE(p.Source);
  EXPECT_FALSE(p.LoggingHz);  // past the lines read
  EXPECT_EQ(read_hash_preamble(lines, 100).LoggingHz, "10");
}

TEST(HashPreamble, decides_the_ios_layout) {
  std::vector<std::string> headers = {"timestamp", "latitude", "longitude", "sog", "cog", "heel", "pitch"};
  EXPECT_TRUE(is_saillogger_ios_layout(headers, "  SailLogger iOS "));
  EXPECT_FALSE(is_saillogger_ios_layout(headers, "SailLogger Android"));
  headers.push_back("position_source");
  EXPECT_TRUE(is_saillogger_ios_layout(headers, "anything"));
  // Takes away "timestamp", the first header. A missing track column then outweighs both the
  // position_source column and the iOS source.
  headers.erase(headers.begin());
  EXPECT_FALSE(is_saillogger_ios_layout(headers, "SailLogger iOS"));
}

}  // namespace
}  // namespace bw::core
