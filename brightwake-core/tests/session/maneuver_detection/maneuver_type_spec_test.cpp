#include <gtest/gtest.h>

#include "brightwake/core/session/maneuver_detection/maneuver_events.h"

namespace bw::core {
namespace {

TEST(ManeuverTypeSpec, transitions_carry_no_cross_label) {
  const json::Value tack = maneuver_type_spec("tack");
  ASSERT_TRUE(tack.is_object());
  ASSERT_NE(tack.find("crossLabel"), nullptr);
  EXPECT_EQ(tack.find("crossLabel")->as_string(), "HTW");
  EXPECT_EQ(tack.find("label")->as_string(), "Tacks");
  ASSERT_NE(tack.find("defaultWindowSec"), nullptr);
  EXPECT_NE(tack.find("defaultWindowSec")->find("focusStart"), nullptr);
  for (std::string_view type : {"h2h1", "h1f", "h2f"}) {
    const json::Value type_spec = maneuver_type_spec(type);
    EXPECT_EQ(type_spec.find("crossLabel"), nullptr) << type;
    EXPECT_EQ(type_spec.find("type")->as_string(), type);
  }
  EXPECT_NE(maneuver_type_spec("roundup").find("crossLabel"), nullptr);
}

}  // namespace
}  // namespace bw::core
