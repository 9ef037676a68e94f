// The "#Key: value" preamble of SailLogger CSV files, and the iOS layout it helps to recognise.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/imports/csv/csv_providers.h"

namespace bw::core {
namespace {

// The second "#Team" is ignored, blanks around key and value are dropped, and the fields are
// optional so that a key without a value can be told from one that was read.
TEST(HashPreamble, reads_the_first_value_of_each_known_key) {
  const std::vector<std::string_view> lines = {"#Type: SailLogger2", "#Team:GBR", "#Team:AUS", "# Class : F50",
                                               "#Source:", "Type:x", "#type:y", "#LoggingHz: 10"};
  const HashPreamble p = read_hash_preamble(lines, lines.size());
  EXPECT_EQ(p.type, "SailLogger2");
  EXPECT_EQ(p.team, "GBR");
  EXPECT_EQ(p.sailingClass, "F50");
  EXPECT_FALSE(p.source);  // a blank value is no value
  EXPECT_EQ(p.loggingHz, "10");
  // Seven lines end just before "#LoggingHz: 10", the eighth, so the field stays unset.
  EXPECT_EQ(read_hash_preamble(lines, 7).loggingHz, std::nullopt);
  // A count past the lines reads them all.
  EXPECT_EQ(read_hash_preamble(lines, 100).loggingHz, "10");
}

TEST(HashPreamble, the_ios_layout_needs_the_track_columns_and_a_position_source_or_an_ios_source) {
  // The full set of track columns. The other header lists are copies with one change each, so each
  // case differs from this one in a single point.
  const std::vector<std::string> track = {"timestamp", "latitude", "longitude", "sog", "cog", "heel", "pitch"};
  std::vector<std::string> with_source = track;
  with_source.push_back("position_source");
  const std::vector<std::string> without_pitch(track.begin(), track.end() - 1);
  std::vector<std::string> capitalised = track;
  capitalised[0] = "Timestamp";
  struct Case {
    const char* name;
    // Held by reference, so the header lists have to be declared before the cases and outlive
    // them.
    const std::vector<std::string>& headers;
    std::string_view source;
    bool ios;
  };
  // Blanks around the source are ignored but its letter case counts, and so does that of the
  // column names. A position_source column makes the source irrelevant; nothing makes up for a
  // missing track column.
  const Case cases[] = {
      {"an iOS source with blanks around it", track, "  SailLogger iOS ", true},
      {"another source", track, "SailLogger Android", false},
      {"no source", track, "", false},
      {"an iOS source in other letter case", track, "saillogger ios", false},
      {"a position source column whatever the source", with_source, "SailLogger Android", true},
      {"a track column missing", without_pitch, "SailLogger iOS", false},
      {"names are compared as given", capitalised, "SailLogger iOS", false},
  };
  for (const Case& c : cases) {
    // Names the case in a failure message, since the loop reports the same line for all of them.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_saillogger_ios_layout(c.headers, c.source), c.ios);
  }
}

}  // namespace
}  // namespace bw::core
