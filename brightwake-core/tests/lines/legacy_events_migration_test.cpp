// Migration of the older Events state into line observations and a selection.
#include "brightwake/core/lines/legacy_events_migration.h"

#include <gtest/gtest.h>

#include <limits>

#include "brightwake/json/reader.h"
#include "brightwake/json/record.h"
#include "brightwake/json/writer.h"

namespace bw::core {
namespace {

json::Value parse(std::string_view text) { return *json::parse(text); }

TEST(LegacyEventsMigration, turns_events_into_observations_per_origin) {
  const json::Value state = parse(R"({"events":[
      {"id":"e1","type":"Port  End","tsMs":1000,"lat":50,"lon":-1,"source":"vakaros",
       "origins":[{"team":"Alpha","provider":"vkx","logId":"log-a"}],"boatNames":["Bravo","Alpha"," "]},
      {"type":"start_time","ts":2000,"source":"Track Click","text":" gun "},
      {"type":"stbd_end","tsMs":"3000","lat":50,"lon":-1},
      {"type":"stbd_end","tsMs":3000},
      {"type":"start","tsMs":4000}],
    "activeEventIdByType":{"port_end":"e1","start_time":"row-1"}})");
  const LegacyEventsMigration m = migrate_events_snapshot_to_lines(state, std::nullopt, 5000);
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
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_TRUE(m.observations[i].id.starts_with("line_import_"));
    teams.push_back(m.observations[i].participant_name);
  }
  std::sort(teams.begin(), teams.end());
  EXPECT_EQ(teams, (std::vector<std::string>{"Alpha", "Bravo"}));
  // Only an event with its own id can be active.
  ASSERT_TRUE(m.selection.start_port);
  EXPECT_FALSE(m.selection.start_time);
  EXPECT_EQ(m.selection.revision, 1u);
  EXPECT_EQ(m.selection.saved_at_ms, 5000);

  const LegacyEventsMigration again = migrate_events_snapshot_to_lines(state, std::nullopt, 5000);
  EXPECT_EQ(again.checksum, m.checksum);
  // The checksum hashes the compact text of [observations, selection], though it never holds it whole.
  json::Array observed;
  for (const LineObservation& o : m.observations) observed.push_back(json::contract_to_value(o));
  const json::Value checked(json::Array{json::Value(std::move(observed)), json::contract_to_value(m.selection)});
  EXPECT_EQ(m.checksum, line_hash_hex(json::to_compact(checked)));
}

TEST(LineHasher, pieces_hash_as_the_whole_text) {
  const std::string text = R"([[{"id":"a"},{"id":"b"}],{"revision":1}])";
  for (std::size_t cut = 0; cut <= text.size(); cut += 7) {
    LineHasher hasher;
    hasher.update(std::string_view(text).substr(0, cut));
    hasher.update(std::string_view(text).substr(cut));
    EXPECT_EQ(hasher.hex(), line_hash_hex(text)) << cut;
  }
  EXPECT_EQ(LineHasher().hex(), line_hash_hex(""));
}

TEST(LegacyEventsMigration, reads_the_list_forms_and_a_clock_that_is_not_finite) {
  const json::Value list = parse(R"([{"type":"start_time","tsMs":1000}])");
  const LegacyEventsMigration direct =
      migrate_events_snapshot_to_lines(list, std::nullopt, std::numeric_limits<double>::quiet_NaN());
  ASSERT_EQ(direct.observations.size(), 1u);
  EXPECT_EQ(direct.observations[0].updated_at_ms, 1000);
  EXPECT_EQ(direct.selection.saved_at_ms, 0);
  EXPECT_EQ(direct.observations[0].source_mode, "legacy_migration_");
  const LegacyEventsMigration start_events =
      migrate_events_snapshot_to_lines(parse(R"({"startEvents":[{"type":"start_time","tsMs":1000}]})"), std::nullopt, 0);
  ASSERT_EQ(start_events.observations.size(), 1u);
  EXPECT_EQ(start_events.observations[0].id, direct.observations[0].id);
  EXPECT_EQ(start_events.converted_count, 1u);
}

}  // namespace
}  // namespace bw::core
