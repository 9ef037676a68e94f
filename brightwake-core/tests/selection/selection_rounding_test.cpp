// Mark roundings of a selection: candidates from leg changes, windows around them and the fleet's
// cut positions in overall mode.
#include <gtest/gtest.h>

#include <cmath>

#include "../session/mutation_fixtures.h"
#include "brightwake/core/numeric/angles.h"
#include "brightwake/core/selection/selection_rounding.h"
#include "selection_test_support.h"

namespace bw::core {
namespace {

using testing::json_of;
using testing::session_log;
using testing::value_column;

struct Fleet {
  ResidentSession session;
  SelectionRequest request;
  explicit Fleet(std::vector<std::string> logs)
      : session(testing::load_session(logs)), request(testing::neutral_selection_request(session)) {}
  std::vector<ResolvedSelectionLog> logs() const { return resolve_selection_logs(session, request.logs); }
  SelectionFilterSettings settings(std::string_view advanced) const { return parse_selection_filters(json_of(advanced)); }
};

TEST(SelectionRounding, candidates_follow_leg_kinds_across_offset_legs) {
  const struct {
    std::vector<double> legs, kinds;
    std::vector<std::string> keys;
  } cases[] = {
      {{1, 1, 2, 2, 3, 3}, {1, 1, 3, 3, -1, -1}, {"all|1>3|windward"}},  // no race number anywhere
      {{1, 1, 2, 2, 3, 3}, {1, 1, 3, 3, 1, 1}, {}},  // up, offset, up: no rounding
      {{1, 1, 2, 2, 2, 2}, {1, 1, 3, 3, 3, 3}, {}},  // the offset leg never ends
      {{2.4, 2.4, 2.5, 2.5}, {-1, -1, 1, 1}, {"all|2>3|leeward"}},
      {{3.0, 3.2, 3.4}, {-1, 1, 1}, {}},  // the same leg once rounded
  };
  for (const auto& c : cases) {
    Fleet fleet({session_log("a", c.legs.size(), {value_column("leg", c.legs), value_column("leg_kind", c.kinds)})});
    std::vector<std::string> keys;
    const auto found = find_rounding_candidates(fleet.request, fleet.settings("{}"), fleet.logs());
    for (const SelectionRoundingCandidate& k : found) keys.push_back(k.transition_key);
    EXPECT_EQ(keys, c.keys) << c.legs.size();
    if (c.keys.size() == 1 && c.legs.size() == 6) {
      EXPECT_EQ(found[0].offset_legs, std::vector<double>{2});
      EXPECT_EQ(found[0].change_row, 2u);
      EXPECT_EQ(found[0].rounding_row, 4u);
    }
  }
}

TEST(SelectionRounding, an_exact_event_keeps_one_transition_or_none) {
  Fleet fleet({session_log("a", 6, {value_column("leg", {1, 1, 2, 2, 3, 3}), value_column("leg_kind", {1, 1, 3, 3, -1, -1}),
                                    value_column("race", {7, 7, 7, 7, 7, 7})}),
               session_log("b", 4, {value_column("leg", {1, 1, 2, 2}), value_column("leg_kind", {1, 1, -1, -1}),
                                    value_column("race", {8, 8, 8, 8})})});
  const auto keys_for = [&](SelectionRoundingEventRef event) {
    fleet.request.options.exact_rounding_event = event;
    std::vector<std::string> keys;
    for (const auto& k : find_rounding_candidates(fleet.request, fleet.settings(R"({"roundings":"only"})"), fleet.logs())) {
      keys.push_back(k.transition_key);
    }
    return keys;
  };
  EXPECT_EQ(keys_for({"7.0", 2, 2, " Windward "}), std::vector<std::string>{"7|1>3|windward"});  // via the offset leg
  EXPECT_EQ(keys_for({"8", 1, 2, "windward"}), std::vector<std::string>{"8|1>2|windward"});
  EXPECT_TRUE(keys_for({"all", 1, 2, "windward"}).size() == 1);
  EXPECT_TRUE(keys_for({"all", 1, 3, "leeward"}).empty());
}

TEST(SelectionRounding, individual_windows_reach_the_distance_limits_along_the_wind) {
  // updistabs climbs 10 m a row to a windward mark at row 5 and falls after it; 20 m either side.
  Fleet fleet({session_log("a", 10, {value_column("leg", {1, 1, 1, 1, 1, 2, 2, 2, 2, 2}),
                                     value_column("leg_kind", {1, 1, 1, 1, 1, -1, -1, -1, -1, -1}),
                                     value_column("updistabs", {0, 10, 20, NAN, 40, 50, 45, 35, 25, 15})})});
  const RoundingWindows w =
      select_rounding_windows(fleet.request, fleet.settings(R"({"roundBeforeM":20,"roundAfterM":20})"), fleet.logs());
  EXPECT_EQ(w.windows.begin()->second, (RowRanges{{3, 8}}));  // 30 <= value <= 70 around 50; row 3 has none
  const RoundingWindows time =
      select_rounding_windows(fleet.request, fleet.settings(R"({"roundingMode":"time","roundTimeSec":2})"), fleet.logs());
  EXPECT_EQ(time.windows.begin()->second, (RowRanges{{3, 8}}));
  // "remove" also cuts a log that begins on an upwind leg, up to roundAfterM from its first row.
  const RoundingWindows remove = select_rounding_windows(
      fleet.request, fleet.settings(R"({"roundings":"remove","roundBeforeM":20,"roundAfterM":20})"), fleet.logs());
  EXPECT_EQ(remove.windows.begin()->second, (RowRanges{{0, 8}}));  // [0, 4) joins [3, 8)
}

TEST(SelectionRounding, individual_windows_keep_before_below_and_after_above_the_mark_value) {
  // The mark's leg change is at row 5 (value 50). roundBeforeM bounds the values below it and
  // roundAfterM those above it, for either kind of mark.
  const std::vector<double> windward = {0, 10, 20, NAN, 40, 50, 45, 35, 25, 15};  // falls after the mark
  const std::vector<double> leeward = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90};    // climbs through it
  const struct {
    const std::vector<double>* up;
    double before, after;
    RowRange window;
  } cases[] = {
      {&windward, 5, 20, {5, 7}},   // 45 <= value <= 70
      {&windward, 12, 0, {3, 7}},   // 38 <= value <= 50
      {&windward, 20, 0, {3, 8}},   // 30 <= value <= 50
      {&leeward, 20, 30, {3, 9}},   // 30 <= value <= 80
      {&leeward, 30, 20, {2, 8}},   // 20 <= value <= 70
  };
  for (const auto& c : cases) {
    const bool upwind_first = c.up == &windward;
    const double first = upwind_first ? 1 : -1;
    Fleet fleet({session_log("a", 10, {value_column("leg", {1, 1, 1, 1, 1, 2, 2, 2, 2, 2}),
                                       value_column("leg_kind", {first, first, first, first, first, -first, -first,
                                                                 -first, -first, -first}),
                                       value_column("updistabs", *c.up)})});
    const std::string advanced = "{\"roundBeforeM\":" + std::to_string(c.before) +
                                 ",\"roundAfterM\":" + std::to_string(c.after) + "}";
    const RoundingWindows w = select_rounding_windows(fleet.request, fleet.settings(advanced), fleet.logs());
    EXPECT_EQ(w.windows.begin()->second, (RowRanges{c.window})) << upwind_first << " " << c.before << " " << c.after;
  }
}

TEST(SelectionRounding, overall_mode_cuts_every_log_at_the_fleet_median_rounding) {
  // Three boats round a windward mark at row 5, the wind from 45 degrees; the third boat's position
  // along the wind does not fit a float and takes no part in the median.
  const auto boat = [](std::string id) {
    return session_log(id, 10, {value_column("leg", {1, 1, 1, 1, 1, 2, 2, 2, 2, 2}),
                                value_column("leg_kind", {1, 1, 1, 1, 1, -1, -1, -1, -1, -1})});
  };
  Fleet fleet({boat("a"), boat("b"), boat("c")});
  const std::vector<double> up = {0, 20, 40, 60, 80, 100, 80, 60, 40, 20};
  std::vector<double> up_b = up, huge(10, 3e38);
  for (double& v : up_b) v += 10;
  testing::set_core_values(fleet.session, fleet.session.log_order[0], "y", up);
  testing::set_core_values(fleet.session, fleet.session.log_order[1], "y", up_b);
  testing::set_core_values(fleet.session, fleet.session.log_order[0], "x", std::vector<double>(10, 0));
  testing::set_core_values(fleet.session, fleet.session.log_order[1], "x", std::vector<double>(10, 0));
  testing::set_core_values(fleet.session, fleet.session.log_order[2], "y", huge);
  testing::set_core_values(fleet.session, fleet.session.log_order[2], "x", huge);
  for (std::uint64_t h : fleet.session.log_order) fleet.session.mutable_log_for_handle(h)->metadata.race_number.reset();
  fleet.request.wind_angle_deg = 45;
  const auto settings = fleet.settings(R"({"roundings":"only","roundingMode":"overall","roundBeforeM":30,"roundAfterM":30})");
  const RoundingWindows w = select_rounding_windows(fleet.request, settings, fleet.logs());
  ASSERT_EQ(w.cut_positions.size(), 1u);
  const RoundingCutPosition& cut = w.cut_positions[0];
  EXPECT_EQ(cut.transition_key, "all|1>2|windward");
  const double yc = static_cast<float>(100 * std::cos(45 * kDegToRad));  // boat a, the lower middle
  EXPECT_EQ(cut.y, yc);
  EXPECT_EQ(cut.entry_y, yc - 30);
  EXPECT_EQ(cut.min_up, yc - 30);
  EXPECT_EQ(cut.max_up, yc + 30);
  EXPECT_EQ(cut.axis_key, "projected");
  // Boat a: the first samples beyond 30 m from the mark on either side (rows 2 and 8, 42 m) are
  // taken in, since their neighbours lie inside the limit.
  EXPECT_EQ(w.windows.at(fleet.session.log_order[0]), (RowRanges{{2, 9}}));
}

// Where one rounding happened along the wind: the first gate event of the log whose sides, race and
// legs match gives it, from its marks (a mark out of range does not count) or the apex; without one
// the boat's own position at the change row does.
TEST(SelectionRounding, rounding_position_prefers_the_matching_gate_event) {
  const std::string a = R"({"logId":"a","raceKey":"all","prevLegNo":1,"nextLegNo":2})";
  const auto event = [](std::string prev, std::string next, std::string marks, std::string assignments) {
    return R"({"prevLegKind":")" + prev + R"(","nextLegKind":")" + next + R"(")" + marks + R"(,"assignments":[)" +
           assignments + "]}";
  };
  const struct {
    std::string name;
    std::string document;  // empty for none
    double y;
  } cases[] = {
      {"no document: the boat at the change row", "", 100},
      {"a windward gate takes the nearer mark, case ignored",
       R"({"events":[)" + event("Upwind", "DOWNWIND", R"(,"portMark":{"x":0,"y":60},"starboardMark":{"x":0,"y":40})", a) +
           "]}",
       40},
      {"a starboard mark out of range leaves the port mark",
       R"({"events":[)" +
           event("upwind", "downwind", R"(,"portMark":{"x":0,"y":42},"starboardMark":{"x":1e8,"y":40})", a) + "]}",
       42},
      {"upwind to reaching is no gate",
       R"({"events":[)" + event("upwind", "reaching", R"(,"portMark":{"x":0,"y":60})", a) + "]}", 100},
      {"only the first assignment of the log is tried",
       R"({"events":[)" +
           event("upwind", "downwind", R"(,"portMark":{"x":0,"y":11})",
                 R"({"logId":"a","raceKey":"all","prevLegNo":7,"nextLegNo":2},)" + a) +
           "," + event("upwind", "downwind", R"(,"portMark":{"x":0,"y":22})", a) + "]}",
       22},
      {"legs given as floats are rounded; the apex stands in for missing marks",
       R"({"events":[)" +
           event("upwind", "downwind", "",
                 R"({"logId":"a","raceKey":"all","prevLegNo":1.4,"nextLegNo":2.0,"apex":{"x":0,"y":33}})") +
           "]}",
       33},
      {"another race falls back to the boat",
       R"({"events":[)" +
           event("upwind", "downwind", R"(,"portMark":{"x":0,"y":60})",
                 R"({"logId":"a","raceKey":"ALL","prevLegNo":1,"nextLegNo":2})") +
           "]}",
       100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fleet fleet({session_log("a", 10, {value_column("leg", {1, 1, 1, 1, 1, 2, 2, 2, 2, 2}),
                                       value_column("leg_kind", {1, 1, 1, 1, 1, -1, -1, -1, -1, -1})})});
    const std::uint64_t handle = fleet.session.log_order[0];
    testing::set_core_values(fleet.session, handle, "y", {0, 20, 40, 60, 80, 100, 80, 60, 40, 20});
    testing::set_core_values(fleet.session, handle, "x", std::vector<double>(10, 0));
    ResidentLog& log = *fleet.session.mutable_log_for_handle(handle);
    log.metadata.race_number.reset();
    if (!c.document.empty()) log.annotations.push_back({"gateDetection", json_of(c.document)});
    const auto logs = fleet.logs();
    const auto found = find_rounding_candidates(fleet.request, fleet.settings("{}"), logs);
    ASSERT_EQ(found.size(), 1u);
    ASSERT_EQ(found[0].race_id, "all");
    const std::optional<RoundingPosition> at = resolve_rounding_position(fleet.request, logs, found[0]);
    ASSERT_TRUE(at);
    EXPECT_EQ(at->y, c.y);
    EXPECT_EQ(at->log_id, "a");
  }
}

// The time window at a log's start: the first run of rows whose times lie within the window, both
// ends inclusive; a row without a time ends the run.
TEST(SelectionRounding, first_rows_in_a_time_window) {
  Fleet fleet({session_log("a", 10)});
  const std::uint64_t handle = fleet.session.log_order[0];
  testing::set_core_values(fleet.session, handle, "ts", {0, 1000, 2000, std::nan(""), 4000, 5000, 6000, 7000, 8000, 9000});
  const ResidentLog& log = *fleet.session.log_for_handle(handle);
  const struct {
    double t, s;
    std::optional<RowRange> rows;
  } cases[] = {
      {1000, 1, RowRange{1, 3}},
      {1500, 1, RowRange{2, 3}},
      {0, 10, RowRange{0, 3}},
      {4000, 2.5, RowRange{4, 7}},
      {8500, 100, RowRange{9, 10}},
      {-5000, 1, std::nullopt},
      {2500, 1, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(first_rows_in_window(log, c.t, c.s) == c.rows) << c.t << " " << c.s;
  }
}

}  // namespace
}  // namespace bw::core
