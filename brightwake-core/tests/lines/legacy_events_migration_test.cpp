// Migration of the older Events state into line observations and a selection.
#include "brightwake/core/lines/legacy_events_migration.h"

#include <gtest/gtest.h>

#include "brightwake/core/session/lines/lines_request.h"

#include <limits>

#include "brightwake/json/reader.h"
#include "brightwake/json/record.h"
#include "brightwake/json/writer.h"

namespace bw::core {
namespace {

// Feeds JSON snapshots of the older events to migrate_events_snapshot_to_lines and checks the
// observations, selection, counts and checksum that come back. Expected checksums are rebuilt as
// text and hashed with line_hash_hex, and LineHasher must reach the same digest when it gets that
// kind of text in pieces. The last test reads one request text twice, through LinesRequest and
// through ParsedStateRequest, and requires equal errors or equal migrations. The parsing helpers
// dereference their results without a check, so they take only text that is known to be valid.
json::Value parse(std::string_view text) { return *json::parse(text); }

// The state as a parsed value hands it over.
LegacyEventsState legacy_state_of(std::string_view text) {
  return *json::read_contract_from_value<LegacyEventsState>(parse(text));
}

TEST(LegacyEventsMigration, turns_events_into_observations_per_origin) {
  // Of the five events only the first two give observations. The first gives one per distinct
  // boat: Alpha stands in both origins and boatNames and counts once, and the blank name is
  // dropped. The third has its time as a quoted string, the fourth has no position, and the fifth
  // has the type start instead of start_time.
  const std::string state = (R"({"events":[
      {"id":"e1","type":"Port  End","tsMs":1000,"lat":50,"lon":-1,"source":"vakaros",
       "origins":[{"team":"Alpha","provider":"vkx","logId":"log-a"}],"boatNames":["Bravo","Alpha"," "]},
      {"type":"start_time","ts":2000,"source":"Track Click","text":" gun "},
      {"type":"stbd_end","tsMs":"3000","lat":50,"lon":-1},
      {"type":"stbd_end","tsMs":3000},
      {"type":"start","tsMs":4000}],
    "activeEventIdByType":{"port_end":"e1","start_time":"row-1"}})");
  const LegacyEventsMigration m = migrate_events_snapshot_to_lines(legacy_state_of(state), std::nullopt, 5000);
  // The counts have different units: source_count is events, converted_count is observations. Two
  // from the first event and one from the second make 3, so converted and skipped together come to
  // 6 for 5 events.
  EXPECT_EQ(m.source_count, 5u);
  EXPECT_EQ(m.converted_count, 3u);
  EXPECT_EQ(m.skipped_count, 3u);
  ASSERT_EQ(m.observations.size(), 3u);
  // Newest first: the start signal, then the port end of each boat.
  const LineObservation& gun = m.observations[0];
  EXPECT_EQ(gun.kind, "start_signal");
  EXPECT_FALSE(gun.imported);
  EXPECT_TRUE(is_canonical_uuid(gun.id));
  EXPECT_EQ(gun.note, "gun");
  EXPECT_EQ(gun.source_mode, "legacy_migration_track_click");
  std::vector<std::string> teams;
  // Index 0 is the start signal, checked above. The two port ends share the time 1000, so the
  // names are collected and sorted instead of relying on which boat comes first.
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_TRUE(m.observations[i].id.starts_with("line_import_"));
    teams.push_back(m.observations[i].participant_name);
  }
  std::sort(teams.begin(), teams.end());
  EXPECT_EQ(teams, (std::vector<std::string>{"Alpha", "Bravo"}));
  // Only an event with its own id can be active.
  ASSERT_TRUE(m.selection.start_port);
  EXPECT_FALSE(m.selection.start_time);
  // A migrated selection starts at revision 1 and takes the clock passed to the migration, 5000,
  // as its save time, not the time of an event.
  EXPECT_EQ(m.selection.revision, 1u);
  EXPECT_EQ(m.selection.saved_at_ms, 5000);

  // The state is parsed afresh and migrated with the same clock. An equal checksum shows that the
  // derived ids and the order of the observations do not vary between runs.
  const LegacyEventsMigration again = migrate_events_snapshot_to_lines(legacy_state_of(state), std::nullopt, 5000);
  EXPECT_EQ(again.checksum, m.checksum);
  // The checksum hashes the compact text of [observations, selection], each record written in its
  // own member order, though it never holds that text whole.
  std::string text = "[[";
  // A comma goes before each record except the first, giving [[o0,o1,o2],selection] without
  // spaces. One extra byte would change the hash.
  for (std::size_t i = 0; i < m.observations.size(); ++i) {
    text += (i > 0 ? "," : "") + json::write_contract_compact(m.observations[i]);
  }
  text += "]," + json::write_contract_compact(m.selection) + "]";
  EXPECT_EQ(m.checksum, line_hash_hex(text));
}

// The records in the checksum's text keep the member order they are written in (contractName first),
// not the order of their keys' bytes.
TEST(LegacyEventsMigration, hashes_each_record_in_its_written_member_order) {
  // One event with its own id, also named as the active start time, fills both halves of the
  // hashed text: one observation and one used slot.
  const LegacyEventsMigration m = migrate_events_snapshot_to_lines(
      legacy_state_of(R"({"events":[{"id":"g","type":"start_time","tsMs":2000,"source":"manual"}],)"
                      R"("activeEventIdByType":{"start_time":"g"}})"),
      std::nullopt, 5000);
  ASSERT_EQ(m.observations.size(), 1u);
  const LineObservation& o = m.observations[0];
  // Written out by hand instead of through the writer, so a change of member order or number
  // format shows up here even if writer and hasher change together. Times are doubles and print as
  // 2000.0, while revision and contractVersion print as integers. The creation time is the event's
  // 2000 and the update time is the clock's 5000. Only the derived id and source identity are
  // taken from the result.
  const std::string observation =
      R"({"contractName":"BrightwakeLineObservation","contractVersion":1,"id":")" + o.id +
      R"(","kind":"start_signal","side":null,"tsMs":2000.0,"lat":null,"lon":null,"note":"","sourceIdentity":")" + o.source_identity +
      R"(","provider":"","sourceLogId":"","sourceAssetId":"g","sourceMode":"legacy_migration_manual",)"
      R"("participantName":"","imported":false,"createdAtMs":2000.0,"updatedAtMs":5000.0,"revision":1,)"
      R"("tombstone":false})";
  // The used slot holds the observation's id and a copy of its values; unused slots are written as
  // null, not left out, and so they count in the hash.
  const std::string selection =
      R"({"contractName":"BrightwakeLineSelection","contractVersion":1,"startPort":null,"startStarboard":null,)"
      R"("startTime":{"observationId":")" + o.id +
      R"(","value":{"kind":"start_signal","side":null,"tsMs":2000.0,"lat":null,"lon":null,"note":"",)"
      R"("sourceMode":"legacy_migration_manual"}},"finishPort":null,"finishStarboard":null,"revision":1,)"
      R"("savedAtMs":5000.0})";
  EXPECT_EQ(m.checksum, line_hash_hex("[[" + observation + "]," + selection + "]"));
}

TEST(LineHasher, pieces_hash_as_the_whole_text) {
  const std::string text = R"([[{"id":"a"},{"id":"b"}],{"revision":1}])";
  // The text has 40 characters, so the cuts fall at 0, 7, 14, 21, 28 and 35. The cut at 0 passes
  // an empty piece first, which must leave the hash state unchanged.
  for (std::size_t cut = 0; cut <= text.size(); cut += 7) {
    LineHasher hasher;
    hasher.update(std::string_view(text).substr(0, cut));
    hasher.update(std::string_view(text).substr(cut));
    EXPECT_EQ(hasher.hex(), line_hash_hex(text)) << cut;
  }
  EXPECT_EQ(LineHasher().hex(), line_hash_hex(""));
}

TEST(LegacyEventsMigration, reads_the_list_forms_and_a_clock_that_is_not_finite) {
  // With a clock that is not a number, the observation's update time falls back to the event's own
  // 1000 and the selection's save time to 0. The event names no source, so the source mode is the
  // bare prefix.
  const LegacyEventsMigration direct = migrate_events_snapshot_to_lines(
      legacy_state_of(R"([{"type":"start_time","tsMs":1000}])"), std::nullopt, std::numeric_limits<double>::quiet_NaN());
  ASSERT_EQ(direct.observations.size(), 1u);
  EXPECT_EQ(direct.observations[0].updated_at_ms, 1000);
  EXPECT_EQ(direct.selection.saved_at_ms, 0);
  EXPECT_EQ(direct.observations[0].source_mode, "legacy_migration_");
  const LegacyEventsMigration start_events =
      migrate_events_snapshot_to_lines(legacy_state_of(R"({"startEvents":[{"type":"start_time","tsMs":1000}]})"), std::nullopt, 0);
  ASSERT_EQ(start_events.observations.size(), 1u);
  // Equal ids from a bare list and from startEvents, run with different clocks, show that neither
  // the wrapping form nor the clock goes into the id.
  EXPECT_EQ(start_events.observations[0].id, direct.observations[0].id);
  EXPECT_EQ(start_events.converted_count, 1u);
}

// The request read with its state as a whole value: how the state read one event at a time must
// accept, refuse and migrate.
struct ParsedStateRequest {
  std::optional<json::Value> legacy_state;
  std::optional<json::Value> legacy_active;

  static const json::RecordSpec& json_record() {
    using R = ParsedStateRequest;
    // The spec bears the name LinesRequest, not that of this struct, because the test compares the
    // error texts of both readers for equality. Both members may be absent; the first pass over
    // each case leaves legacyActive out. Being a static local, the spec is built once and the
    // returned reference stays valid.
    static const json::RecordSpec record_spec = json::RecordSpec(
        "LinesRequest", {
                            json::field("legacyState", &R::legacy_state).defaulted(),
                            json::field("legacyActive", &R::legacy_active).defaulted(),
                        }).count_skipped_nesting();
    return record_spec;
  }
};

// The migration as its answer carries it: the observations' compact text, the summary, the selection.
std::string migrated_text(LegacyEventsMigration m) {
  // Everything the migration returns is joined into one string, so a single comparison covers
  // records, order, checksum, counts and selection.
  std::string out;
  for (const LineObservation& o : m.observations) out += json::write_contract_compact(o);
  return out + "|" + m.checksum + "|" + std::to_string(m.source_count) + "," + std::to_string(m.converted_count) + "," +
         std::to_string(m.skipped_count) + "|" + json::write_contract_compact(m.selection);
}

TEST(LegacyEventsMigration, the_state_read_event_by_event_accepts_refuses_and_migrates_as_a_parsed_one) {
  const std::string deep = std::string(130, '[') + std::string(130, ']');
  // A member without its outer braces, so that cases can put it before or after the active map.
  // Two events share the id a under different types, boat A is named twice, one time has a
  // fraction, one event has nothing but an id, and the last element is not an object.
  const std::string events = R"("events":[{"id":"a","type":"port_end","tsMs":1000,"lat":50,"lon":-1,)"
                             R"("boatNames":["B","A"],"origins":[{"team":"A"},{"team":"C","source":"track"}]},)"
                             R"({"id":"a","type":"start_time","tsMs":2000,"source":"manual"},)"
                             R"({"type":"stbd_end","ts":3000.4,"lat":50,"lon":-1.5,"text":" n "},{"id":"z"},7])";
  // The cases vary what matters to a reader that takes events as they come: the active map before
  // or after the events, repeated keys, both list names at once, and syntax errors inside, between
  // and after events. The two readings are compared with each other, so a new case needs no
  // expected result beside it.
  const std::string cases[] = {
      // Accepted.
      "null",
      R"("text")",
      "[1,2,3]",
      R"([{"type":"start_time","tsMs":1000},{"type":"start_time","tsMs":1000}])",
      "{" + events + "}",
      "{" + events + R"(,"activeEventIdByType":{"port_end":"a","start_time":"a"}})",
      R"({"activeEventIdByType":{"start_time":"a","port_end":"a"},)" + events + "}",
      "{" + events + R"(,"activeEventIdByType":{"start_time":"a"},"activeEventIdByType":7,)"
                     R"("activeStartEventByType":{"port_end":"a"}})",
      "{" + events + R"(,"events":{}})",
      R"({"events":"x","startEvents":[{"type":"start_time","tsMs":2000}]})",
      R"({"startEvents":[{"type":"start_time","tsMs":2000}],"events":[]})",
      "{" + events + R"(,"other":{"deep":[[[{"x":[1,{"y":null}]}]]],"s":"\u00e9\ud83d\ude00"}})",
      R"({ "events" : [ { "type" : "start_time" , "tsMs" : 1e3 } ] , "x" : -0.5e-2 })",
      // Refused.
      R"({"events":[{"type":"start_time","tsMs":1e999}]})",
      R"({"other":1e999})",
      R"({"events":[{"type":"start_time","tsMs":1000},]})",
      R"({"events":[{"type":"start_time",}]})",
      R"({"other":[1,2,]})",
      R"({"other":{"a":1,}})",
      R"({"other":[1 2]})",
      R"({"other":{"a" 1}})",
      R"({"other":{a:1}})",
      R"({"events":[{"text":"\ud800"}]})",
      R"({"other":"\udc00"})",
      R"({"other":"\x"})",
      R"({"other":"\u12"})",
      "{\"other\":\"\xff\"}",
      "{\"events\":[{\"text\":\"a\x01\"}]}",
      R"({"other":tru})",
      R"({"other":-})",
      R"({"other":01})",
      R"({"other":1.})",
      R"({"other":1e})",
      R"({"other":.5})",
      R"({"events":[)",
      R"({"events":[{"type":"start_time")",
      R"({"events")",
      R"({"events",)",
      R"({"other":[},)",
      R"({"activeEventIdByType":{"start_time":"a",}})",
      R"([{"type":"start_time","tsMs":1000} {"x":1}])",
      R"({"events":[],})",
      R"({"x":1}})",
      "{\"other\":" + deep + "}",
      "{\"events\":[" + deep + "]}",
      "[" + deep + "]",
      "{\"activeEventIdByType\":" + deep + "}",
  };
  for (const std::string& state : cases) {
    SCOPED_TRACE(state.substr(0, 120));
    for (const std::string_view active : {"", R"(,"legacyActive":{"start_time":"a"})"}) {
      // The state is pasted in unquoted, so broken text can reach beyond its own member: a state
      // with a surplus closing brace ends the request early and leaves the rest as trailing text.
      const std::string text = R"({"contractName":"BrightwakeLinesRequest","contractVersion":1,"action":"migrate_legacy",)"
                               R"("nowMs":9000.6,"legacyState":)" +
                               state + std::string(active) + "}";
      const auto parsed = json::read_contract_from_text<ParsedStateRequest>(text);
      auto read = json::read_contract_from_text<LinesRequest>(text);
      // When the outcomes differ exactly one side holds an error, and the message picks that one.
      // It is evaluated only if the assertion fails.
      ASSERT_EQ(read.ok(), parsed.ok()) << (read ? parsed.error() : read.error());
      if (!parsed) {
        EXPECT_EQ(read.error(), parsed.error());
        continue;
      }
      ASSERT_EQ(read->legacy_state.has_value(), parsed->legacy_state.has_value());
      if (!parsed->legacy_state) continue;
      auto from_tree = json::read_contract_from_value<LegacyEventsState>(*parsed->legacy_state);
      ASSERT_TRUE(from_tree);
      // Both states are moved into the migration and are spent afterwards. Each side uses the
      // legacyActive from its own reading, and the fractional clock 9000.6 brings the rounding
      // into the comparison.
      EXPECT_EQ(migrated_text(migrate_events_snapshot_to_lines(std::move(*read->legacy_state), read->legacy_active, 9000.6)),
                migrated_text(migrate_events_snapshot_to_lines(std::move(*from_tree), parsed->legacy_active, 9000.6)));
    }
  }
}

}  // namespace
}  // namespace bw::core
