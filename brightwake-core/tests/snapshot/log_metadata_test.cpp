// The log metadata record: presence kinds, the Vakaros race identity, nested records and the writer.
#include "brightwake/core/snapshot/log_metadata.h"

#include <cmath>

#include "read_cases.h"
#include "snapshot_fixtures.h"

namespace bw::core {
namespace {

using testing::full_metadata;
using testing::ReadCase;
using testing::required_metadata;

// Log metadata is read from text and from parsed values, then written back and compared. The
// tables separate fields that must be present, fields that may be absent or null, and fields that
// fall back to an empty string but refuse null. The race identity nested in the metadata is tested
// inside it and alone, with texts built from this template. Its two numbers have no quotes round
// them, so a row can put in null, 3.0 or a quoted string.
constexpr const char* kIdentity =
    "{\"division\":\"Star\",\"eventDate\":\"2026-05-01\",\"eventId\":\"ev-9\",\"raceNumber\":%s,\"startNumber\":%s}";

// Fills the two places from left to right. The second search finds the start number's place only
// because the first has been replaced by then, so the race text must not contain the placeholder
// itself.
std::string identity(const std::string& race, const std::string& start) {
  std::string text = kIdentity;
  text.replace(text.find("%s"), 2, race);
  text.replace(text.find("%s"), 2, start);
  return text;
}

TEST(LogMetadata, reads_required_optional_and_defaulted_fields) {
  // Null is accepted for boatNumber, raceNumber and raceLines, but refused for teamName, venueName
  // and fileSource, even though the last two may be left out. windProvenance takes any JSON value:
  // false is kept as a value and only null empties it. The six-element array reports length 8
  // because places 6 and 7 may be absent and place 8 may not; filling those two gives the same
  // error.
  const std::vector<ReadCase<LogMetadata>> cases = {
      {required_metadata(), "", {}, [](const LogMetadata& m) {
         EXPECT_EQ(m.venue_name, "");
         EXPECT_EQ(m.file_source, "");
         // The optionals are tested for presence, not content. For windProvenance this matters,
         // because a stored false would still count as present.
         EXPECT_FALSE(m.race_number || m.boat_number || m.header_twd || m.wind_provenance || m.race_lines ||
                      m.vakaros_race_identity || m.created_at || m.end_ts || m.sail_gp_wing_config_number);
         EXPECT_TRUE(m.is_open);
       }},
      {full_metadata(), "", {}, [](const LogMetadata& m) {
         EXPECT_EQ(m.header_twd, 270.0);
         // 2147483648 is one more than an i32 can hold. It is accepted here because this field is
         // wider, while the same number in raceNumber is refused further down.
         EXPECT_EQ(m.sail_gp_wing_config_number, 2147483648);
         EXPECT_EQ(m.sail_gp_board_selection_number, -4);
         EXPECT_EQ(m.comments, "line\nbreak");
         // Both levels are optional, so the outer one is tested before the inner one is reached.
         ASSERT_TRUE(m.race_lines && m.race_lines->start_port);
         EXPECT_EQ(m.race_lines->start_port->value.source_mode, "ping");
         ASSERT_TRUE(m.race_cut_finish_boundary);
         EXPECT_EQ(m.race_cut_finish_boundary->after_point, (RaceCutLinePoint{3, 4}));
         EXPECT_EQ(m.race_cut_finish_boundary->route.size(), 2u);
         ASSERT_TRUE(m.bearing_source_metadata);
         // The second bearing source has no declination key; the writer test below depends on this
         // when it counts that entry's keys.
         EXPECT_EQ(m.bearing_source_metadata->values.at(1).declination_key, std::nullopt);
         ASSERT_TRUE(m.vakaros_race_identity);
         EXPECT_EQ(m.vakaros_race_identity->race_number, 4);
         EXPECT_EQ(m.sail_gp_tws_kmh_buckets.size(), 3u);
       }},
      {full_metadata().array_text(), ""},
      {required_metadata().set("boatNumber", "null").set("raceNumber", "null"), "", {},
       [](const LogMetadata& m) { EXPECT_FALSE(m.boat_number || m.race_number); }},
      {required_metadata().set("teamName", "null"), "invalid type: null, expected a string"},
      {required_metadata().set("venueName", "null"), "invalid type: null, expected a string"},
      {required_metadata().set("fileSource", "null"), "invalid type: null, expected a string"},
      {required_metadata().set("raceNumber", "1.5"), "invalid type: floating point `1.5`, expected i32"},
      {required_metadata().set("raceNumber", "2147483648"), "invalid value: integer `2147483648`, expected i32"},
      {required_metadata().set("headerTwd", "270"), "", {}, [](const LogMetadata& m) { EXPECT_EQ(m.header_twd, 270.0); }},
      {required_metadata().set("metadataSchemaVersion", "-1"), "invalid value: integer `-1`, expected u32"},
      {required_metadata().set("windProvenance", "\"header\""), "", {},
       [](const LogMetadata& m) { EXPECT_EQ(m.wind_provenance, json::Value("header")); }},
      {required_metadata().set("windProvenance", "false"), "", {},
       [](const LogMetadata& m) { EXPECT_EQ(m.wind_provenance, json::Value(false)); }},
      {required_metadata().set("windProvenance", "null"), "", {}, [](const LogMetadata& m) { EXPECT_FALSE(m.wind_provenance); }},
      {required_metadata().set("windProvenance", "null").append("windProvenance", "{}"), "duplicate field `windProvenance`", ""},
      {required_metadata().set("sailGpTwsKmhBuckets", "null"), "invalid type: null, expected a sequence"},
      {required_metadata().set("sailGpTwsKmhBuckets", "[null]"), "invalid type: null, expected a string"},
      {required_metadata().set("sailGpTwsKmhBuckets", "[5]"), "invalid type: integer `5`, expected a string"},
      {required_metadata().drop("logId").set("LogId", "\"x\"").set("vkxStartEvents", "[1]"), "missing field `logId`"},
      {required_metadata().drop("logName").drop("teamName"), "missing field `logName`"},
      {required_metadata().drop("contractName").drop("logId"), "missing field `contractName`"},
      {"{\"logId\":5}", "invalid type: integer `5`, expected a string"},
      // Text meets `teamName` first; a parsed value meets `boatNumber` first.
      {required_metadata().set("teamName", "7").set("boatNumber", "\"7\""), "invalid type: integer `7`, expected a string",
       "invalid type: string \"7\", expected i32"},
      {required_metadata().set("raceLines", "null"), "", {}, [](const LogMetadata& m) { EXPECT_FALSE(m.race_lines); }},
      {required_metadata().set("raceLines", "\"lines\""), "invalid type: string \"lines\", expected struct RaceLines"},
      {required_metadata().set("contractName", "\"Other\"").set("contractVersion", "7"), ""},
      {"\"metadata\"", "invalid type: string \"metadata\", expected struct LogMetadata"},
      {"[\"a\",1,\"b\",\"c\",\"d\",\"e\"]", "invalid length 8, expected struct LogMetadata with 56 elements"},
      {"[\"a\",1,\"b\",\"c\",\"d\",\"e\",\"f\",null]", "invalid length 8, expected struct LogMetadata with 56 elements"},
      {full_metadata().drop("isOpen").array_text(), "invalid length 55, expected struct LogMetadata with 56 elements"},
      {full_metadata().set("extra", "1").array_text(), "trailing characters",
       "invalid length 57, expected fewer elements in array"},
  };
  testing::expect_reads(cases);
}

// The identity is read by its own reader, whose error ends the metadata read unchanged; only a null
// in place of the whole identity means none.
TEST(LogMetadata, reads_the_vakaros_identity_by_its_own_reader) {
  // Builds the check for one expected pair of numbers. The inner lambda copies them, as it runs
  // after this call has returned and references to the parameters would dangle.
  auto has_identity = [](std::int32_t race, std::int32_t start) {
    return [=](const LogMetadata& m) {
      ASSERT_TRUE(m.vakaros_race_identity);
      EXPECT_EQ(m.vakaros_race_identity->race_number, race);
      EXPECT_EQ(m.vakaros_race_identity->start_number, start);
    };
  };
  auto no_identity = [](const LogMetadata& m) { EXPECT_FALSE(m.vakaros_race_identity); };
  // Puts the identity text into metadata that is otherwise readable, so an error can come only
  // from the identity.
  auto with = [](const std::string& identity_text) {
    return required_metadata().set("vakarosRaceIdentity", identity_text).text();
  };
  // The first row uses both ends of the i32 range, and 2147483648 is the first number above it.
  // The array form has its own order, event id, date, division, race and start number, which is
  // not the key order of the template. The date is plain text: 01/05/2026 and an empty division
  // both read. A null number is an error and does not turn the whole identity into none.
  const std::vector<ReadCase<LogMetadata>> cases = {
      {with(identity("2147483647", "-2147483648")), "", {}, has_identity(2147483647, -2147483648)},
      {with("[\"ev-9\",\"01/05/2026\",\"\",4,1]"), "", {}, has_identity(4, 1)},
      {with(identity("null", "1")), "invalid type: null, expected i32"},
      {with(identity("3", "null")), "invalid type: null, expected i32"},
      {with("[\"ev-9\",\"2026-05-01\",\"Star\",null,null]"), "invalid type: null, expected i32"},
      {with("null"), "", {}, no_identity},
      {with("{\"eventId\":\"e\",\"eventDate\":\"d\",\"division\":\"Star\",\"startNumber\":1}"), "missing field `raceNumber`"},
      {with("{\"eventDate\":\"d\",\"raceNumber\":1}"), "missing field `eventId`"},
      {with(identity("2147483648", "1")), "invalid value: integer `2147483648`, expected i32"},
      {with(identity("3.0", "1")), "invalid type: floating point `3.0`, expected i32"},
      {with(identity("\"3\"", "1")), "invalid type: string \"3\", expected i32"},
      {with("[]"), "invalid length 0, expected struct VakarosRaceIdentity with 5 elements"},
      {with("[\"a\",\"b\",\"c\",1]"), "invalid length 4, expected struct VakarosRaceIdentity with 5 elements"},
      {with("[\"a\",\"b\",\"c\",1,2,3]"), "trailing characters", "invalid length 6, expected fewer elements in array"},
      {with("true"), "invalid type: boolean `true`, expected struct VakarosRaceIdentity"},
      {with("{\"eventId\":\"e\",\"eventDate\":\"d\",\"division\":\"a\",\"division\":\"a\",\"raceNumber\":1,\"startNumber\":1}"),
       "duplicate field `division`", ""},
  };
  testing::expect_reads(cases);
}

TEST(VakarosRaceIdentity, refuses_null_numbers_when_read_on_its_own) {
  // Read without the metadata around it, the identity gives the same errors. EventId differs from
  // eventId in case, so it is an unknown key and not a repeated one.
  const std::vector<ReadCase<VakarosRaceIdentity>> cases = {
      {identity("4", "1"), ""},
      {identity("null", "1"), "invalid type: null, expected i32"},
      {"{\"eventId\":\"e\",\"EventId\":\"x\",\"eventDate\":\"d\",\"division\":\"a\",\"raceNumber\":1}",
       "missing field `startNumber`"},
  };
  testing::expect_reads(cases);
}

TEST(LogMetadata, writes_every_key_but_the_two_left_out_when_absent) {
  auto read = json::read_contract_from_text<LogMetadata>(required_metadata().text());
  // value() is used on the next line, so the read must have worked.
  ASSERT_TRUE(read.ok());
  LogMetadata m = read.value();
  // JSON has no NaN, so the writer has to turn this number into null, which is checked below.
  m.header_twd = std::nan("");
  m.race_number = -1;
  // The lowest 64-bit integer has to come back unchanged; a detour through a double or a narrower
  // type could alter such numbers.
  m.sail_gp_wing_config_number = INT64_MIN;
  const json::Value written = log_metadata_to_value(m);
  ASSERT_TRUE(written.is_object());
  // The record has 56 fields. windProvenance and raceCutFinishBoundary are left out when absent,
  // which leaves 54 keys; other absent fields are written as null.
  EXPECT_EQ(written.as_object().size(), 54u);
  EXPECT_FALSE(written.find("windProvenance"));
  EXPECT_FALSE(written.find("raceCutFinishBoundary"));
  EXPECT_TRUE(written.find("headerTwd")->is_null());
  EXPECT_TRUE(written.find("vakarosRaceIdentity")->is_null());
  EXPECT_TRUE(written.find("importedStartEvents")->is_null());
  EXPECT_EQ(*written.find("raceNumber"), json::Value(std::int64_t{-1}));
  EXPECT_EQ(*written.find("sailGpWingConfigNumber"), json::Value(INT64_MIN));
  // An empty list is written as an empty array, not as null, which the reader would refuse for
  // this key.
  EXPECT_EQ(*written.find("sailGpTwsKmhBuckets"), json::Value(json::Array{}));
  // Two writes of one record must agree. Comparing works despite the NaN in the record because
  // both sides hold null in its place.
  EXPECT_EQ(written, log_metadata_to_value(m));

  // A full record round-trips through the writer and the value reader.
  auto full = json::read_contract_from_text<LogMetadata>(full_metadata().text());
  ASSERT_TRUE(full.ok());
  const json::Value full_value = log_metadata_to_value(full.value());
  // With the two optional keys filled, all 56 are present.
  EXPECT_EQ(full_value.as_object().size(), 56u);
  // Two keys and not three: the absent declination key is left out inside nested records too.
  EXPECT_EQ(full_value.find("bearingSourceMetadata")->find("values")->as_array().at(1).as_object().size(), 2u);
  auto back = log_metadata_from_value(full_value);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back.value(), full.value());
  // The text writer puts the keys in declaration order.
  const std::string text = json::write_contract_compact(full.value());
  // Searching backwards from position 0 can match only at the very start, so this tests a prefix.
  // The text, not the value, is examined because a parsed object is walked in key order and would
  // not show the declared one.
  EXPECT_EQ(text.rfind("{\"contractName\":\"BrightwakeLogMetadata\",\"contractVersion\":1,\"logId\"", 0), 0u);
  EXPECT_EQ(json::read_contract_from_text<LogMetadata>(text).value(), full.value());
}

}  // namespace
}  // namespace bw::core
