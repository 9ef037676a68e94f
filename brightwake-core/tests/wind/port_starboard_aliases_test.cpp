// Side-token rules of column names, the pairs they reveal, and the wind request built from the
// value registry.
#include "brightwake/core/wind/port_starboard_aliases.h"

#include <gtest/gtest.h>

#include "../session/session_fixtures.h"
#include "brightwake/core/columns/value_key.h"
#include "brightwake/core/session/wind_recompute_request.h"

namespace bw::core {
namespace {

TEST(PortStarboardAliases, side_token_rules) {
  EXPECT_EQ(normalize_value_key("  Foil-Port Load "), "foil_port_load");
  EXPECT_EQ(normalize_value_key("__x__"), "x");
  // The two bytes of the accented letter are not letters or digits here, and together they
  // collapse into one underscore. The escape ends at b6 because h is not a hexadecimal digit.
  EXPECT_EQ(normalize_value_key("h\xc3\xb6he_port"), "h_he_port");
  // Column keys follow the same rules: lower case, each run of other characters as one underscore,
  // none at either end. A name made only of such characters becomes empty.
  for (const auto& [name, key] : {std::pair{"  Foil-Port Load ", "foil_port_load"}, {"__x__", "x"}, {"!! ,", ""},
                                  {"Rudder Angle (Port)", "rudder_angle_port"}, {"h\xc3\xb6he_port", "h_he_port"},
                                  {"\tA--B\n", "a_b"}}) {
    EXPECT_EQ(normalize_column_key(name), key) << name;
  }
  struct Case {
    std::string name, side, target;
    // Empty when the name has nothing in front of its side word, as with port and port_rudder, or
    // nothing left after normalising. A side word joined to its stem is split off for ww and lw,
    // so rudderport becomes rudder_lw, but is replaced in place for the other side, giving
    // rudderstbd_angle.
    std::optional<std::string> alias;
  } cases[] = {
      {"heel_port", "port", "stbd", "heel_stbd"},
      {"heel_port", "port", "ww", "heel_ww"},
      {"rudder_port_angle", "port", "ww", "rudder_ww_angle"},
      {"rudderport_angle", "port", "ww", "rudder_ww_angle"},
      {"rudderport_angle", "port", "stbd", "rudderstbd_angle"},
      {"rudderport", "port", "lw", "rudder_lw"},
      {"rudderport", "port", "starboard", "rudderstarboard"},
      {"port", "port", "ww", std::nullopt},
      {"port_rudder", "port", "ww", std::nullopt},
      {"!!", "port", "ww", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(port_starboard_aliases(c.name, c.side, c.target), c.alias) << c.name << " " << c.target;
  EXPECT_EQ(swap_side_token("length_rh_p_mm", "_p_", "_s_"), "length_rh_s_mm");
  // The token must match with both of its underscores; heel_p ends after the p, so only the
  // shorter token below fits.
  EXPECT_EQ(swap_side_token("heel_p", "_p_", "_s_"), std::nullopt);
  EXPECT_EQ(swap_side_token("heel_p", "_p", "_s"), "heel_s");
}

TEST(PortStarboardAliases, pairs_from_sorted_keys) {
  using P = WindRecomputePortStarboardPair;
  EXPECT_EQ(derive_port_starboard_pairs({"length_rh_p_mm", "length_rh_s_mm"}),
            (std::vector<P>{{"length_rh_p_mm", "length_rh_s_mm", "length_rh_ww_mm", "length_rh_lw_mm"}}));
  EXPECT_TRUE(derive_port_starboard_pairs({"length_rh_p_mm"}).empty());
  // One port key pairs with both spellings of starboard, and the two pairs share their output
  // names. The stbd pair comes first although heel_starboard sorts before heel_stbd.
  EXPECT_EQ(derive_port_starboard_pairs({"heel_port", "heel_starboard", "heel_stbd"}),
            (std::vector<P>{{"heel_port", "heel_stbd", "heel_ww", "heel_lw"},
                            {"heel_port", "heel_starboard", "heel_ww", "heel_lw"}}));
  // Both sides are present and spelled like the pairs above, yet these stems yield no pair.
  EXPECT_TRUE(derive_port_starboard_pairs({"but_p", "but_s", "fb_port", "fb_stbd"}).empty());
}

TEST(PortStarboardAliases, wind_request_from_the_registry) {
  using testing::FixtureColumn;
  ResidentSession session = testing::load_session({testing::session_log(
      "a", 2,
      {FixtureColumn{"rudder", "value", "f32", {1, 2}, {}}, FixtureColumn{"length_rh_p_mm", "value", "f32", {1, 2}, {}},
       FixtureColumn{"length_rh_s_mm", "value", "f32", {1, 2}, {}}, FixtureColumn{"boatspeed", "value", "f32", {1, 2}, {}}})});
  auto registry = std::make_shared<ValueRegistry>();
  // The log has no flap, so that key is dropped, while atw stays although it is not among the
  // log's columns. The normal mode of x puts it in neither list.
  for (const auto& [key, mode] : {std::pair{"rudder", "windward"}, {"atw", "windward"}, {"flap", "windward"},
                                  {"boatspeed", "legwise"}, {"x", "normal"}}) {
    ValueDefinition d;
    d.key = key;
    d.point_mode = mode;
    registry->rows.push_back(d);
  }
  session.value_registry = registry;
  const std::uint64_t handle = session.log_order[0];
  const WindRecomputeRequest r = decode_wind_recompute_request(session, std::vector<std::uint64_t>{handle}, 220);
  // Both heel keys appear without a registry row, as vmg does among the legwise keys below, and
  // the list comes out sorted.
  EXPECT_EQ(r.point_mode_windward_keys, (std::vector<std::string>{"atw", "heel", "heel_deg", "rudder"}));
  EXPECT_EQ(r.point_mode_legwise_keys, (std::vector<std::string>{"boatspeed", "vmg"}));
  // Stops on an empty list before its first element is read.
  ASSERT_EQ(r.portstarboard_pairs.size(), 1u);
  EXPECT_EQ(r.portstarboard_pairs[0].lw_key, "length_rh_lw_mm");
  // Neither the log nor the registry mentions this column; the request names it all the same.
  EXPECT_EQ(r.sail_gp_port_starboard_source, "twa_sgp_deg");
  EXPECT_EQ(r.log_handles, (std::vector<std::uint64_t>{handle}));
}

}  // namespace
}  // namespace bw::core
