// The event set of the maneuver windows: ids, colours, selection, the boat filter, the grid, the
// SailGP mode filter and the session's cache slot.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "brightwake/core/windows/maneuver_visuals/maneuver_visual_events.h"
#include "brightwake/core/session/maneuver_detection/sailgp_mode_filter.h"
#include "brightwake/core/session/resident_session.h"
#include "windows/maneuver_visuals/maneuver_visual_fixture.h"

namespace bw::core {
namespace {

using visual_fixture::events_of;
using visual_fixture::set_maneuver_data;
using visual_fixture::tack_at;

// Keeps the order of the set, so comparing the result checks the sequence of events as well as
// which ones are there.
std::vector<std::string> ids_of(const ManeuverVisualEventSet& set) {
  std::vector<std::string> out;
  for (const ManeuverVisualEvent& e : set.events) out.push_back(e.event_id);
  return out;
}

ManeuverVisualCommonRequest tack_request() {
  ManeuverVisualCommonRequest r;
  // The padding and the capital are deliberate input: the tests built on this request also depend
  // on the type being trimmed and lower-cased before it is matched with the stored "tack" events.
  r.active_type = " Tack ";
  return r;
}

TEST(ManeuverVisualGrid, quarter_seconds_with_both_bounds_and_zero) {
  const std::vector<double> tack = maneuver_relative_time_grid(-15, 25);
  // 40 s at four steps a second give 160 intervals and so 161 points. Zero is at index 60, 15 s
  // after the start.
  ASSERT_EQ(tack.size(), 161u);
  EXPECT_EQ(tack.front(), -15);
  EXPECT_EQ(tack.back(), 25);
  EXPECT_EQ(tack[60], 0);
  // Steps are counted from zero, not from the lower bound: after 0.1 comes 0.25, not 0.35. The
  // bounds are added even when they fall between quarter seconds.
  EXPECT_EQ(maneuver_relative_time_grid(0.1, 0.6), (std::vector<double>{0.1, 0.25, 0.5, 0.6}));
  // Bounds given in the wrong order are swapped, and zero is a grid point whenever the range
  // contains it. A bound that is NaN gives an empty grid, as the next check shows.
  EXPECT_EQ(maneuver_relative_time_grid(0.6, -0.1), (std::vector<double>{-0.1, 0, 0.25, 0.5, 0.6}));
  EXPECT_TRUE(maneuver_relative_time_grid(NAN, 1).empty());
}

TEST(ManeuverVisualEvents, ids_colours_roles_and_boat_filter) {
  ResidentSession session = testing::load_session(
      {testing::session_log("a", 100), testing::session_log("b", 100), testing::session_log("c", 100)});
  // Three kinds of event in one log: a time that needs rounding, one without tack sides, and one
  // without a time. The fractional times end up in the ids as whole milliseconds, 12.5 as 13 and
  // 20.4 as 20.
  set_maneuver_data(session, 0, events_of("tack", {R"({"type":"tack","eventTs":12.5,"fromTack":"s","toTack":" p"})",
                                                   R"({"type":"tack","eventTs":20.4})", R"({"type":"tack"})"}));
  set_maneuver_data(session, 2, events_of("tack", {tack_at(30000, "P", "S")}));
  session.mutable_log_for_handle(session.log_order[0])->metadata.boat_number = 21;
  session.mutable_log_for_handle(session.log_order[0])->metadata.team_name = " Alpha ";
  session.mutable_log_for_handle(session.log_order[0])->metadata.sailing_class = " J70 ";
  // A blank team name together with no boat number leaves these logs without any identity of their
  // own, which leads to the "Unnamed" team and a key built from the log id.
  for (std::size_t i : {1, 2}) {
    LogMetadata& m = session.mutable_log_for_handle(session.log_order[i])->metadata;
    m.boat_number.reset();
    m.team_name = " ";
  }

  ManeuverVisualCommonRequest r = tack_request();
  r.fleet_role_scope.assignments = {{"c", FleetRole::watch}};
  r.fleet_role_scope.watch_order = {"c"};
  const auto collected = collect_maneuver_visual_events(session, r);
  const ManeuverVisualEventSet& set = *collected.set;
  EXPECT_FALSE(collected.cache_hit);
  EXPECT_EQ(set.active_type, "tack");
  EXPECT_EQ(ids_of(set), (std::vector<std::string>{"a|13", "a|20", "c|30000"}));
  EXPECT_EQ(set.source_event_count, 4u);  // the event without a time still counts
  EXPECT_EQ(set.relative_grid_seconds.size(), 161u);
  EXPECT_EQ(set.events[0].color_slot, 0u);  // boat 21
  EXPECT_EQ(set.events[2].color_slot, 2u);  // position 2 counts log b
  EXPECT_EQ(set.events[0].team_name, "Alpha");
  // The sailing class is trimmed and lower-cased for the key, so " J70 " and "j70" would name the
  // same boat class.
  EXPECT_EQ(set.events[0].boat_identity_key, "j70|boat:21");
  EXPECT_EQ(set.events[2].team_name, "Unnamed");
  EXPECT_EQ(set.events[2].boat_identity_key, "log:c");
  // The sides are stored as "s" and " p"; they are trimmed and put in capitals before the
  // direction is formed.
  EXPECT_EQ(set.events[0].direction, "S->P");
  EXPECT_EQ(set.events[2].fleet_role, FleetRole::watch);
  EXPECT_EQ(set.filter_label, "");

  // The filter text is trimmed but its case matters. " __all " therefore lets every boat through,
  // while "__ALL" is taken for a log id that no log has and leaves nothing.
  for (const auto& [filter, expected] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {" __all ", {"a|13", "a|20", "c|30000"}}, {"__ALL", {}}, {"c", {"c|30000"}}}) {
    ManeuverVisualCommonRequest f = tack_request();
    f.boat_filter_log_id = filter;
    EXPECT_EQ(ids_of(*collect_maneuver_visual_events(session, f).set), expected) << filter;
  }
}

TEST(ManeuverVisualEvents, boat_identity_needs_more_than_the_default_boat_number) {
  struct Case {
    std::optional<std::int32_t> boat_number;
    std::string team_name;
    std::string key;
  };
  // A boat number other than 1 is enough by itself. The number 1 counts only next to a team name
  // that is not blank, because it may be a mere default. Without a number the team name serves as
  // the key, and without either the log id does.
  const Case cases[] = {
      {21, "", "j70|boat:21"},
      {21, "Alpha", "j70|boat:21"},
      {1, " Alpha ", "j70|boat:1"},
      {1, "", "log:a"},
      {1, "  ", "log:a"},
      {std::nullopt, " Alpha ", "team:alpha"},
      {std::nullopt, "", "log:a"},
  };
  ResidentSession session = testing::load_session({testing::session_log("a", 10)});
  ResidentLog& log = *session.mutable_log_for_handle(session.log_order[0]);
  log.metadata.sailing_class = " J70 ";
  for (const Case& c : cases) {
    // The key is asked of the log directly and not through the cached event set, so the metadata
    // can change between cases without raising a revision.
    log.metadata.boat_number = c.boat_number;
    log.metadata.team_name = c.team_name;
    EXPECT_EQ(maneuver_boat_identity_key(log), c.key) << c.boat_number.value_or(0) << " '" << c.team_name << "'";
  }
}

TEST(ManeuverVisualEvents, stored_presentations_win_unless_their_window_is_unbounded) {
  // Builds maneuver data with a stored presentation and an empty event list, since the window is
  // what matters here. std::to_string writes plain decimals, so even 1e9 becomes a number JSON
  // accepts.
  const auto stored_window = [](double start, double end) {
    return R"({"eventsByType":{"tack":[]},"typeSpecs":{"tack":{"type":"tack","family":"side_change","label":"Tack",)"
           R"("shortLabel":"T","crossLabel":"","defaultGraphValues":["sog"],"defaultWindowSec":{"start":)" +
           std::to_string(start) + R"(,"end":)" + std::to_string(end) +
           R"(,"focusStart":-1,"focusEnd":1},"listColumnOrder":[],"supportsTypicalTrack":true,"supportsSameSideMirror":false}}})";
  };
  ResidentSession session = testing::load_session({testing::session_log("a", 10)});
  set_maneuver_data(session, 0, stored_window(-5, 5));
  auto set = collect_maneuver_visual_events(session, tack_request()).set;
  // The stored window of -5 s to 5 s gives 10 × 4 + 1 = 41 grid points, against 161 for the
  // built-in one, so the size alone tells which window was used.
  EXPECT_EQ(set->relative_grid_seconds.size(), 41u);
  EXPECT_EQ(set->presentation.short_label, "T");
  set_maneuver_data(session, 0, stored_window(-1e9, 1e9));
  // The request stays the same, so without a new maneuver revision the cache slot would answer
  // with the set of the earlier window.
  bump_revision(session.revisions.maneuver_revision);
  set = collect_maneuver_visual_events(session, tack_request()).set;
  EXPECT_EQ(set->relative_grid_seconds.size(), 161u);  // the built-in tack window
  // Ten minutes is the longest stored window kept; a quarter second more is passed over.
  const std::pair<double, std::size_t> bounds[] = {{300, 2401u}, {300.25, 161u}};
  // From -300 to 300 is 600 s, hence 600 × 4 + 1 = 2401 points. With 300.25 the length passes the
  // limit and the built-in window's 161 points come back; the stored window is not shortened to
  // fit.
  for (const auto& [end, grid] : bounds) {
    set_maneuver_data(session, 0, stored_window(-300, end));
    bump_revision(session.revisions.maneuver_revision);
    set = collect_maneuver_visual_events(session, tack_request()).set;
    EXPECT_EQ(set->relative_grid_seconds.size(), grid) << end;
  }
}

TEST(ManeuverVisualEvents, selection_flags_and_selected_only) {
  ResidentSession session = testing::load_session({testing::session_log("a", 100)});
  set_maneuver_data(session, 0, events_of("tack", {tack_at(10000), tack_at(20000), tack_at(30000)}));
  ManeuverVisualCommonRequest r = tack_request();
  r.selected_event_ids = {"a|20000"};
  r.alternate_color_event_ids = {"a|30000"};
  auto set = collect_maneuver_visual_events(session, r).set;
  // Selecting an event only flags it; by default the others stay in the set.
  ASSERT_EQ(set->events.size(), 3u);
  EXPECT_TRUE(set->events[1].is_selected);
  EXPECT_TRUE(set->events[2].alternate_color);
  // In this draw mode the events that are not selected are left out, including the one marked for
  // the alternate colour.
  r.selected_draw_mode = "selected_only";
  set = collect_maneuver_visual_events(session, r).set;
  EXPECT_EQ(ids_of(*set), std::vector<std::string>{"a|20000"});
}

TEST(ManeuverVisualEvents, the_cache_slot_serves_equal_keys_and_recomputes_on_change) {
  ResidentSession session = testing::load_session({testing::session_log("a", 100)});
  set_maneuver_data(session, 0, events_of("tack", {tack_at(10000)}));
  ManeuverVisualCommonRequest r = tack_request();
  const auto first = collect_maneuver_visual_events(session, r);
  const auto second = collect_maneuver_visual_events(session, r);
  EXPECT_FALSE(first.cache_hit);
  EXPECT_TRUE(second.cache_hit);
  EXPECT_EQ(second.set, first.set);

  // The wind angle belongs to the cache key, so a new angle misses once and then hits, although
  // the maneuvers themselves are unchanged.
  ManeuverVisualCommonRequest wind = r;
  wind.wind_angle_deg = 10;
  EXPECT_FALSE(collect_maneuver_visual_events(session, wind).cache_hit);
  EXPECT_TRUE(collect_maneuver_visual_events(session, wind).cache_hit);
  // New maneuvers raise the revision, so the slot is never served stale.
  set_maneuver_data(session, 0, events_of("tack", {tack_at(10000), tack_at(50000)}));
  // set_maneuver_data swaps the data of the log and touches no revision, so a test that has
  // already collected events must raise it by hand. The request is the one that just hit, which
  // leaves the revision as the cause of the miss.
  bump_revision(session.revisions.maneuver_revision);
  const auto fresh = collect_maneuver_visual_events(session, wind);
  EXPECT_FALSE(fresh.cache_hit);
  EXPECT_EQ(fresh.set->events.size(), 2u);
}

TEST(ManeuverVisualEvents, effective_sailgp_modes_and_labels) {
  ManeuverSailGpFilterConfig f;
  f.mode = "touch_and_go";
  EXPECT_EQ(effective_sailgp_filter_mode(" Tack", f), "touch_and_go");
  // The general mode reaches tacks but not gybes, which need an entry of their own in
  // mode_by_type, as set further down. A roundup without such an entry stays "off" too.
  EXPECT_EQ(effective_sailgp_filter_mode("gybe", f), "off");
  EXPECT_EQ(sailgp_filter_label("tack", f), "Touch-and-go");
  f.mode_by_type["Tack"] = "mode3_only";  // keys match the lower-cased type only
  EXPECT_EQ(effective_sailgp_filter_mode("tack", f), "touch_and_go");
  f.mode_by_type["gybe"] = "mode3_only";
  EXPECT_EQ(effective_sailgp_filter_mode("gybe", f), "mode3_only");
  EXPECT_EQ(sailgp_filter_label("gybe", f), "Foiling");
  EXPECT_EQ(effective_sailgp_filter_mode("roundup", f), "off");
  // The request check trims a mode when it judges it; the mode in effect is the text as given.
  ManeuverSailGpFilterConfig padded;
  padded.mode = " touch_and_go ";
  padded.mode_by_type["gybe"] = "mode3_only ";
  EXPECT_EQ(effective_sailgp_filter_mode("tack", padded), "off");
  EXPECT_EQ(effective_sailgp_filter_mode("gybe", padded), "off");
}

// A SailGP log at 10 Hz whose "sailgpmode" channel follows `modes` (value, seconds) from t = 0.
ResidentSession sailgp_session(const std::vector<std::pair<double, double>>& modes) {
  std::vector<double> channel;
  for (const auto& [mode, seconds] : modes) {
    // At 10 Hz each second adds ten samples. Rounding keeps a product that lands just below a
    // whole number from losing a sample, which matters for spans of 0.1 s that are a single sample
    // long.
    for (int i = 0; i < static_cast<int>(std::lround(seconds * 10)); ++i) channel.push_back(mode);
  }
  const std::uint64_t n = channel.size();
  ResidentSession session = testing::load_session({testing::session_log("g", n, {{"sailgpmode", "value", "f32", channel, {}}})});
  ResidentLog* log = session.mutable_log_for_handle(session.log_order[0]);
  log->metadata.is_sail_gp_csv = true;
  std::vector<double> ts(n);
  // The fixture log has one row a second, so its times are replaced with steps of 100 ms to match
  // the channel. Without this the spans in `modes` would last ten times as long.
  for (std::uint64_t i = 0; i < n; ++i) ts[i] = 100.0 * static_cast<double>(i);
  for (ResidentColumn& c : log->columns) {
    if (c.kind == ColumnKind::core && c.key == "ts") c.values = make_typed_buffer(ts);
  }
  return session;
}

bool tack_kept(const std::vector<std::pair<double, double>>& modes, std::string_view filter_mode) {
  // Every call builds its own session, so no cached set from an earlier case can answer this one.
  ResidentSession session = sailgp_session(modes);
  // The event at 5 s; its maneuver window spans the whole log.
  set_maneuver_data(session, 0, events_of("tack", {R"({"type":"tack","eventTs":5000,"maneuverStartTs":0,"maneuverEndTs":1e9})"}));
  ManeuverVisualCommonRequest r;
  r.active_type = "tack";
  r.sail_gp_filter.mode = std::string(filter_mode);
  return collect_maneuver_visual_events(session, r).set->events.size() == 1;
}

TEST(SailGpModeFilter, touch_and_go_and_foiling_tests) {
  // mode 3, mode 2 for 2 s after the event, then mode 3 for 6 s
  EXPECT_TRUE(tack_kept({{3, 5}, {2, 2}, {3, 6}}, "touch_and_go"));
  // The event is at 5 s, the end of the first span. A mode 1 dip of 0.5 s before mode 2 is
  // forgiven, whereas 1.5 s in the next case is not.
  EXPECT_TRUE(tack_kept({{3, 5}, {1, 0.5}, {2, 2}, {3, 6}}, "touch_and_go"));   // dip within forgiveness
  EXPECT_FALSE(tack_kept({{3, 5}, {1, 1.5}, {2, 2}, {3, 6}}, "touch_and_go"));  // dip too long
  // Here mode 2 runs from 3 s to 7 s and so has already begun when the event comes at 5 s.
  EXPECT_FALSE(tack_kept({{3, 3}, {2, 4}, {3, 6}}, "touch_and_go"));             // mode 2 before the event
  EXPECT_FALSE(tack_kept({{3, 5}, {2, 2}, {3, 3}}, "touch_and_go"));             // short exit
  EXPECT_FALSE(tack_kept({{3, 5}, {2, 5}, {3, 6}}, "touch_and_go"));             // too long in mode 2
  EXPECT_TRUE(tack_kept({{3, 13}}, "mode3_only"));
  // One sample outside mode 3, at 6 s, is enough to reject the maneuver: this test has no
  // forgiveness for short dips.
  EXPECT_FALSE(tack_kept({{3, 6}, {2, 0.1}, {3, 6}}, "mode3_only"));
  EXPECT_FALSE(tack_kept({{3, 6}, {4, 0.1}, {3, 6}}, "mode3_only"));  // a value outside the classes
  // With the filter off the tack is kept even though the log never enters mode 3.
  EXPECT_TRUE(tack_kept({{1, 13}}, "off"));
}

}  // namespace
}  // namespace bw::core
