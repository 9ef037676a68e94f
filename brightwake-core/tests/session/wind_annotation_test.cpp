// Compact wind annotations, wind-derived key normalisation and merged changed keys.
#include <gtest/gtest.h>

#include "brightwake/core/maneuver/ordering.h"
#include "brightwake/core/session/mutation_result.h"
#include "brightwake/core/session/wind_annotation.h"
#include "brightwake/json/reader.h"
#include "brightwake/json/writer.h"
#include "core_test_support.h"
#include "mutation_fixtures.h"

namespace bw::core {
namespace {

using test::parse_json;

// Writes a JSON array counting up from 0: 3 gives [0,1,2] and 0 gives []. As each entry equals its
// index, comparing a result with a shorter array shows that the leading entries were kept and the
// tail was cut.
std::string numbers(int n) {
  std::string out = "[";
  for (int i = 0; i < n; ++i) out += (i ? "," : "") + std::to_string(i);
  return out + "]";
}

TEST(WindAnnotation, stores_compact_forms_by_key) {
  struct Case {
    std::string key;
    std::string value;
    std::string stored;
  };
  // Limits and fallbacks depend on the key. Most lists here stop at 48 entries but
  // clusterSummaries stops at 12, and a value of the wrong shape becomes an empty list or null.
  // offsetLegOverlay keeps just its searches, while windwardArrangement and gateDetection keep
  // their other members. An unlisted key is stored unchanged.
  const std::vector<Case> cases = {
      {"legList", R"({"a":1})", "[]"},
      {"legList", "[1,2]", "[1,2]"},
      {"reachStartDebug", numbers(50), numbers(48)},
      {"reachStartFirstLeg", R"({"$brightwakeType":"x"})", "null"},
      {"reachStartM1", "[1]", "null"},
      {"reachStartM1", R"({"a":1})", R"({"a":1})"},
      {"offsetLegOverlay", R"({"searches":)" + numbers(50) + R"(,"other":1})", R"({"searches":)" + numbers(48) + "}"},
      {"offsetLegOverlay", "7", R"({"searches":[]})"},
      {"windwardArrangement", R"({"keep":true,"visits":)" + numbers(60) + "}",
       R"({"keep":true,"visits":)" + numbers(48) + "}"},
      {"windwardArrangement", "[]", R"({"visits":[]})"},
      {"gateDetection", R"({"events":3,"profile":{"clusterSummaries":)" + numbers(20) + R"(,"kept":1},"x":2})",
       R"({"events":[],"profile":{"clusterSummaries":)" + numbers(12) + R"(,"kept":1},"x":2})"},
      {"gateDetection", R"({"$brightwakeType":"x"})", R"({"events":[],"profile":null})"},
      {"gateDetection", R"({"profile":{"$brightwakeType":"x"}})", R"({"events":[],"profile":null})"},
      {"other", R"({"$brightwakeType":"x"})", R"({"$brightwakeType":"x"})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json::to_compact(compact_wind_annotation(c.key, parse_json(c.value))), c.stored)
        << c.key << " " << c.value;
  }
}

TEST(WindAnnotation, normalises_wind_derived_keys) {
  // Outer blanks are trimmed before a run of other characters becomes one underscore, so the space
  // and bracket in TWS (kn) give a single one. Underscores already present are not merged, and the
  // two bytes of the accented letter join the following space in one run.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {" TWS (kn) ", "tws_kn_"}, {"a__b", "a__b"}, {"-x", "_x"}, {"   ", ""}, {"Wind\xC3\xA9 Dir", "wind_dir"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_wind_derived_key(in), out) << in;
  EXPECT_EQ(leg_section_rank("gateDetection"), 6);
  EXPECT_EQ(leg_section_rank("legList"), 0);
  // The rank lookup is case-sensitive: LegList gets 7, not the 0 of legList.
  EXPECT_EQ(leg_section_rank("LegList"), 7);
}

TEST(WindAnnotation, merges_the_changed_keys_of_logs) {
  using testing::FixtureColumn;
  // Key a is in both logs and l1 lists b before a, so the expected a, b, c shows both the removal
  // of repeats and the sorting.
  const ResidentSession session =
      testing::load_session({testing::session_log("l1", 1, {FixtureColumn{"b", "value", "f32", {1}, {}},
                                                            FixtureColumn{"a", "value", "f32", {1}, {}}}),
                             testing::session_log("l2", 1, {FixtureColumn{"a", "value", "f32", {1}, {}},
                                                            FixtureColumn{"c", "value", "f32", {1}, {}}})});
  const ChangedKeys merged = merge_changed_keys(session.logs);
  EXPECT_EQ(merged.values, (std::vector<std::string>{"a", "b", "c"}));
  // The value keys stay out of the column list, which is sorted too.
  EXPECT_EQ(merged.columns, (std::vector<std::string>{"lat", "lon", "seq", "ts", "x", "y"}));
}

}  // namespace
}  // namespace bw::core
