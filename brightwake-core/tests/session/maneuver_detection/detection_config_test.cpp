// Reading the maneuver detection settings: positions of the array form and the boat-length alias.
#include "brightwake/core/session/maneuver_detection/detection_config.h"

#include <gtest/gtest.h>

namespace bw::core {
namespace {

// The fourth element lands in gybe_enabled and the nested array after it in tack, whose first
// position is min_angle_deg, hence false and 50.
TEST(ManeuverDetectionConfigReader, array_form_puts_gybe_enabled_before_the_type_records) {
  auto config = json::read_contract_from_text<ManeuverDetectionConfig>(
      R"([true,6,7,false,[50,2,5,15,20,20]])");
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_FALSE(config->gybe_enabled);
  EXPECT_EQ(config->tack.min_angle_deg, 50);
  // The outer array stops after five elements, so gybe has no record of its own and must keep the
  // default.
  EXPECT_EQ(config->gybe.min_angle_deg, default_maneuver_detection_config().gybe.min_angle_deg);
}

TEST(ManeuverDetectionConfigReader, reads_the_lower_case_boat_length_key_as_the_same_field) {
  // Shared tail of both inputs: it closes the tack object, and each caller appends the brace that
  // closes the configuration.
  const std::string rest = R"("preSec":5,"postSec":15,"sailBeforeSec":20,"sailAfterSec":20})";
  auto alias = json::read_contract_from_text<ManeuverDetectionConfig>(
      R"({"tack":{"minAngleDeg":45,"minLateralDistBl":3,)" + rest + "}");
  ASSERT_TRUE(alias.ok()) << alias.error();
  EXPECT_EQ(alias->tack.min_lateral_dist_bl, 3);
  // Both spellings fill one field, so giving both is a duplicate even though the values agree at
  // 3.
  auto both = json::read_contract_from_text<ManeuverDetectionConfig>(
      R"({"tack":{"minAngleDeg":45,"minLateralDistBL":3,"minLateralDistBl":3,)" + rest + "}");
  ASSERT_FALSE(both.ok());
  EXPECT_TRUE(both.error().starts_with("duplicate field `minLateralDistBL`")) << both.error();
}

// The host keeps 50 special moments in its settings, but the request takes a longer list: only a
// list far beyond any real one is refused, before its records are built.
TEST(ManeuverDetectionConfigReader, takes_long_special_moment_lists_and_refuses_only_hostile_ones) {
  // For n = 2 this yields {"specialMoments":[{"id":"m0"},{"id":"m1"}]}; the comma goes before each
  // record but the first.
  const auto moments = [](std::size_t n) {
    std::string text = R"({"specialMoments":[)";
    for (std::size_t i = 0; i < n; ++i) text += (i > 0 ? ",{\"id\":\"m" : "{\"id\":\"m") + std::to_string(i) + "\"}";
    return text + "]}";
  };
  // 10'000 is the longest list accepted. Checking the last id as well as the size shows that the
  // tail was read in order.
  for (std::size_t n : {std::size_t{50}, std::size_t{51}, std::size_t{10'000}}) {
    auto taken = json::read_contract_from_text<ManeuverDetectionConfig>(moments(n));
    ASSERT_TRUE(taken.ok()) << n << ": " << taken.error();
    ASSERT_EQ(taken->special_moments.size(), n);
    EXPECT_EQ(taken->special_moments.back().id, "m" + std::to_string(n - 1));
  }
  // 10'001 is the first refused length. The message must carry the full count, 200000 for the
  // longer list, not the point where the limit was passed.
  for (std::size_t n : {std::size_t{10'001}, std::size_t{200'000}}) {
    auto more = json::read_contract_from_text<ManeuverDetectionConfig>(moments(n));
    ASSERT_FALSE(more.ok()) << n;
    EXPECT_TRUE(more.error().starts_with("invalid length " + std::to_string(n) +
                                         ", expected a sequence of at most 10000 elements"))
        << more.error();
  }
}

}  // namespace
}  // namespace bw::core
