// Boat colours: palette slots, the neutral slot, outlines by contrast, and refused requests.
#include "brightwake/core/boat_color/boat_color.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "brightwake/core/windows/boat/boat_window_policy.h"
#include "brightwake/json/reader.h"
#include "core_test_support.h"

namespace bw::core {
namespace {

using test::parse_json;

// Checks how resolve_boat_style turns a JSON request into a fill and an optional outline, which
// requests it refuses, and how the policies are looked up. Boat numbers wrap around a palette of
// 20, so 24 takes the slot of 4. That slot is neutral: dark on light backgrounds and light on dark
// ones, and an explicit #202020 is swapped the same way. Other fills keep their colour and gain a
// black or white outline where they stand out too little, except for kind "line".
TEST(BoatColor, styles_follow_slots_neutrals_and_contrast) {
  struct Case {
    const char* request;
    const char* fill;
    std::optional<std::string> outline;
  } cases[] = {
      {R"({"background":"#FFFFFF","boatNumber":5})", "#FFA500", "#000000"},
      {R"({"background":"#FFFFFF","boatNumber":5,"kind":"line"})", "#FFA500", std::nullopt},
      {R"({"background":"#FFFFFF","boatNumber":4})", "#202020", std::nullopt},
      {R"({"background":"#FFFFFF","boatNumber":24})", "#202020", std::nullopt},
      {R"({"background":"#0b0f13","boatNumber":4})", "#F5FBFF", std::nullopt},
      {R"({"background":"#0b0f13","color":"#202020"})", "#F5FBFF", std::nullopt},
      {R"({"background":"#0b0f13","boatNumber":20})", "#000080", "#FFFFFF"},
      {R"({"background":"#F4F8FD","boatNumber":21})", "#FF2222", std::nullopt},
      {R"({"background":"#F4F8FD","color":"#abc","kind":7})", "#AABBCC", "#000000"},
      {R"({"background":"#F4F8FD","color":"#0000FF"})", "#0000FF", std::nullopt},
      {R"({"background":"#0F1720","color":"#0000FF"})", "#0000FF", "#FFFFFF"},
      {R"({"background":"#0F1720","boatNumber":4.0})", "#F5FBFF", std::nullopt},
  };
  for (const Case& c : cases) {
    auto style = resolve_boat_style(parse_json(c.request));
    ASSERT_TRUE(style.ok()) << c.request << " " << style.error();
    EXPECT_EQ(style.value().fill, c.fill) << c.request;
    EXPECT_EQ(style.value().outline, c.outline) << c.request;
    // Width and opacity are tied to the outline: 0.8 and 0.65 with one, zero without.
    EXPECT_EQ(style.value().outline_width, c.outline ? 0.8 : 0.0) << c.request;
    EXPECT_EQ(style.value().outline_opacity, c.outline ? 0.65 : 0.0) << c.request;
  }
  // The ratio is (lighter + 0.05) / (darker + 0.05) on relative luminance: about 0.985 / 0.532 =
  // 1.85 for this orange on the pale background.
  EXPECT_NEAR(contrast_ratio(relative_luminance("#FFA500").value(), relative_luminance("#F4F8FD").value()), 1.85,
              0.01);
  // A missing outline is written as an explicit null, so the key is present in either case.
  EXPECT_EQ(json::to_compact(json::contract_to_value(
                resolve_boat_style(parse_json(R"({"background":"#FFF","boatNumber":4})")).value())),
            R"({"fill":"#202020","outline":null,"outlineOpacity":0.0,"outlineWidth":0.0})");
}

// A boat number that is present must be valid even when a colour is given too, and null counts as
// present. 9007199254740992 is 2^53, one more than the largest safe integer. A colour of the wrong
// shape and one with a bad hex digit give different errors.
TEST(BoatColor, refusals) {
  struct Case {
    const char* request;
    const char* error;
  } cases[] = {
      {R"({"background":"#FFFFFF","color":"red"})", "color requires #RRGGBB"},
      {R"({"background":"#FFFFFF","color":"#12345G"})", "invalid color"},
      {R"({"background":"#FFFFFF","boatNumber":0,"color":"#FFFFFF"})", "boat number must be a positive safe integer"},
      {R"({"background":"#FFFFFF","boatNumber":-1})", "boat number must be a positive safe integer"},
      {R"({"background":"#FFFFFF","boatNumber":2.5})", "boat number must be a positive safe integer"},
      {R"({"background":"#FFFFFF","boatNumber":null})", "boat number must be a positive safe integer"},
      {R"({"background":"#FFFFFF","boatNumber":9007199254740992})", "boat number must be a positive safe integer"},
      {R"({"color":"#FFFFFF"})", "boat style requires a background"},
      {R"({"background":"#FFFFFF"})", "boat style requires a positive boat number or color"},
      {R"({"background":"#FFFFFF","boatNumber":1,"kind":"dot"})", "invalid boat style kind"},
      {R"({"background":"white","boatNumber":1})", "color requires #RRGGBB"},
  };
  for (const Case& c : cases) {
    auto style = resolve_boat_style(parse_json(c.request));
    // The test must stop here if a style was resolved, since error() is only meaningful on a
    // failed result.
    ASSERT_FALSE(style.ok()) << c.request;
    EXPECT_EQ(style.error(), c.error) << c.request;
  }
}

TEST(BoatColor, policies_parse_once_and_answer_their_keys) {
  const json::Value* first = nullptr;
  const json::Value* second = nullptr;
  // Two threads race for the first call, and equal addresses show that both got the same parsed
  // object. Each thread writes its own pointer, and the pointers are read only after both joins,
  // so the test itself has no data race.
  std::thread a([&] { first = &boat_color_policy(); });
  std::thread b([&] { second = &boat_color_policy(); });
  a.join();
  b.join();
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->find("palette")->as_array().size(), 20u);
  EXPECT_EQ(boat_window_policy_number({"viewport", "fitPaddingFraction"}), 0.1);
  EXPECT_EQ(boat_window_policy_number({"rendering", "heel", "guideStepDeg"}), 5.0);
  EXPECT_EQ(boat_window_policy_number({"rendering", "heel", "windwardLimitDeg"}), -5.0);
  EXPECT_EQ(boat_window_policy_number({"rendering", "heel", "leewardLimitDeg"}), 30.0);
  // A path that yields no number gives an empty optional, which a caller can tell apart from a
  // configured 0.
  EXPECT_FALSE(boat_window_policy_number({"viewport", "persistence"}));
  EXPECT_FALSE(boat_window_policy_number({"viewport", "nothing"}));
}

}  // namespace
}  // namespace bw::core
