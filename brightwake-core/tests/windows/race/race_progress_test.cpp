// Race progress: checkpoints from M1 to the finish, ranks, places gained and why a race is refused.
#include <gtest/gtest.h>

#include "brightwake/core/windows/race/race_progress.h"
#include "race_fixtures.h"

namespace bw::core {
namespace {

using testing::race_entry;
using testing::race_log;
using testing::runs;

// In milliseconds, and the same value race_log uses by default for the first row.
constexpr double kT0 = 1'750'500'000'000.0;

// A boat sailing legs 1 (upwind), 2 (downwind) and 3 (upwind) of the given lengths in rows.
std::shared_ptr<ResidentLog> racing_boat(std::string team, std::size_t up1, std::size_t down, std::size_t up2,
                                         bool saved_finish = true) {
  // Rows are a second apart, so a leg ends at the rows sailed so far minus one: 10, 10 and 10 rows
  // end at 9, 19 and 29 s.
  auto log = race_log(team, up1 + down + up2,
                      {{"leg", runs({{1, up1}, {2, down}, {3, up2}})}, {"leg_kind", runs({{1, up1}, {-1, down}, {1, up2}})}},
                      kT0);
  log->metadata.team_name = team;
  // Without these start times the boat still has its legs, but no measured passage at the finish;
  // Delta below relies on this.
  if (saved_finish) {
    log->metadata.race_start_time = kT0;
    log->metadata.race_lines.emplace();
    log->metadata.race_lines->race_start_time = kT0;
  }
  return log;
}

TEST(RaceProgress, follows_the_boats_from_m1_to_the_finish) {
  // Leg ends (s after the start): Alpha 9/19/29, Bravo 11/17/26, Charlie 7/21/31, Delta 12/24 and no finish.
  const auto alpha = racing_boat("Alpha", 10, 10, 10);
  const auto bravo = racing_boat("Bravo", 12, 6, 9);
  const auto charlie = racing_boat("Charlie", 8, 14, 10);
  const auto delta = racing_boat("Delta", 13, 12, 4, false);
  // Listed out of name order on purpose of the checks below: the result has its boats sorted by
  // name, so index 0 is Alpha.
  const std::vector<RaceWindowLogEntry> entries = {race_entry(*delta), race_entry(*charlie), race_entry(*alpha),
                                                   race_entry(*bravo)};
  const RaceProgressResult result = build_race_progress(entries, std::nullopt);
  EXPECT_EQ(result.contract_name, "BrightwakeRaceProgressResult");
  const RaceProgressScope& scope = result.report_logs;
  EXPECT_EQ(scope.fleet_count, 4u);
  ASSERT_EQ(scope.checkpoints.size(), 3u);
  EXPECT_EQ(scope.checkpoints[0].id, "leg-end:1");
  EXPECT_EQ(scope.checkpoints[1].label, "Gate 1");
  EXPECT_EQ(scope.checkpoints[2].kind, "upwind");
  EXPECT_EQ(scope.coverage_text, "M1 4/4 | Gate 1 4/4 | Measured finish / cut 3/4");

  // One row per boat, one column per checkpoint. M1 is passed at 9, 11, 7 and 12 s, which ranks
  // Alpha 2, Bravo 3, Charlie 1 and Delta 4. A boat without a passage has no rank.
  const std::vector<std::vector<std::optional<std::uint64_t>>> ranks = {{2, 2, 2}, {3, 1, 1}, {1, 3, 3}, {4, 4, std::nullopt}};
  ASSERT_EQ(scope.boats.size(), 4u);
  for (std::size_t b = 0; b < 4; ++b) {
    for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(scope.boats[b].passages[c].estimated_rank, ranks[b][c]) << b << " " << c;
  }
  EXPECT_EQ(scope.boats[0].boat_key, "name:alpha");
  // A passage is the last sample on the leg: Bravo's 12 rows end at 11 s, though leg 2 starts at
  // 12 s.
  EXPECT_EQ(scope.boats[1].passages[0].timestamp_ms, kT0 + 11000);
  EXPECT_EQ(scope.boats[1].passages[2].timestamp_ms, kT0 + 26000);

  ASSERT_EQ(scope.legs.size(), 2u);
  // Places gained are the earlier rank minus the later one: Bravo goes from 3 to 1 for +2, Charlie
  // from 1 to 3 for -2. Within one cohort they add up to zero.
  EXPECT_EQ(scope.legs[0].gains, (std::vector<RaceProgressPlaces>{{"Alpha", 0}, {"Bravo", 2}, {"Charlie", -2}, {"Delta", 0}}));
  EXPECT_TRUE(scope.legs[0].zero_sum);
  // Delta has no finish, so the second leg compares just the three boats that passed both its
  // ends. Delta's net change is likewise empty, not 0.
  EXPECT_EQ(scope.legs[1].cohort_count, 3u);
  EXPECT_EQ(scope.boats[1].net_from_m1, 2);
  EXPECT_EQ(scope.boats[2].net_from_m1, -2);
  EXPECT_EQ(scope.boats[3].net_from_m1, std::nullopt);
  EXPECT_EQ(scope.biggest_gains, (std::vector<RaceProgressPlaces>{{"Bravo", 2}}));
  EXPECT_EQ(scope.biggest_losses, (std::vector<RaceProgressPlaces>{{"Charlie", -2}}));
  EXPECT_TRUE(scope.diagnostics.empty());
}

TEST(RaceProgress, biggest_lists_put_the_largest_change_first_and_hold_three) {
  // Rank at M1 and at the finish per boat: places = M1 rank - finish rank.
  const struct {
    const char* team;
    std::size_t m1_rank, finish_rank;
  } fleet[] = {{"Alpha", 1, 3},   {"Bravo", 3, 1},  {"Charlie", 2, 5}, {"Delta", 5, 4},
               {"Echo", 7, 8},    {"Foxtrot", 8, 6}, {"Golf", 4, 7},   {"Hotel", 6, 2}};
  // Entries hold plain pointers to the logs, so this vector must own them until the result is
  // built.
  std::vector<std::shared_ptr<ResidentLog>> logs;
  std::vector<RaceWindowLogEntry> entries;
  // The middle leg is the same for the whole fleet and the M1 rank cancels out of the total, 50 +
  // finish rank rows. So leg 1 alone sets the order at M1 and the total sets the order at the
  // finish: Alpha sails 11, 10 and 32 rows, 53 in all.
  for (const auto& b : fleet) logs.push_back(racing_boat(b.team, 10 + b.m1_rank, 10, 30 + b.finish_rank - b.m1_rank));
  for (const auto& log : logs) entries.push_back(race_entry(*log));
  const RaceProgressScope scope = build_race_progress(entries, std::nullopt).report_logs;
  ASSERT_EQ(scope.fleet_count, 8u);
  EXPECT_EQ(scope.boats[7].net_from_m1, 4);  // Hotel
  // Four boats gained (Hotel 4, Bravo 2, Foxtrot 2, Delta 1) and four lost (Charlie 3, Golf 3, Alpha 2, Echo 1).
  EXPECT_EQ(scope.biggest_gains, (std::vector<RaceProgressPlaces>{{"Hotel", 4}, {"Bravo", 2}, {"Foxtrot", 2}}));
  // Equal changes are listed by name, Charlie before Golf and Bravo before Foxtrot. The fourth of
  // each list, Delta's +1 and Echo's -1, falls away.
  EXPECT_EQ(scope.biggest_losses, (std::vector<RaceProgressPlaces>{{"Charlie", -3}, {"Golf", -3}, {"Alpha", -2}}));
}

TEST(RaceProgress, races_it_cannot_follow_leave_the_reason) {
  struct Case {
    const char* name;
    std::vector<std::shared_ptr<ResidentLog>> logs;
    std::optional<double> start;
    std::string message;
  };
  // A log from a mark is not a boat, whatever legs it holds, so on its own it leaves the fleet
  // empty.
  auto mark = racing_boat("Pin", 5, 5, 5);
  mark->metadata.file_source = "velocitek-rtk-mark";
  auto race3 = racing_boat("A", 5, 5, 5);
  race3->metadata.race_number = 3;
  auto race4 = racing_boat("B", 5, 5, 5);
  race4->metadata.race_number = 4;
  auto late = racing_boat("C", 5, 5, 5);
  // One day later in milliseconds, enough to put this boat on another date.
  late->metadata.race_start_time = kT0 + 86'400'000;
  // The two team names differ only in case, blank and hyphen and the boat numbers are equal, so
  // both logs get the same boat key and neither can be used.
  auto twin = racing_boat("Team Alpha", 5, 5, 5);
  twin->metadata.boat_number = 7;
  auto other_twin = racing_boat("team-alpha", 5, 5, 5);
  other_twin->metadata.boat_number = 7;
  auto second_leg_first = race_log("D", 4, {{"leg", {2, 2, 3, 3}}, {"leg_kind", {1, 1, -1, -1}}});
  auto one_leg = race_log("E", 4, {{"leg", {1, 1, 1, 1}}, {"leg_kind", {1, 1, 1, 1}}});
  // Leg 1 returns after leg 2, so the sequence is not canonical and the boat drops out.
  auto back_again = race_log("F", 6, {{"leg", {1, 1, 2, 2, 1, 1}}, {"leg_kind", {1, 1, -1, -1, 1, 1}}});
  // The selected start of kT0 + 600'001 misses the first log's start by ten minutes and one
  // millisecond, just over the limit.
  const Case cases[] = {
      {"marks only", {mark}, std::nullopt, "No boats are available for Race progress."},
      {"two races", {race3, race4}, std::nullopt, "Progress requires one canonical race identity; multiple races were selected."},
      {"infinite start", {race3}, std::numeric_limits<double>::infinity(), "Progress race start identity must be finite."},
      {"start too far", {race3, late}, kT0 + 600'001, "One or more logs do not match the selected race occurrence/start."},
      {"two days", {race3, late}, std::nullopt, "Progress requires one race occurrence; selected logs span multiple dates."},
      {"one identity twice", {twin, other_twin}, std::nullopt, "No unambiguous boat identities are available for progress."},
      {"leg 1 twice", {back_again}, std::nullopt, "No unambiguous boat identities are available for progress."},
      {"no leg 1", {second_leg_first}, std::nullopt, "M1 is unavailable because the first canonical racing leg is not a complete upwind leg."},
      {"one checkpoint", {one_leg}, std::nullopt, "Race progress needs M1 and at least one later canonical checkpoint."},
  };
  for (const Case& c : cases) {
    std::vector<RaceWindowLogEntry> entries;
    for (const auto& log : c.logs) entries.push_back(race_entry(*log));
    const RaceProgressResult result = build_race_progress(entries, c.start);
    EXPECT_EQ(result.contract_version, 2u) << c.name;
    // A refused race still returns a filled-in contract, with an empty scope and exactly one
    // message.
    EXPECT_EQ(result.report_logs.fleet_count, 0u) << c.name;
    EXPECT_TRUE(result.report_logs.checkpoints.empty()) << c.name;
    EXPECT_EQ(result.report_logs.diagnostics, std::vector<std::string>{c.message}) << c.name;
  }
  // Exactly ten minutes from the selected start still matches.
  std::vector<RaceWindowLogEntry> entries = {race_entry(*race3)};
  EXPECT_EQ(build_race_progress(entries, kT0 + 600'000).report_logs.fleet_count, 1u);
  // An ambiguous identity beside a usable boat is reported once.
  entries = {race_entry(*twin), race_entry(*other_twin), race_entry(*late)};
  // The entries point at the log, so this change made after building them still counts. It brings
  // the boat back to the others' date; left a day late, the selection would hold two dates.
  late->metadata.race_start_time = kT0;
  EXPECT_EQ(build_race_progress(entries, std::nullopt).report_logs.diagnostics,
            std::vector<std::string>{"Excluded ambiguous boat identities: number:7|name:teamalpha"});
}

TEST(RaceProgress, boats_passing_together_share_a_rank_and_leave_the_cohort) {
  // A boat with two passages, "m1" at time a and "fin" at time b.
  const auto boat = [](std::string id, std::optional<double> a, std::optional<double> b) {
    return RaceProgressBoat{id, "name:" + id, id, std::nullopt, {{"m1", a, std::nullopt}, {"fin", b, std::nullopt}}, std::nullopt};
  };
  // Times at the second checkpoint are b 10, c 20, a 30 and d 40. If a and b stayed in, d would
  // fall from 1st to 4th, a change of -3 and not -1.
  const std::vector<RaceProgressBoat> boats = {boat("d", 10, 40), boat("a", 20, 30), boat("b", 20, 10), boat("c", 30, 20)};
  // a and b pass M1 at the same millisecond: only c and d are compared (d 1st then 2nd, c 2nd then 1st).
  EXPECT_EQ(race_progress_places(boats, 0, 1), (std::vector<RaceProgressPlaces>{{"c", 1}, {"d", -1}}));
}

TEST(RaceProgress, labels_keys_sequences_and_tolerances) {
  std::vector<LegSpan> spans;
  for (const char* kind : {"Upwind", "Downwind", "Upwind", "Downwind", "Reach", "Custom", "Upwind"}) spans.push_back({kind});
  // Upwind, downwind and reach legs are counted separately, so the third leg is M2 and not M3. A
  // kind without a name of its own uses its position, 6 for index 5. The last checkpoint takes the
  // finish label though its leg is upwind.
  const std::vector<std::string> labels = {"M1", "Gate 1", "M2", "Gate 2", "Offset 1", "Checkpoint 6", "Measured finish / cut"};
  for (std::size_t i = 0; i < spans.size(); ++i) EXPECT_EQ(race_progress_checkpoint_label(spans, i), labels[i]);

  // The name part is lower-cased with blanks and hyphens removed. If nothing is left, a boat
  // number stands alone; without a number the key is the bare "name:".
  const std::tuple<std::string, std::optional<std::int32_t>, std::string> keys[] = {
      {"Team Alpha", 7, "number:7|name:teamalpha"}, {" -- ", 7, "number:7"}, {"A-b", std::nullopt, "name:ab"},
      {"", std::nullopt, "name:"}};
  for (const auto& [team, number, key] : keys) {
    LogMetadata meta;
    meta.team_name = team;
    meta.boat_number = number;
    EXPECT_EQ(race_progress_boat_key(meta), key);
  }

  // Leg numbers must not fall along the log and the first must be 1 where it starts with 2 and
  // goes back. Values of 0 and below are passed over, so 0, 1, 0, 2, -1, 3 is still canonical.
  const std::pair<std::vector<double>, bool> sequences[] = {
      {{1, 2, 1}, false}, {{0, 1, 0, 2, -1, 3}, true}, {{2, 1}, false}, {{1, 1, 2, 2, 3}, true}};
  for (const auto& [legs, canonical] : sequences) {
    const auto log = race_log("a", legs.size(), {{"leg", legs}});
    EXPECT_EQ(has_canonical_leg_sequence(race_entry(*log)), canonical);
  }

  // The tolerance follows the sampling step but is no fixed number of samples: 2000 ms is 20
  // samples at 100 ms, while 6000 ms is six at one second. A single row has no step and gets the
  // same 6000 ms.
  std::vector<double> ts(50);
  for (std::size_t i = 0; i < ts.size(); ++i) ts[i] = 100.0 * static_cast<double>(i);
  EXPECT_EQ(sampling_tolerance_ms(*race_log("a", 50, {{"ts", ts}})), 2000.0);
  EXPECT_EQ(sampling_tolerance_ms(*race_log("b", 50, {})), 6000.0);  // a second between samples
  EXPECT_EQ(sampling_tolerance_ms(*race_log("c", 1, {})), 6000.0);   // no step at all
}

}  // namespace
}  // namespace bw::core
