// Race-lines snapshots: building and checking them, the majority of the open race files, and Use
// Nearest Start.
#include "brightwake/core/lines/race_file_lines.h"

#include <gtest/gtest.h>

#include <limits>

#include "brightwake/json/record.h"
#include "line_fixtures.h"

namespace bw::core {
namespace {

using namespace line_fixtures;

// Each entry shares the time 1000 and the longitude -1.0, so the tests tell line ends apart by
// kind, side and latitude. Without an id the entry refers to no observation.
LineSelectionEntry end_entry(const char* kind, const char* side, double lat, std::optional<std::string> id = {}) {
  return LineSelectionEntry{std::move(id), {kind, std::string(side), 1000, lat, -1.0, "", ""}};
}

// Both start ends move with the latitude, starboard 0.001 degrees north of port, so calls with
// different latitudes give complete start lines whose signatures differ. The finish stays empty.
RaceLines lines_with_port_lat(double lat) {
  LineSelection s = empty_line_selection();
  s.start_port = end_entry("start_line_end", "port", lat);
  s.start_starboard = end_entry("start_line_end", "starboard", lat + 0.001);
  return race_lines_for_selection(s, 1000, 5);
}

TEST(RaceLines, builds_checks_and_reads_snapshots) {
  LineSelection s = empty_line_selection();
  s.start_port = end_entry("start_line_end", "port", 50, "a");
  s.start_starboard = end_entry("start_line_end", "starboard", 50.001, "b");
  s.finish_port = end_entry("finish_line_end", "port", 50.01);
  // A fractional race start is rounded, here 1000.5 to 1001, and a save time that is not a number
  // is stored as 0.
  RaceLines lines = race_lines_for_selection(s, 1000.5, std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(lines.race_start_time, 1001);
  EXPECT_EQ(lines.saved_at_ms, 0);
  EXPECT_TRUE(lines.start_complete);
  EXPECT_FALSE(lines.finish_complete);
  EXPECT_TRUE(validate_race_lines(lines));
  EXPECT_TRUE(race_lines_snapshot_from_value(json::contract_to_value(lines)));

  // A stored completeness flag that disagrees with the entries makes the snapshot invalid.
  RaceLines lying = lines;
  // Only the entry goes; start_complete, copied from the valid snapshot, still says true.
  lying.start_starboard.reset();
  EXPECT_FALSE(validate_race_lines(lying));
  EXPECT_FALSE(race_lines_snapshot_from_value(json::contract_to_value(lying)));
  // A line end at 0, 0 is refused by the selection check behind the snapshot check.
  RaceLines zero = lines;
  zero.finish_port->value.lat = 0;
  zero.finish_port->value.lon = 0;
  EXPECT_FALSE(validate_race_lines(zero));

  // Without a start time entry, the race start becomes the start signal.
  const LineSelection back = line_selection_from_race_lines(lines);
  ASSERT_TRUE(back.start_time);
  EXPECT_EQ(back.start_time->value.kind, "start_signal");
  EXPECT_EQ(back.start_time->value.ts_ms, 1001);

  // The port end at 0, 0 is dropped without failing the conversion: the starboard end at 50, -1
  // still yields a result, only an incomplete one. A missing race start yields nothing, even with
  // two good ends.
  auto legacy = race_lines_from_legacy_start(1000.4, 0.0, 0.0, 50.0, -1.0);
  ASSERT_TRUE(legacy);
  EXPECT_FALSE(legacy->start_port);
  EXPECT_FALSE(legacy->start_complete);
  EXPECT_FALSE(race_lines_from_legacy_start(std::nullopt, 50.0, -1.0, 50.0, -1.0));
}

TEST(RaceLines, signatures_ignore_ids_notes_and_save_times) {
  RaceLines a = lines_with_port_lat(50);
  RaceLines b = a;
  // These three changes touch just what the signature leaves out, so files saved at different
  // moments can still fall into one group.
  b.saved_at_ms = 99;
  b.start_port->observation_id = "x";
  b.start_port->value.note = "note";
  EXPECT_EQ(race_lines_signature(a), race_lines_signature(b));
  EXPECT_NE(race_lines_signature(a), race_lines_signature(lines_with_port_lat(51)));
}

// A group wins only with more than half of all files, and invalid snapshots count in that total.
// Two of three is enough; two of four is not, whether the other two agree with each other or are
// invalid, and three single votes tie three ways.
TEST(RaceFileLines, takes_the_session_then_a_majority_then_the_persisted_selection) {
  const RaceLines one = lines_with_port_lat(50), two = lines_with_port_lat(51), three = lines_with_port_lat(52);
  RaceLines invalid = one;
  invalid.contract_version = 2;
  const struct {
    std::vector<RaceLines> files;
    const char* source;
    // Zero marks the cases without a conflict, for which the conflict details are not checked.
    std::uint64_t tied;
  } cases[] = {
      {{one, two, one}, "embedded_race_majority", 0},
      {{one, two, one, two}, "conflict", 2},
      {{one, one, invalid, invalid}, "conflict", 1},
      {{one, two, three}, "conflict", 3},
      {{}, "persisted", 0},
  };
  for (const auto& c : cases) {
    const RaceFileLinesResolution r = resolve_race_file_lines(std::nullopt, c.files, std::nullopt);
    EXPECT_EQ(r.source, c.source) << c.files.size();
    if (c.tied != 0) {
      ASSERT_TRUE(r.conflict);
      EXPECT_EQ(r.conflict->tied_cluster_count, c.tied);
      EXPECT_EQ(r.conflict->candidate_count, c.files.size());
      EXPECT_EQ(r.selection, empty_line_selection());
    }
  }
  EXPECT_EQ(resolve_race_file_lines(std::nullopt, std::vector{one, two, one}, std::nullopt).selection.start_port->value.lat, 50);
  LineSelection session = empty_line_selection();
  // Even an empty session selection outranks the files, as long as it is valid.
  EXPECT_EQ(resolve_race_file_lines(session, std::vector{one}, std::nullopt).source, "session");
  session.contract_version = 9;  // an invalid session selection is passed over
  EXPECT_EQ(resolve_race_file_lines(session, std::vector{one}, std::nullopt).source, "embedded_race_majority");
}

// Larger groups first, equal sizes by signature in byte order (a prefix first), equal keys stable.
TEST(RaceFileLines, orders_snapshot_groups_by_size_then_signature) {
  // The file numbers tell the two groups with signature a apart: 4 stays ahead of 5 because the
  // sort keeps their input order.
  std::vector<RaceLinesSnapshotGroup> groups = {
      {"b", {0}}, {"ab", {1}}, {"c", {2, 3}}, {"a", {4}}, {"a", {5}}};
  order_snapshot_groups(groups);
  std::vector<std::pair<std::string, std::size_t>> order;
  for (const RaceLinesSnapshotGroup& g : groups) order.emplace_back(g.signature, g.files.front());
  EXPECT_EQ(order, (std::vector<std::pair<std::string, std::size_t>>{{"c", 2}, {"a", 4}, {"a", 5}, {"ab", 1}, {"b", 0}}));
}

TEST(NearestStart, fills_the_start_slots_from_the_nearest_observations) {
  const double anchor = 10'000'000;
  // Exactly 300 seconds before the anchor, the last moment still inside the snap window.
  LineObservation signal_in = manual(kUuidC, "start_signal", std::nullopt, anchor - 300'000);
  LineObservation port_far = port_end(kUuidB, anchor + 50'000);
  LineObservation port_near = port_end(kUuidA, anchor - 50'000);  // equally far: the smaller id wins
  // At the anchor itself and with the smallest id, this one would win on both counts if tombstones
  // were not skipped.
  LineObservation port_hidden = port_end("00000000-0000-4000-8000-000000000000", anchor);
  port_hidden.tombstone = true;
  LineSelection current = empty_line_selection();
  // The finish entry has to survive, since just the start slots are refilled.
  current.finish_port = end_entry("finish_line_end", "port", 50);
  current.start_starboard = end_entry("start_line_end", "starboard", 50);
  current.revision = 4;
  auto result = resolve_nearest_start({signal_in, port_far, port_near, port_hidden}, lines_query({}, 200, true),
                                      current, anchor, 7.5);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->selection.start_port->observation_id, kUuidA);
  EXPECT_EQ(result->selection.start_time->observation_id, kUuidC);
  EXPECT_FALSE(result->selection.start_starboard);  // no candidate: the old entry is dropped
  EXPECT_TRUE(result->selection.finish_port);
  EXPECT_EQ(result->selection.revision, 5u);
  EXPECT_EQ(result->selection.saved_at_ms, 8);
  EXPECT_EQ(result->warnings, std::vector<std::string>{"Start Starboard was not found in the displayed days."});

  signal_in.ts_ms = anchor - 301'000;  // signals are held to whole seconds
  auto outside = resolve_nearest_start({signal_in}, lines_query({}, 200, true), current, anchor, 0);
  // A miss is a warning and not an error. The last warning is read because the missing ends may
  // warn before it.
  ASSERT_TRUE(outside);
  EXPECT_FALSE(outside->selection.start_time);
  EXPECT_EQ(outside->warnings.back(), "No Start Time was within the five-minute snap window of the range start.");
  EXPECT_EQ(resolve_nearest_start({}, lines_query({}, 200, true), current, std::numeric_limits<double>::infinity(), 0)
                .error()
                .code,
            "lines_nearest_anchor");
}

}  // namespace
}  // namespace bw::core
