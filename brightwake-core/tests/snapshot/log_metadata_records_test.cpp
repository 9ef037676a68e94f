// The records nested in log metadata: bearing sources, race lines and the race-cut finish gap.
#include "brightwake/core/bearing_reference/bearing_source_metadata.h"
#include "brightwake/core/lines/race_lines.h"
#include "brightwake/core/snapshot/race_cut_finish_gap.h"

#include "read_cases.h"
#include "snapshot_fixtures.h"

namespace bw::core {
namespace {

using testing::ObjectText;
using testing::ReadCase;

// The records nested in log metadata are read alone here, so that their errors are not mixed with
// those of the metadata around them. Bearing sources, race lines with their selection entries, and
// race-cut gaps each get a table of accepted and refused inputs. Two records are also written back
// to compact text, which fixes how each one treats an absent value.
TEST(BearingSourceMetadata, reads_values_with_an_optional_declination_key) {
  // The array form may end before the declination key, and a null there means the same. Any other
  // type than a string is refused.
  const std::vector<ReadCase<BearingSourceValue>> values = {
      {"[\"hdg\",\"magnetic\"]", "", {}, [](const BearingSourceValue& v) { EXPECT_FALSE(v.declination_key); }},
      {"[\"hdg\",\"magnetic\",null]", "", {}, [](const BearingSourceValue& v) { EXPECT_FALSE(v.declination_key); }},
      {"[\"hdg\",\"magnetic\",3]", "invalid type: integer `3`, expected a string"},
      {"{\"key\":\"hdg\"}", "missing field `reference`"},
  };
  testing::expect_reads(values);
  const std::vector<ReadCase<BearingSourceMetadata>> metadata = {
      {"{\"contractName\":\"x\",\"contractVersion\":2,\"values\":[]}", ""},
      {"{\"contractName\":\"x\",\"contractVersion\":1,\"values\":null}", "invalid type: null, expected a sequence"},
      {"{\"contractName\":\"x\",\"contractVersion\":1.0,\"values\":[]}", "invalid type: floating point `1.0`, expected u32"},
      {"{\"contractName\":\"x\",\"contractVersion\":1,\"values\":[{\"reference\":\"true\"}]}", "missing field `key`"},
  };
  testing::expect_reads(metadata);
  BearingSourceValue v{"hdg", "magnetic", std::nullopt};
  // An absent declination key is left out of the text, not written as null.
  EXPECT_EQ(json::write_contract_compact(v), "{\"key\":\"hdg\",\"reference\":\"magnetic\"}");
}

TEST(RaceLines, reads_slots_that_may_be_empty) {
  // The five line slots are left out on purpose; the first row relies on it to find them all
  // empty.
  const ObjectText lines = {{"contractName", "\"BrightwakeRaceLines\""}, {"contractVersion", "1"},
                            {"raceStartTime", "1700000000000"},          {"startComplete", "false"},
                            {"finishComplete", "false"},                 {"savedAtMs", "5"}};
  // The short array reports length 8 although it holds three elements. The five line slots that
  // follow them may be absent and are passed over, so the reader stops at place 8, the first one
  // that needs a value.
  const std::vector<ReadCase<RaceLines>> cases = {
      {lines, "", {}, [](const RaceLines& r) {
         // Each optional counts as true when it holds a value, so a single filled slot fails the
         // check.
         EXPECT_FALSE(r.start_port || r.start_starboard || r.start_time || r.finish_port || r.finish_starboard);
         EXPECT_EQ(r.race_start_time, 1700000000000.0);
       }},
      {ObjectText(lines).set("startPort", "null"), ""},
      {ObjectText(lines).set("startPort", "\"a\""), "invalid type: string \"a\", expected struct LineSelectionEntry"},
      {ObjectText(lines).drop("savedAtMs"), "missing field `savedAtMs`"},
      {"[\"BrightwakeRaceLines\",1,5]", "invalid length 8, expected struct RaceLines with 11 elements"},
  };
  testing::expect_reads(cases);
  // The same counting applies here: an empty array passes over observationId and fails at place 1,
  // and a value holding only its kind passes over side and fails at place 2, the time. note may be
  // left out but not be null.
  const std::vector<ReadCase<LineSelectionEntry>> entries = {
      {"{\"value\":{\"kind\":\"start_signal\",\"tsMs\":5}}", "", {}, [](const LineSelectionEntry& e) {
         EXPECT_FALSE(e.observation_id);
         // Absent side, lat and lon stay empty optionals, while absent note and source mode become
         // empty strings.
         EXPECT_EQ(e.value, (LineValueSnapshot{"start_signal", std::nullopt, 5.0, std::nullopt, std::nullopt, "", ""}));
       }},
      {"{\"observationId\":\"o\"}", "missing field `value`"},
      {"{\"value\":null}", "invalid type: null, expected struct LineValueSnapshot"},
      {"[]", "invalid length 1, expected struct LineSelectionEntry with 2 elements"},
      {"{\"value\":{\"kind\":\"k\",\"tsMs\":5,\"note\":null}}", "invalid type: null, expected a string"},
      {"{\"value\":{\"kind\":\"k\",\"tsMs\":\"5\"}}", "invalid type: string \"5\", expected f64"},
      {"{\"value\":[\"k\"]}", "invalid length 2, expected struct LineValueSnapshot with 7 elements"},
      {"{\"value\":[\"k\",null,5]}", "", {}, [](const LineSelectionEntry& e) { EXPECT_EQ(e.value.note, ""); }},
  };
  testing::expect_reads(entries);
  const LineSelectionEntry entry{"a1", {"start_signal", std::nullopt, 1.5, std::nullopt, std::nullopt, "n", "m"}};
  // Unlike the declination key above, empty side, lat and lon are written as null, so the keys of
  // a line value stay in the text.
  EXPECT_EQ(json::write_contract_compact(entry),
            "{\"observationId\":\"a1\",\"value\":{\"kind\":\"start_signal\",\"side\":null,\"tsMs\":1.5,\"lat\":null,"
            "\"lon\":null,\"note\":\"n\",\"sourceMode\":\"m\"}}");
}

TEST(RaceCutFinishGap, reads_gaps_with_their_points_and_route) {
  // The entries stand in the record's declared order because array_text() drops the keys and
  // leaves only their places. One point is given as an array and another as an object, since both
  // forms are accepted.
  const ObjectText gap = {{"key", "\"g\""},
                          {"beforeTs", "1"},
                          {"afterTs", "2"},
                          {"estimatedTs", "1.5"},
                          {"beforePoint", "[1,2]"},
                          {"afterPoint", "{\"lat\":3,\"lon\":4}"},
                          {"estimatedPoint", "[2,3]"},
                          {"route", "[]"},
                          {"recommendation", "null"},
                          {"choice", "null"},
                          {"requiresDecision", "true"}};
  // recommendation and choice may be missing from an object, yet the array form is read with all
  // 11 places filled. In the last row two values are wrong: the text meets beforeTs first, whereas
  // a parsed value goes by key and afterPoint sorts before beforeTs, so the two reads report
  // different errors.
  const std::vector<ReadCase<RaceCutFinishGap>> cases = {
      {ObjectText(gap).drop("recommendation").drop("choice"), "", {},
       [](const RaceCutFinishGap& g) { EXPECT_FALSE(g.recommendation || g.choice); }},
      {gap.array_text(), ""},
      {ObjectText(gap).drop("requiresDecision").array_text(),
       "invalid length 10, expected struct RaceCutFinishGap with 11 elements"},
      {ObjectText(gap).drop("route").drop("requiresDecision"), "missing field `route`"},
      {ObjectText(gap).drop("beforeTs").drop("key"), "missing field `key`"},
      {ObjectText(gap).set("route", "[{\"ts\":1,\"lat\":2}]"), "missing field `lon`"},
      {ObjectText(gap).set("beforePoint", "{\"Lat\":1,\"lon\":2,\"x\":0}"), "missing field `lat`"},
      {ObjectText(gap).set("estimatedPoint", "null"), "invalid type: null, expected struct RaceCutLinePoint"},
      {ObjectText(gap).set("beforeTs", "\"1\"").set("afterPoint", "1"), "invalid type: string \"1\", expected f64",
       "invalid type: integer `1`, expected struct RaceCutLinePoint"},
  };
  testing::expect_reads(cases);
}

}  // namespace
}  // namespace bw::core
