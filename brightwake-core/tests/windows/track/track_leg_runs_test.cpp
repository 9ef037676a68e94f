// Leg runs and mark roundings of one log: runs split by gaps, kinds and races, directions that
// disagree, gate events with their apex rows and labels, transitions between upwind and downwind
// runs, and the known pairs that suppress them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "brightwake/core/windows/track/overlays/track_leg_runs.h"
#include "selection/selection_test_support.h"

namespace bw::core {
namespace {

using testing::value_column;

// Rows of 1 s from ts 0 at x = y = row; every column given has one value per row.
ResidentSession log_session(std::vector<testing::FixtureColumn> columns, std::size_t rows) {
  // The session holds this single log, so log_order[0] is its handle in the tests below.
  return testing::load_session({testing::session_log("a", rows, std::move(columns))});
}

// Rows print as [start, end): 0-2 means rows 0 and 1. An unset sign prints as none, which keeps a
// reach without a clear direction apart from a negative one.
std::string describe(const TrackLegRun& run) {
  const std::string sign = !run.direction_sign ? "none" : (*run.direction_sign > 0 ? "+" : "-");
  return run.kind + " " + run.leg_label.value_or("?") + " " + std::to_string(run.start_row) + "-" +
         std::to_string(run.end_row) + " " + sign;
}

// Numbers are rounded before they are compared or printed: races 3.0 and 2.5 both become 3 and
// share a run, leg 2.5 prints as 3 and -0.3 as -0. Kind -0.6 likewise joins the downwind run of
// -1, while 4 and -2 match no kind and close the run.
TEST(TrackLegRuns, runs_split_at_unusable_rows_kinds_and_races) {
  const double n = NAN;
  const struct {
    const char* name;
    // An empty upwind or race list leaves that column out of the log. For reaches the upwind
    // column gives the sign; values that disagree within a run, or one as small as 1e-12, give
    // none.
    std::vector<double> legs, kinds, upwind, race;
    std::vector<std::string> runs;
  } cases[] = {
      {"gap", {1, 1, n, 1, 1}, {1, 1, 1, 1, 1}, {}, {}, {"upwind all|1 0-2 +", "upwind all|1 3-5 +"}},
      {"reach signs", {2, 2, 2, 4}, {2, 2, 2, 2}, {1, -1, 1, 1e-12}, {}, {"reach all|2 0-3 none", "reach all|4 3-4 none"}},
      {"reach with one sign", {2, 2}, {2, 2}, {-1, -3}, {}, {"reach all|2 0-2 -"}},
      {"unknown kinds close the run", {1, 1, 1, 1}, {1, 4, 1, -2}, {}, {}, {"upwind all|1 0-1 +", "upwind all|1 2-3 +"}},
      {"kinds", {1, 1, 1, 1}, {0, 3, -1, -0.6}, {}, {}, {"prestart all|1 0-1 none", "offset all|1 1-2 none", "downwind all|1 2-4 -"}},
      {"races", {1, 1, 2.5, -0.3}, {1, 1, 1, 1}, {}, {3.0, 2.5, 2.5, -0.3}, {"upwind 3|1 0-2 +", "upwind 3|3 2-3 +", "upwind -0|-0 3-4 +"}},
  };
  for (const auto& c : cases) {
    std::vector<testing::FixtureColumn> columns = {value_column("leg", c.legs), value_column("leg_kind", c.kinds)};
    if (!c.upwind.empty()) columns.push_back(value_column("upwindleg", c.upwind, "f64"));
    if (!c.race.empty()) columns.push_back(value_column("race", c.race));
    const ResidentSession session = log_session(std::move(columns), c.legs.size());
    const TrackLegContext context =
        collect_track_leg_runs(*session.log_for_handle(session.log_order[0]), "", "", std::nullopt, 0, false);
    std::vector<std::string> runs;
    for (const TrackLegRun& run : context.runs) runs.push_back(describe(run));
    EXPECT_EQ(runs, c.runs) << c.name;
    EXPECT_TRUE(context.roundings.empty()) << c.name;
  }
}

// The fallback applies when the column is absent, the value is NaN or the row is past the end (row
// 9 of 3). A number in the column wins: 2.5 with fallback 7 gives 3.
TEST(TrackLegRuns, race_labels_take_the_column_then_the_fallback_then_all) {
  const ResidentSession session = log_session({value_column("race", {2.5, NAN, 3.0})}, 3);
  const ResidentColumn* race = find_column(*session.log_for_handle(session.log_order[0]), ColumnKind::value, "race");
  // A null column is a legal input that yields the fallback, so a failed lookup has to stop the
  // test here.
  ASSERT_NE(race, nullptr);
  const struct {
    const ResidentColumn* column;
    std::uint64_t row;
    std::optional<std::int32_t> fallback;
    const char* label;
  } cases[] = {{race, 0, 7, "3"},     {race, 1, 7, "7"},           {race, 2, std::nullopt, "3"},
               {race, 1, -4, "-4"},   {race, 1, std::nullopt, "all"}, {nullptr, 0, std::nullopt, "all"},
               {race, 9, 12, "12"}};
  for (const auto& c : cases) {
    EXPECT_EQ(race_label_at(c.column, c.row, c.fallback), c.label) << c.row << " " << c.fallback.value_or(-99);
  }
}

TEST(TrackLegRuns, runs_take_the_race_start_and_the_chosen_leg_columns) {
  ResidentSession session = log_session({value_column("leg", {1, 1}), value_column("my_leg", {7, 7}),
                                         value_column("leg_kind", {1, 1})},
                                        2);
  // This start applies when the caller passes none; the 42.0 passed further down wins over it.
  session.mutable_log_for_handle(session.log_order[0])->metadata.race_start_time = 500.0;
  const ResidentLog& log = *session.log_for_handle(session.log_order[0]);
  // my_leg is read in place of leg, hence the label all|7 and not all|1. A blank kind column name
  // still finds leg_kind.
  const TrackLegContext own = collect_track_leg_runs(log, "my_leg", " ", std::nullopt, 0, false);
  ASSERT_EQ(own.runs.size(), 1u);
  EXPECT_EQ(own.runs[0], (TrackLegRun{1.0, 0.0, 1000.0, 500.0, "upwind", "all", "all|7", 0, 2}));
  EXPECT_EQ(collect_track_leg_runs(log, "", "", 42.0, 0, false).runs[0].race_start_time, 42.0);
  EXPECT_TRUE(collect_track_leg_runs(log, "", "missing_kind_only", 42.0, 0, false).runs.size() == 1);
}

std::vector<std::string> describe(const std::vector<TrackRoundingSide>& roundings) {
  std::vector<std::string> out;
  for (const TrackRoundingSide& r : roundings) {
    char value[32];
    // A missing mark value prints as nan, and %g writes 10.0 as 10.
    std::snprintf(value, sizeof value, "%g", r.mark_value.value_or(NAN));
    out.push_back(r.event_id + " " + r.mark_role + " " + value + " " + r.leg_label.value_or("?") + " row " +
                  (r.apex_row ? std::to_string(*r.apex_row) : "?") + (r.is_before ? " before" : " after") + " fav " +
                  std::to_string(r.favored_side));
  }
  return out;
}

TEST(TrackLegRuns, roundings_come_from_gate_events_then_uncovered_turns) {
  // The assignment is found by log id, not by position. Its apexIdx lies far past the 10 rows and
  // is held to the last one, row 9. Upwind to downwind gives the role windward despite the capital
  // letter, and PORT gives favoured side 1.
  const std::string gate =
      R"({"eventId":"g1","assignments":[{"logId":"b"},{"logId":"a","apexIdx":1000000000}],"prevLegKind":"Upwind",)"
      R"("nextLegKind":"downwind","portMark":{"x":0,"y":10},"starboardMark":{"x":0,"y":20},"favoredSide":"PORT"})";
  // Without an eventId the id is built from the log and the position in events: a:gate:2, because
  // the 5 before it is skipped but still counted.
  const std::string cluster = R"({"clusterTs":4500,"portMark":{"x":0,"y":5}})";
  // A blank id counts as missing and a negative apexIdx is ignored, so the row comes from apexTs
  // (7200 gives row 7) and the value from the apex's y, 6.
  const std::string fallback = R"({"eventId":" ","assignments":[{"logId":"a","apexIdx":-4,"apexTs":7200,"apex":{"x":3,"y":6}}]})";
  const struct {
    const char* name;
    std::string events;
    std::vector<std::string> roundings;
  } cases[] = {
      {"gate covers the turn", "[" + gate + ",5," + cluster + "]",
       {"a:gate:2 single-mark 5 ? row 4 before fav 2", "a:gate:2 single-mark 5 all|1 row 4 after fav 2",
        "g1 windward 10 all|1 row 9 before fav 1", "g1 windward 10 all|2 row 9 after fav 1"}},
      {"apex from the assignment's time and point", "[" + fallback + "]",
       {"a:gate:0 transition 6 all|1 row 7 before fav 2", "a:gate:0 transition 6 all|2 row 7 after fav 2"}},
      {"no annotation events", "{}",
       {"transition:all|1>all|2|windward transition 5 all|1 row 5 before fav 2",
        "transition:all|1>all|2|windward transition 5 all|2 row 5 after fav 2"}},
  };
  for (const auto& c : cases) {
    // The kind flips from 1 to -1 at row 5. A gate event joining all|1 to all|2 suppresses that
    // turn; without events it is reported as a transition at row 5, whose value 5 is the y of that
    // row.
    ResidentSession session = log_session(
        {value_column("leg", {1, 1, 1, 1, 1, 2, 2, 2, 2, 2}), value_column("leg_kind", {1, 1, 1, 1, 1, -1, -1, -1, -1, -1})},
        10);
    ResidentLog& log = *session.mutable_log_for_handle(session.log_order[0]);
    log.annotations.push_back({"gateDetection", testing::json_of(R"({"events":)" + c.events + "}")});
    EXPECT_EQ(describe(collect_track_leg_runs(log, "", "", std::nullopt, 0, true).roundings), c.roundings) << c.name;
    EXPECT_TRUE(collect_track_leg_runs(log, "", "", std::nullopt, 0, false).roundings.empty()) << c.name;
  }
}

// An offset run between upwind and downwind is looked through: the entry joins all|1 to all|3 at
// row 4, where the second directed run starts. A reach in between breaks the link, and an
// unchanged direction is no turn.
TEST(TrackLegRuns, turns_pass_over_offset_legs_but_not_reaches) {
  const struct {
    std::vector<double> kinds;
    std::vector<std::string> roundings;
  } cases[] = {
      {{1, 1, 3, 3, -1, -1},
       {"transition:all|1>all|3|windward transition 4 all|1 row 4 before fav 2",
        "transition:all|1>all|3|windward transition 4 all|3 row 4 after fav 2"}},
      {{-1, -1, 3, 3, 1, 1},
       {"transition:all|1>all|3|leeward transition 4 all|1 row 4 before fav 2",
        "transition:all|1>all|3|leeward transition 4 all|3 row 4 after fav 2"}},
      {{1, 1, 2, 2, -1, -1}, {}},
      {{1, 1, 1, 1, 1, 1}, {}},
  };
  for (const auto& c : cases) {
    const ResidentSession session = log_session({value_column("leg", {1, 1, 2, 2, 3, 3}), value_column("leg_kind", c.kinds)}, 6);
    const ResidentLog& log = *session.log_for_handle(session.log_order[0]);
    EXPECT_EQ(describe(collect_track_leg_runs(log, "", "", std::nullopt, 0, true).roundings), c.roundings);
  }
}

TEST(TrackRoundingSides, pairs_take_the_first_after_entry_of_the_same_event_and_race) {
  const std::vector<TrackRoundingSide> entries = {
      {1.0, 1.0, "e", "windward", "1", "1|1", 3, true, 2},   {1.0, 1.0, "e", "windward", "2", "2|2", 3, false, 2},
      {1.0, 1.0, "e", "windward", "1", "1|2", 3, false, 2},  {1.0, 1.0, "e", "windward", "1", "1|9", 3, false, 2},
      {1.0, 1.0, "f", "windward", std::nullopt, std::nullopt, 3, true, 2},
      {1.0, 1.0, "f", "windward", std::nullopt, "x|2", 3, false, 2}};
  // The after entry of race 2 is skipped and 1|2 is taken before 1|9 is reached, so list order
  // decides between equal candidates.
  EXPECT_EQ(pair_rounding_leg_labels(entries, entries[0]), (TrackLegLabelPair{"1|1", "1|2"}));
  // Two unset races count as the same race, and a before entry without a label still pairs,
  // leaving the first half unset.
  EXPECT_EQ(pair_rounding_leg_labels(entries, entries[4]), (TrackLegLabelPair{std::nullopt, "x|2"}));
  TrackRoundingSide lone = entries[0];
  // No after entry has event g, so there is no pair at all, unlike the pair above with one unset
  // label.
  lone.event_id = "g";
  EXPECT_FALSE(pair_rounding_leg_labels(entries, lone).has_value());
}

}  // namespace
}  // namespace bw::core
