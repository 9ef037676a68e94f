// The session's log metadata built from loose metadata objects, and metadata patches.
#include <gtest/gtest.h>

#include "brightwake/core/session/session_log_metadata.h"
#include "brightwake/json/reader.h"
#include "brightwake/json/writer.h"

namespace bw::core {
namespace {

// Feeds small JSON texts through json::parse and build_log_metadata, then checks single fields of
// the resulting LogMetadata against the conversion rule for each. The patch checks start from a
// record built the same way and pass it with a second JSON value to apply_log_metadata_patch, so
// both entry points are held to the same rules. The parse result is unwrapped without a check, so
// a text given here must be valid JSON. No state is shared between the tests.
LogMetadata build_metadata(const char* text) { return build_log_metadata(json::parse(text).value()); }

TEST(SessionLogMetadata, fills_defaults_for_any_value) {
  // A value that is not an object is handled like an object without keys, so all four texts must
  // give the same defaults.
  for (const char* text : {"null", "[1,2]", "\"x\"", "{}"}) {
    const LogMetadata m = build_metadata(text);
    EXPECT_EQ(m.contract_name, "BrightwakeLogMetadata") << text;
    EXPECT_EQ(m.contract_version, 1u);
    EXPECT_EQ(m.log_name, "Unnamed");
    EXPECT_EQ(m.time_zone, "UTC");
    EXPECT_EQ(m.source_type, "file");
    EXPECT_EQ(m.sailing_class, "unknown");
    EXPECT_EQ(m.boat_number, 1);
    EXPECT_TRUE(m.is_open);
    EXPECT_FALSE(m.is_sail_gp_csv);
    // These stay empty when their key is absent. That differs from an explicit null, which gives
    // schema version 1 and a creation time of 0 further down.
    EXPECT_FALSE(m.race_lines || m.race_number || m.metadata_schema_version || m.created_at || m.header_twd);
    EXPECT_TRUE(m.log_id.empty() && m.sail_gp_tws_kmh_buckets.empty());
  }
}

TEST(SessionLogMetadata, converts_loose_values_by_field_rule) {
  // false falls back to the default name, but an empty array converts to an empty text, and that
  // text is kept rather than replaced by "Unnamed".
  EXPECT_EQ(build_metadata(R"({"logName":false})").log_name, "Unnamed");
  EXPECT_EQ(build_metadata(R"({"logName":7})").log_name, "7");
  EXPECT_EQ(build_metadata(R"({"logName":[]})").log_name, "");
  // Numeric text is read as a number and halves round up, so "12.5" gives 13. 0.49 would round to
  // 0, which is refused like a negative number.
  EXPECT_EQ(build_metadata(R"({"raceNumber":"12.5"})").race_number, 13);
  EXPECT_EQ(build_metadata(R"({"raceNumber":0.49})").race_number, std::nullopt);
  EXPECT_EQ(build_metadata(R"({"raceNumber":-3})").race_number, std::nullopt);
  // Too large a number is clamped to the int32 maximum instead of wrapping round.
  EXPECT_EQ(build_metadata(R"({"raceNumber":3000000000})").race_number, 2147483647);
  EXPECT_EQ(build_metadata(R"({"raceNumber":true})").race_number, 1);
  EXPECT_EQ(build_metadata(R"({"raceStartTime":"  "})").race_start_time, std::nullopt);
  // Halves round towards positive infinity: 99.5 gives 100 and -99.5 gives -99. std::round would
  // give -100 for the second.
  EXPECT_EQ(build_metadata(R"({"raceStartTime":99.5})").race_start_time, 100.0);
  EXPECT_EQ(build_metadata(R"({"raceStartTime":-99.5})").race_start_time, -99.0);
  // Directions are wrapped into one turn: -90 + 360 = 270 and 725 - 720 = 5.
  EXPECT_EQ(build_metadata(R"({"headerTwd":-90})").header_twd, 270.0);
  EXPECT_EQ(build_metadata(R"({"headerTwd":725})").header_twd, 5.0);
  EXPECT_EQ(build_metadata(R"({"headerTwd":""})").header_twd, std::nullopt);
  // Three outcomes for one field: null becomes 1, text that is no number leaves it empty, and
  // 5000000000 is clamped to the uint32 maximum.
  EXPECT_EQ(build_metadata(R"({"metadataSchemaVersion":null})").metadata_schema_version, 1u);
  EXPECT_EQ(build_metadata(R"({"metadataSchemaVersion":"x"})").metadata_schema_version, std::nullopt);
  EXPECT_EQ(build_metadata(R"({"metadataSchemaVersion":5000000000})").metadata_schema_version, 4294967295u);
  // A negative offset is dropped rather than clamped to 0; an accepted one is rounded to two
  // decimals.
  EXPECT_EQ(build_metadata(R"({"gpsDeviceOffsetFromBowM":-0.1})").gps_device_offset_from_bow_m, std::nullopt);
  EXPECT_EQ(build_metadata(R"({"gpsDeviceOffsetFromBowM":2.567})").gps_device_offset_from_bow_m, 2.57);
  // The two flags convert differently. The text "false" leaves isOpen true, as only the JSON value
  // false is seen to clear it here, while isSailGpCsv takes a non-empty text as true and the
  // number 0 as false.
  EXPECT_TRUE(build_metadata(R"({"isOpen":"false"})").is_open);
  EXPECT_FALSE(build_metadata(R"({"isOpen":false})").is_open);
  EXPECT_TRUE(build_metadata(R"({"isSailGpCsv":"false"})").is_sail_gp_csv);
  EXPECT_FALSE(build_metadata(R"({"isSailGpCsv":0})").is_sail_gp_csv);
  // For these times null and an empty text become 0, unlike raceStartTime and headerTwd, where
  // blank text means absent.
  EXPECT_EQ(build_metadata(R"({"createdAt":null})").created_at, 0.0);
  EXPECT_EQ(build_metadata(R"({"startTs":""})").start_ts, 0.0);
  EXPECT_EQ(build_metadata(R"({"endTs":"abc"})").end_ts, std::nullopt);
  // An empty originalFileName does not block the fallback to fileName, whose value is trimmed.
  EXPECT_EQ(build_metadata(R"({"originalFileName":"","fileName":" race.csv "})").original_file_name, "race.csv");
  EXPECT_EQ(build_metadata(R"({"season":"  2024 "})").season, "2024");
}

TEST(SessionLogMetadata, reads_buckets_events_and_identities) {
  // Both "|" and "," separate entries. Blank entries and the repeated "10-15" are dropped, and
  // inner runs of spaces shrink to one.
  EXPECT_EQ(build_metadata(R"({"sailGpTwsKmhBuckets":"10-15 | 15-20, 10-15,,  20 -  25 "})").sail_gp_tws_kmh_buckets,
            (std::vector<std::string>{"10-15", "15-20", "20 - 25"}));
  // Duplicates are matched without regard to case and the first spelling wins, so "light"
  // disappears behind "Light".
  EXPECT_EQ(
      build_metadata(R"({"sailGpTwsKmhBuckets":["Light","light",null,"","Strong  wind"]})").sail_gp_tws_kmh_buckets,
      (std::vector<std::string>{"Light", "Strong wind"}));
  // An array is not accepted as start events, so the object under vkxStartEvents fills the field
  // instead.
  const LogMetadata events = build_metadata(R"({"importedStartEvents":[1],"vkxStartEvents":{"a":1}})");
  ASSERT_TRUE(events.imported_start_events.has_value());
  EXPECT_EQ(json::to_compact(*events.imported_start_events), R"({"a":1})");

  // A format string: division and start number vary while the rest stays valid. A start number of
  // 0 or a blank division discards the whole identity.
  const char* identity = R"({"vakarosRaceIdentity":{"eventId":"e","eventDate":"d","division":"%s","raceNumber":1,"startNumber":%d}})";
  // snprintf cuts longer text short, and cut JSON would not parse, so a longer template needs a
  // larger buffer.
  char text[256];
  std::snprintf(text, sizeof text, identity, "A", 2);
  EXPECT_TRUE(build_metadata(text).vakaros_race_identity.has_value());
  std::snprintf(text, sizeof text, identity, "A", 0);
  EXPECT_FALSE(build_metadata(text).vakaros_race_identity.has_value());
  std::snprintf(text, sizeof text, identity, "  ", 2);
  EXPECT_FALSE(build_metadata(text).vakaros_race_identity.has_value());

  // Keys and references are trimmed and lower-cased before duplicates are removed and the entries
  // sorted by key. Three entries become two, with "cog" ahead of "heading".
  const LogMetadata bearing = build_metadata(
      R"({"bearingSourceMetadata":{"contractName":"BrightwakeBearingSourceMetadata","contractVersion":1,)"
      R"("values":[{"key":"Heading","reference":" Magnetic "},{"key":"cog","reference":"true"},{"key":"heading","reference":"magnetic"}]}})");
  ASSERT_TRUE(bearing.bearing_source_metadata.has_value());
  ASSERT_EQ(bearing.bearing_source_metadata->values.size(), 2u);
  EXPECT_EQ(bearing.bearing_source_metadata->values[0].key, "cog");
  EXPECT_EQ(bearing.bearing_source_metadata->values[1].reference, "magnetic");
  EXPECT_FALSE(build_metadata(
                   R"({"bearingSourceMetadata":{"contractName":"BrightwakeBearingSourceMetadata","contractVersion":1,)"
                   R"("values":[{"key":"cog","reference":"mag"}]}})")
                   .bearing_source_metadata);
}

TEST(SessionLogMetadata, computes_race_lines_unless_start_events_suppress_them) {
  // Without its braces, this fragment can follow other keys; each prefix below brings its own
  // trailing comma.
  const std::string pins = R"("raceStartTime":1000,"portStartLat":10,"portStartLon":20,"stbdStartLat":10.001,"stbdStartLon":20.001)";
  const LogMetadata plain = build_metadata(("{" + pins + "}").c_str());
  ASSERT_TRUE(plain.race_lines.has_value());
  EXPECT_TRUE(plain.race_lines->start_complete);
  EXPECT_EQ(plain.race_lines->start_port->value.side, "port");

  // Start events suppress the computed lines unless a race type or race number is present. A race
  // type of spaces counts as none.
  const std::string events = R"("importedStartEvents":{"a":1},)";
  EXPECT_FALSE(build_metadata(("{" + events + R"("raceType":"  ",)" + pins + "}").c_str()).race_lines);
  EXPECT_TRUE(build_metadata(("{" + events + R"("raceType":"fleet",)" + pins + "}").c_str()).race_lines);
  EXPECT_TRUE(build_metadata(("{" + events + R"("raceNumber":2,)" + pins + "}").c_str()).race_lines);

  // A stored record that passes the check is kept even where computed lines are suppressed.
  const std::string stored = json::write_contract_compact(*plain.race_lines);
  // The pins are left out here, so the lines can come only from the stored text.
  const LogMetadata kept = build_metadata(("{" + events + R"("raceLines":)" + stored + "}").c_str());
  ASSERT_TRUE(kept.race_lines.has_value());
  EXPECT_EQ(*kept.race_lines, *plain.race_lines);
}

TEST(SessionLogMetadata, patches_only_the_named_keys) {
  const LogMetadata base = build_metadata(R"({"logName":"Race","eventName":"Cup","raceNumber":4})");
  // If the base already held these values, the rename checks below would prove nothing.
  ASSERT_FALSE(base.created_at || base.start_ts || base.end_ts || base.metadata_schema_version);

  // A rename must not turn the absent times into 0 nor the absent schema version into 1.
  const LogMetadata renamed = apply_log_metadata_patch(base, json::parse(R"({"logName":"Renamed"})").value());
  EXPECT_EQ(renamed.log_name, "Renamed");
  EXPECT_EQ(renamed.created_at, std::nullopt);
  EXPECT_EQ(renamed.start_ts, std::nullopt);
  EXPECT_EQ(renamed.end_ts, std::nullopt);
  EXPECT_EQ(renamed.metadata_schema_version, std::nullopt);
  // Comparing whole records also catches a change in a field that is not checked by name.
  LogMetadata expected = base;
  expected.log_name = "Renamed";
  EXPECT_EQ(renamed, expected);

  // A key that is named goes through the same conversion as in a full build, so null clears the
  // event name and an empty log name returns to its default.
  EXPECT_EQ(apply_log_metadata_patch(base, json::parse(R"({"eventName":null})").value()).event_name, "");
  EXPECT_EQ(apply_log_metadata_patch(base, json::parse(R"({"logName":""})").value()).log_name, "Unnamed");
  EXPECT_EQ(apply_log_metadata_patch(base, json::parse(R"({"raceNumber":"7"})").value()).race_number, 7);
  EXPECT_EQ(apply_log_metadata_patch(base, json::parse(R"({"createdAt":null})").value()).created_at, 0.0);
  // A patch that is not an object changes nothing.
  EXPECT_EQ(apply_log_metadata_patch(base, json::parse("[1]").value()), base);
  EXPECT_EQ(apply_log_metadata_patch(base, json::parse(R"({"fileName":"a.gpx"})").value()).original_file_name, "a.gpx");
}

}  // namespace
}  // namespace bw::core
