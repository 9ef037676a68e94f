// The advanced filter settings as read from the page's free object, and the filter key built from
// them: what changes the key and what must not.
#include <gtest/gtest.h>

#include "brightwake/core/selection/selection_filter_key.h"
#include "selection_test_support.h"

namespace bw::core {
namespace {

using testing::json_of;

TEST(SelectionFilterSettings, anything_unknown_takes_its_default) {
  // A root that is not an object gives plain defaults. In the last input both fields are present
  // but unusable: "Upwind" fails because the match is case-sensitive, and "50" because a string is
  // not read as a number.
  for (std::string_view text : {"null", R"("legs")", "[1]", "{}", R"({"legs":"Upwind","roundBeforeM":"50"})"}) {
    EXPECT_EQ(parse_selection_filters(json_of(text)), SelectionFilterSettings{}) << text;
  }
  // One object mixes usable and unusable values, so a bad field must not discard its neighbours.
  // Numbers are rounded and clamped: -7 becomes 0, 12.4 becomes 12, 7.5 becomes 8 and 250 becomes
  // 100.
  const SelectionFilterSettings s = parse_selection_filters(json_of(
      R"({"legs":"upwind","roundBeforeM":-7,"roundAfterM":12.4,"roundTimeSec":7.5,"commonPolar":{"sliderPct":250},)"
      R"("logMoments":[" moment:B ","moment:a","x",3,"moment:a"],"sailGpTransitions":["h2h1","H1F","h1f","tack"],)"
      R"("sailGpInRaceOnly":1})"));
  EXPECT_EQ(s.legs, "upwind");
  EXPECT_EQ(s.round_before_m, 0);
  EXPECT_EQ(s.round_after_m, 12);
  EXPECT_EQ(s.round_time_sec, 8);
  EXPECT_EQ(s.common_polar_slider_pct, 100);
  // A slider value alone does not switch the common polar on; the absent fields beside it still
  // take their defaults.
  EXPECT_FALSE(s.common_polar_enabled);
  EXPECT_EQ(s.common_polar_mode, "cluster_radius");
  // Both lists come out lower-cased, sorted and without duplicates, so input order cannot matter
  // later. " moment:B " is trimmed to "moment:b", while "x", the number 3 and the transition
  // "tack" are dropped.
  EXPECT_EQ(s.log_moments, (std::vector<std::string>{"moment:a", "moment:b"}));
  EXPECT_EQ(s.sail_gp_transitions, (std::vector<std::string>{"h1f", "h2h1"}));
  // The number 1 does not count as true here.
  EXPECT_FALSE(s.sail_gp_in_race_only);
}

TEST(SelectionFilterSettings, value_filters_keep_what_they_can_compare) {
  // A reversed "between" is swapped, so 12 and 4 become 4 and 12. A lone "min" under "below" moves
  // to the upper bound, and an unknown or absent mode becomes "above". An entry without the bounds
  // its mode needs, or with a blank key, gives no filter.
  const struct {
    std::string_view element;
    std::optional<SelectionValueFilter> expected;
  } cases[] = {
      {R"({"key":"Boat Speed","mode":"between","min":12,"max":4})", SelectionValueFilter{"boat_speed", "between", 4, 12}},
      {R"({"key":"sog","mode":"below","min":3})", SelectionValueFilter{"sog", "below", std::nullopt, 3}},
      {R"({"key":"sog","mode":"sideways","min":3})", SelectionValueFilter{"sog", "above", 3, std::nullopt}},
      {R"({"key":"sog","min":3})", SelectionValueFilter{"sog", "above", 3, std::nullopt}},
      {R"({"key":"sog","mode":"above"})", std::nullopt},
      {R"({"key":"sog","mode":"between","min":1})", std::nullopt},
      {R"({"key":"  ","min":1})", std::nullopt},
      {"5", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_value_filter(json_of(c.element)), c.expected) << c.element;
}

class SelectionFilterKey : public ::testing::Test {
 protected:
  // Declared before the request because members initialise in declaration order and the request is
  // built from the session.
  ResidentSession session = testing::load_session({testing::session_log("a", 3)});
  SelectionRequest request = testing::neutral_selection_request(session);

  // Parses the settings again on every call, so a test can change the request and call this once
  // more to see the effect.
  std::string key(bool common_polar = true) const {
    const SelectionFilterSettings settings = parse_selection_filters(request.filters.advanced);
    return selection_filter_key(request, settings, common_polar, selection_log_inputs_digest(request, settings));
  }
};

TEST_F(SelectionFilterKey, without_an_active_filter_the_wind_does_not_matter) {
  request.wind_angle_deg = 10;
  const std::string neutral = key();
  EXPECT_NE(neutral.find("|w:na|ps:na|f:off|"), std::string::npos) << neutral;
  request.wind_angle_deg = 200;
  EXPECT_EQ(key(), neutral);
  request.filters.race_legs_only = true;
  request.wind_angle_deg = -90;
  // The angle is wrapped into one turn and written with two decimals, so -90 appears as 270.00 and
  // 720 as 0.00.
  EXPECT_NE(key().find("|w:270.00|ps:atw|f:off|r:all|l:all|rl:1|"), std::string::npos) << key();
  request.wind_angle_deg = 720;
  EXPECT_NE(key().find("|w:0.00|"), std::string::npos) << key();
}

TEST_F(SelectionFilterKey, writes_value_filters_gaps_and_the_exact_event) {
  request.filters.advanced = json_of(R"({"valueFilters":[{"key":"sog","min":5}]})");
  request.filters.maneuver.tack.min_gap_sec = 0.5;
  request.options.exact_rounding_event = SelectionRoundingEventRef{"3", 2.4, 3, "leeward"};
  const std::string k = key();
  // The tack gap of 0.5 is written as 1.
  EXPECT_NE(k.find("|tg:1|gg:5|tp:0|"), std::string::npos) << k;
  // The missing upper bound leaves an empty field after the last colon.
  EXPECT_NE(k.find("|vf:sog:above:5:|"), std::string::npos) << k;
  // The event closes the key, with its 2.4 written as 2.
  EXPECT_TRUE(k.ends_with("|cp:off|exact:3:2>3:leeward")) << k;
}

TEST_F(SelectionFilterKey, common_polar_shows_only_in_the_full_key) {
  request.filters.advanced = json_of(R"({"commonPolar":{"enabled":true,"mode":"top_percentage","sliderPct":12.345}})");
  // The slider keeps two decimals, so 12.345 is written as 12.35.
  EXPECT_NE(key(true).find("|cp:top_percentage:global:12.35"), std::string::npos) << key(true);
  EXPECT_NE(key(false).find("|cp:off"), std::string::npos);
  // Common polar alone makes the full key depend on the wind; the base key does not.
  EXPECT_NE(key(true).find("|w:0.00|"), std::string::npos);
  EXPECT_NE(key(false).find("|w:na|"), std::string::npos);
}

TEST_F(SelectionFilterKey, per_log_inputs_change_the_key) {
  // A maneuver filter must be on here, otherwise the added window below would leave the digest
  // unchanged.
  request.filters.advanced = json_of(R"({"maneuvers":"only"})");
  const SelectionFilterSettings settings = parse_selection_filters(request.filters.advanced);
  const std::string before = key();
  for (auto change : std::initializer_list<void (*)(SelectionRequest&)>{
           [](SelectionRequest& r) { r.logs[0].active_leg_key = "trk_leg_num"; },
           [](SelectionRequest& r) { r.logs[0].active_leg_kind_key = "sailgp_leg_kind"; },
           [](SelectionRequest& r) { r.logs[0].boat_key = "other"; },
           [](SelectionRequest& r) {
             r.logs[0].maneuver_windows.push_back(json_of(R"({"type":"tack","maneuverStartTs":1,"maneuverEndTs":2})"));
           },
           [](SelectionRequest& r) { r.logs.clear(); },
       }) {
    // Each change starts from a fresh copy, so its effect is compared with the same starting key
    // and not with earlier changes.
    SelectionRequest changed = request;
    change(changed);
    // Built by hand because key() reads the fixture's request, not this copy; the flag is true to
    // match the default used for the starting key.
    EXPECT_NE(selection_filter_key(changed, settings, true, selection_log_inputs_digest(changed, settings)), before);
  }
  // Without a step that reads them, the maneuver windows do not change the rows or the key.
  request.filters.advanced = json_of("{}");
  SelectionRequest windows = request;
  windows.logs[0].maneuver_windows.push_back(json_of(R"({"type":"tack","maneuverStartTs":1,"maneuverEndTs":2})"));
  EXPECT_EQ(selection_log_inputs_digest(windows, SelectionFilterSettings{}),
            selection_log_inputs_digest(request, SelectionFilterSettings{}));
}

}  // namespace
}  // namespace bw::core
