/*
 * Checks the path from a moment's settings to the events found in a log. Small builders make
 * settings and a one-log session; the settings are first resolved into a definition, which
 * normalises, limits or refuses them, and the definition is then run over a column and a separate
 * list of row times in milliseconds. The threshold and travel detectors are tested alone first,
 * then through the run that resolves a whole list, merges the events and builds the state.
 * Expected times are interpolated between rows, so they can be worked out by hand from the few
 * values in each log.
 */
#include "brightwake/core/session/maneuver_special_moments/special_moments.h"

#include <gtest/gtest.h>

#include <cmath>

#include "../session_fixtures.h"
#include "brightwake/json/writer.h"
#include "core_test_support.h"

namespace bw::core {
namespace {

using test::number_at;

SpecialMomentDefinitionConfig setting(std::string metric, std::string id = "") {
  SpecialMomentDefinitionConfig c;
  c.metric_key = std::move(metric);
  c.id = std::move(id);
  return c;
}

// The kind is given in capitals on purpose: the label test expects it back as "travel". Detection
// tests replace the metric key with "v", the column their logs hold.
SpecialMomentDefinitionConfig travel(double start, double end, std::optional<double> timeout, std::string direction) {
  SpecialMomentDefinitionConfig c = setting("tws", "t");
  c.kind = "TRAVEL";
  c.start_value = start;
  c.end_value = end;
  c.timeout_sec = timeout;
  c.travel_direction = std::move(direction);
  return c;
}

// Takes the value without a check, so it suits only settings that must resolve. Tests of refused
// settings call the resolver directly and look at the result.
SpecialMomentDefinition resolved(const SpecialMomentDefinitionConfig& c) {
  return resolve_special_moment_definition(c, 0).value();
}

// One log whose column "v" holds the values; its times are passed separately.
ResidentSession session_with_values(const std::vector<double>& values) {
  return testing::load_session(
      {testing::session_log("log0", values.size(), {{"v", "value", "f64", values, {}}})});
}

// Dereferences the looked-up log unchecked, so the session needs at least one log. Callers keep
// the session in a local while they use the reference.
const ResidentLog& first_log(const ResidentSession& s) { return *s.log_for_handle(s.log_order.front()); }

TEST(SpecialMomentDefinitions, resolve_ids_kinds_keys_and_windows) {
  // Ids are trimmed, lowercased and have other characters turned into underscores, with none left
  // at the ends. An id with nothing usable becomes sm_ and the setting's place in the input,
  // counted from 1: the third setting gives sm_3 although the second was dropped for its blank
  // metric. The last one normalises to heel_rise, already taken by the first, and is dropped too.
  std::vector<SpecialMomentDefinitionConfig> list = {setting("heel", " Heel Rise! "), setting("  ", "x"),
                                                     setting("heel"), setting("heel", "__"), setting("heel", "a--b"),
                                                     setting("heel", "Höhe"), setting("sog", "HEEL_RISE")};
  std::vector<std::string> ids;
  for (const auto& d : resolve_special_moment_definitions(list)) ids.push_back(d.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"heel_rise", "sm_3", "sm_4", "a--b", "h_he"}));

  // In normal mode the suffix is removed from the key to compare, which also makes the moment
  // independent of the wind. Any other mode here keeps the full key and the dependency.
  SpecialMomentDefinitionConfig windward = setting("Heel_Windward");
  windward.compare_mode = "normal";
  EXPECT_EQ(resolved(windward).compare_key, "heel");
  EXPECT_EQ(resolved(windward).wind_dependency, "stable");
  EXPECT_EQ(resolved(windward).metric_label, "Heel Windward");
  windward.compare_mode = "other";
  EXPECT_EQ(resolved(windward).compare_key, "heel_windward");
  EXPECT_EQ(resolved(windward).wind_dependency, "dependent");
  SpecialMomentDefinitionConfig legwise = setting("_legwise");
  legwise.compare_mode = "NORMAL";
  EXPECT_EQ(resolved(legwise).compare_key, "");

  SpecialMomentDefinitionConfig windows = setting("heel");
  // The seconds before and after are held to 0 to 60, so -5 becomes 0 and 100 becomes 60. The
  // focus part of the window is narrower: at most 5 s before and 15 s after, or less where the
  // window itself is shorter, as with 3 s below.
  windows.pre_sec = -5;
  windows.post_sec = 100;
  EXPECT_EQ(resolved(windows).pre_sec, 0);
  EXPECT_EQ(resolved(windows).post_sec, 60);
  // No time before the moment: the window starts at -0, the negated setting, and is written so.
  const SpecialMomentDefinition none_before = resolved(windows);
  const json::Value* start_window = none_before.type_spec.find("defaultWindowSec");
  ASSERT_TRUE(start_window);
  // Compared as text because -0.0 equals 0.0 as a number, so a numeric check could not tell the
  // sign.
  EXPECT_EQ(json::to_compact(*start_window), R"({"end":60.0,"focusEnd":15.0,"focusStart":-0.0,"start":-0.0})");
  windows.pre_sec = 8;
  windows.post_sec = 20;
  const SpecialMomentDefinition wide = resolved(windows);
  const json::Value* window = wide.type_spec.find("defaultWindowSec");
  EXPECT_EQ(number_at(*window, "focusStart"), -5);
  EXPECT_EQ(number_at(*window, "focusEnd"), 15);
  windows.pre_sec = 3;
  const SpecialMomentDefinition narrow = resolved(windows);
  EXPECT_EQ(number_at(*narrow.type_spec.find("defaultWindowSec"), "focusStart"), -3);
}

TEST(SpecialMomentDefinitions, travel_settings_and_labels) {
  // A travel needs a positive timeout and two different levels. A timeout that is zero, negative
  // or missing refuses the setting, while a positive one is only limited, to 0.1 to 600 s.
  EXPECT_FALSE(resolve_special_moment_definition(travel(5, 12, 0, "either"), 0));
  EXPECT_FALSE(resolve_special_moment_definition(travel(5, 12, -1, "either"), 0));
  EXPECT_FALSE(resolve_special_moment_definition(travel(5, 12, std::nullopt, "either"), 0));
  EXPECT_FALSE(resolve_special_moment_definition(travel(5, 5, 10, "either"), 0));
  EXPECT_EQ(resolved(travel(5, 12, 0.01, "either")).timeout_sec, 0.1);
  EXPECT_EQ(resolved(travel(5, 12, 1000, "either")).timeout_sec, 600);
  // A rising travel puts its levels in ascending order, so 20 and 5 become 5 and 20. With
  // direction "either" the label keeps the order as given.
  const SpecialMomentDefinition swapped = resolved(travel(20, 5, 10, "rising"));
  EXPECT_EQ(swapped.start_value, 5);
  EXPECT_EQ(swapped.end_value, 20);
  EXPECT_EQ(swapped.label, "Tws 5->20 travel");
  EXPECT_EQ(resolved(travel(20, 5, 10, "either")).label, "Tws 20<->5 travel");
  EXPECT_EQ(resolved(travel(20, 5, 10, "either")).kind, "travel");

  // The label shows the mode and direction as signs: "abs" for absolute and "<" for falling. With
  // either direction, as in the plain setting below, the sign is "@".
  SpecialMomentDefinitionConfig heel = setting("heel");
  heel.metric_label = "Heel";
  heel.compare_mode = "Absolute";
  heel.direction = "falling";
  heel.threshold = 10;
  EXPECT_EQ(resolved(heel).label, "Heel abs<10 cross");
  EXPECT_EQ(resolved(heel).short_label, "Heel abs<10 cross");
  SpecialMomentDefinitionConfig plain = setting("heel");
  // An unknown kind is not refused but resolves as a threshold.
  plain.kind = "ramp";
  EXPECT_EQ(resolved(plain).kind, "threshold");
  EXPECT_EQ(resolved(plain).threshold_display, "0");
  EXPECT_EQ(resolved(plain).start_value_display, "0");
  EXPECT_EQ(resolved(plain).label, "Heel@0 cross");
}

TEST(SpecialMomentDefinitions, value_texts_and_signatures) {
  // Trailing zeros are cut, and precision depends on size: 12.346 keeps two decimals, while 150.04
  // is shortened to 150.
  const std::pair<double, std::string> cases[] = {{20, "20"},      {12.346, "12.35"}, {99.995, "100"},
                                                  {150.04, "150"}, {0.10, "0.1"},     {-3.456, "-3.46"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(format_definition_value("", value), text) << value;
  // A text supplied with the setting wins over the number, after trimming. Without one, a value
  // that is not a number is shown as 0.
  EXPECT_EQ(format_definition_value(" 20 kn ", 3), "20 kn");
  EXPECT_EQ(format_definition_value("", NAN), "0");

  // The signature orders its records by id, so reordering the settings does not change it. It
  // covers only definitions of the wind dependency asked for; both of these are stable.
  const auto a = resolved(setting("heel", "b")), b = resolved(setting("sog", "a"));
  const std::vector<SpecialMomentDefinition> forward = {a, b}, backward = {b, a};
  EXPECT_EQ(special_moment_signature(forward, "stable"), special_moment_signature(backward, "stable"));
  EXPECT_EQ(special_moment_signature(forward, "stable"),
            "a:threshold:1:sog:original:either:either:0:-:-:0:10:10:0:10:10:stable|"
            "b:threshold:1:heel:original:either:either:0:-:-:0:10:10:0:10:10:stable");
  EXPECT_EQ(special_moment_signature(forward, "dependent"), "");
}

TEST(SpecialMomentDetection, threshold_crossings) {
  SpecialMomentDefinitionConfig c = setting("v", "up");
  c.threshold = 15;
  c.direction = "rising";
  {
    const ResidentSession s = session_with_values({10, 20});
    const std::vector<double> times = {0, 1000};
    const auto events = detect_threshold_moments(first_log(s), times, resolved(c));
    ASSERT_EQ(events.size(), 1u);
    // The value goes from 10 to 20 in 1000 ms and meets 15 halfway, at 500. The reported "v" is
    // the interpolated level, not a sample, and the source index is the later row of the step.
    EXPECT_EQ(number_at(events[0], "eventTs"), 500);
    EXPECT_EQ(number_at(events[0], "sourceIndex"), 1);
    EXPECT_EQ(number_at(*events[0].find("values"), "v"), 15);
    EXPECT_EQ(number_at(*events[0].find("values"), "threshold"), 15);
    EXPECT_EQ(events[0].find("transitionLabel")->as_string(), events[0].find("label")->as_string());
  }
  {
    // The middle row lies exactly on the threshold and so touches both steps, yet must give one
    // event, at that row's own time.
    const ResidentSession s = session_with_values({10, 15, 20});
    const std::vector<double> times = {0, 1000, 2000};
    const auto events = detect_threshold_moments(first_log(s), times, resolved(c));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(number_at(events[0], "eventTs"), 1000);
    c.direction = "falling";
    EXPECT_TRUE(detect_threshold_moments(first_log(s), times, resolved(c)).empty());
  }
  {
    // The direction is still "falling" from the block above. The rise through 15 at 500 is
    // therefore passed over, and only the fall counts: 1000 + (20 - 15) / 10 * 1000 = 1500.
    const ResidentSession s = session_with_values({10, 20, 10});
    const std::vector<double> times = {0, 1000, 2000};
    const auto events = detect_threshold_moments(first_log(s), times, resolved(c));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(number_at(events[0], "eventTs"), 1500);
  }
  {
    // Absolute mode compares 12 with 8, so the value passes 10 halfway although the raw values
    // never come near +10.
    SpecialMomentDefinitionConfig a = setting("v");
    a.threshold = 10;
    a.compare_mode = "absolute";
    const ResidentSession s = session_with_values({-12, -8});
    const std::vector<double> times = {0, 1000};
    const auto events = detect_threshold_moments(first_log(s), times, resolved(a));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].find("specialMomentDirection")->as_string(), "either");
    EXPECT_EQ(number_at(events[0], "eventTs"), 500);
  }
}

TEST(SpecialMomentDetection, guards_reject_moments_near_the_log_ends) {
  SpecialMomentDefinitionConfig c = setting("v");
  c.threshold = 15;
  c.guard_enabled = true;
  c.guard_before_sec = 5;
  c.guard_after_sec = 2;
  const ResidentSession s = session_with_values({10, 10, 10, 10, 20, 20, 20, 20, 20, 20, 20, 20});
  std::vector<double> times;
  for (int i = 0; i < 12; ++i) times.push_back(1000.0 * i);
  // The crossing at 3.5 s needs 5 s of "below" before it, which the log does not hold.
  EXPECT_TRUE(detect_threshold_moments(first_log(s), times, resolved(c)).empty());
  // Three seconds before 3.5 s reach back to 0.5 s and two after reach 5.5 s, both inside the log
  // and on the right side of 15.
  c.guard_before_sec = 3;
  EXPECT_EQ(detect_threshold_moments(first_log(s), times, resolved(c)).size(), 1u);
  // With both times at zero the enabled guard asks for nothing more than the crossing.
  c.guard_before_sec = 0;
  c.guard_after_sec = 0;
  EXPECT_EQ(detect_threshold_moments(first_log(s), times, resolved(c)).size(), 1u);
}

TEST(SpecialMomentDetection, travels_start_where_the_value_leaves_the_first_level) {
  const ResidentSession s = session_with_values({4, 6, 13});
  const std::vector<double> times = {0, 10000, 20000};
  SpecialMomentDefinitionConfig c = travel(5, 12, 30, "rising");
  c.metric_key = "v";
  const auto events = detect_travel_moments(first_log(s), times, resolved(c));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(number_at(events[0], "eventTs"), 5000);
  EXPECT_EQ(number_at(events[0], "sourceIndex"), 1);
  // The value leaves 5 at 5000 and reaches 12 at 10000 + (12 - 6) / 7 * 10000 = 18571.43, a
  // difference of 13571.43 ms. That fits a timeout of 30 s but not the 10 s set below.
  EXPECT_NEAR(number_at(events[0], "specialMomentTravelDurationMs"), 13571.43, 0.01);
  EXPECT_NEAR(number_at(*events[0].find("values"), "traveldurationsec"), 13.571, 0.001);
  EXPECT_EQ(events[0].find("transitionLabel")->as_string(), "V 5->12 travel");
  c.timeout_sec = 10;
  EXPECT_TRUE(detect_travel_moments(first_log(s), times, resolved(c)).empty());

  const ResidentSession falling = session_with_values({14, 13, 8, 3});
  SpecialMomentDefinitionConfig either = travel(5, 12, 60, "either");
  either.metric_key = "v";
  // Only the first three times are passed, so the row holding 3 has none. The values then stop at
  // 8 and never get down to 5.
  const auto down = detect_travel_moments(first_log(falling), {times.data(), 3}, resolved(either));
  EXPECT_TRUE(down.empty());  // the range check needs the value below low
  const std::vector<double> four = {0, 10000, 20000, 30000};
  const auto found = detect_travel_moments(first_log(falling), four, resolved(either));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].find("specialMomentDetectedDirection")->as_string(), "falling");
  // Going down, the travel starts at the upper level, so the start value is 12 and not the
  // configured 5. The step from 13 to 8 meets 12 after a fifth of its 10 s, at 12000.
  EXPECT_EQ(number_at(found[0], "specialMomentStartValue"), 12);
  EXPECT_EQ(number_at(found[0], "eventTs"), 12000);
}

TEST(SpecialMomentDetection, run_sorts_events_and_builds_the_state) {
  const ResidentSession s = session_with_values({10, 20});
  const std::vector<double> times = {0, 1000};
  // Both found events fall at 500 ms, so their order has to come from the type: "a" precedes "b"
  // although it is configured second. The third setting names a column the log lacks; it keeps its
  // type spec and an empty event list.
  SpecialMomentDefinitionConfig b = setting("v", "b"), a = setting("v", "a"), missing = setting("nothing", "c");
  b.threshold = a.threshold = 15;
  a.wind_dependency = "dependent";
  const std::vector<SpecialMomentDefinitionConfig> configs = {b, a, missing};
  const SpecialMomentDetectionResult r = detect_special_moments(first_log(s), times, configs, 225);
  EXPECT_EQ(r.configured_count, 3u);
  EXPECT_EQ(r.enabled_count, 3u);
  ASSERT_EQ(r.events.size(), 2u);
  EXPECT_EQ(r.events[0].find("type")->as_string(), "moment:a");
  EXPECT_EQ(r.events[1].find("type")->as_string(), "moment:b");
  ASSERT_TRUE(r.events_by_type.contains("moment:c"));
  EXPECT_TRUE(r.events_by_type.at("moment:c").empty());
  EXPECT_TRUE(r.type_specs.contains("moment:c"));
  EXPECT_EQ(r.counts_by_kind.at("threshold"), 2u);
  ASSERT_TRUE(r.state);
  // The last argument is part of the key for wind-dependent events, written with two decimals.
  // Stable and dependent types are stored apart, and a type without events keeps its place.
  EXPECT_TRUE(r.state->find("dependentKey")->as_string().ends_with("|w:225.00"));
  EXPECT_NE(r.state->find("dependentEventsByType")->find("moment:a"), nullptr);
  EXPECT_NE(r.state->find("stableEventsByType")->find("moment:c"), nullptr);

  SpecialMomentDefinitionConfig off = setting("v");
  off.enabled = false;
  const std::vector<SpecialMomentDefinitionConfig> disabled = {off};
  const SpecialMomentDetectionResult none = detect_special_moments(first_log(s), times, disabled, 225);
  EXPECT_EQ(none.enabled_count, 0u);
  EXPECT_TRUE(none.events.empty());
  EXPECT_FALSE(none.state);
  EXPECT_EQ(detect_special_moments(first_log(s), times, {}, 225).configured_count, 0u);
}

}  // namespace
}  // namespace bw::core
