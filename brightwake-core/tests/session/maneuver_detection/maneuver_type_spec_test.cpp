/*
 * Tests the JSON description of a maneuver type and the sampling of a leg change from a log's
 * rows. The description is checked for its members and, through its compact text, for their order.
 * The leg tests load small sessions whose leg and gate columns are written out row by row, then
 * ask about one row at a time. A sample comes back only when that row's gate is open and the next
 * row is on the following leg.
 */
#include <gtest/gtest.h>

#include "brightwake/core/session/maneuver_detection/maneuver_events.h"
#include "brightwake/json/writer.h"

#include "../session_fixtures.h"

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
  // For these types the key is missing altogether, not present with a null, so find returns a null
  // pointer.
  for (std::string_view type : {"h2h1", "h1f", "h2f"}) {
    const json::Value type_spec = maneuver_type_spec(type);
    EXPECT_EQ(type_spec.find("crossLabel"), nullptr) << type;
    EXPECT_EQ(type_spec.find("type")->as_string(), type);
  }
  EXPECT_NE(maneuver_type_spec("roundup").find("crossLabel"), nullptr);
}

TEST(ManeuverTypeSpec, writes_the_presentation_members_in_key_order) {
  // Written before any lookup of a member, so the text shows the order the writer gave.
  const std::vector<std::string_view> keys = {"crossLabel",      "defaultGraphValues",     "defaultWindowSec",
                                              "end",             "focusEnd",               "focusStart",
                                              "start",           "family",                 "label",
                                              "listColumnOrder", "shortLabel",             "supportsSameSideMirror",
                                              "supportsTypicalTrack", "type"};
  for (std::string_view type : {"tack", "roundup", "h1f"}) {
    const std::string text = json::to_compact(maneuver_type_spec(type));
    EXPECT_TRUE(text.starts_with(type == "h1f" ? R"({"defaultGraphValues":)" : R"({"crossLabel":)")) << text;
    std::size_t at = 0;
    // Each search starts where the last key was found, so a key written too early is no longer
    // seen and the test fails. The list is flat, although focusStart, for one, sits inside
    // defaultWindowSec. Matching the quotes and the colon finds whole keys only, never a value
    // with the same text.
    for (std::string_view key : keys) {
      if (type == "h1f" && key == "crossLabel") continue;
      const std::size_t found = text.find("\"" + std::string(key) + "\":", at);
      ASSERT_NE(found, std::string::npos) << type << ": " << key << " out of order in " << text;
      at = found;
    }
  }
}

TEST(LegAdvance, needs_the_gate_and_the_next_row_on_the_following_leg) {
  // Core rows: ts 1000 * i, x = y = i.
  const ResidentSession session = testing::load_session({testing::session_log(
      "log", 6,
      {{"leg", "value", "f64", {2.4, 3.2, 2.4, 4.0, 5.0, 5.0}, {}},
       {"gate", "value", "f64", {1, 0, 1, 1, 1, 1}, {}},
       {"gap", "value", "f64", {NAN, 1, 1, 1, 1, 1}, {}}})});
  const ResidentLog& log = *session.log_for_handle(session.log_order[0]);
  // Row 0 is on leg 2 (2.4) and row 1 on leg 3 (3.2). The sample names the leg being left and
  // takes its position from row 0 but its time from row 1, hence 1000 with x = 0. Row 1's own gate
  // is 0 and doesn't matter. The last argument is handed back unchanged as the value.
  const auto advance = sample_leg_advance(log, "leg", "gate", 0, std::string("carried"));
  ASSERT_TRUE(advance);
  EXPECT_EQ(advance->leg, 2);
  EXPECT_EQ(advance->ts, 1000.0);
  EXPECT_EQ(advance->x, 0.0);
  EXPECT_EQ(advance->y, 0.0);
  EXPECT_EQ(advance->value, "carried");
  // The same rule from row 3: leg 4 is left for leg 5, with x = 3 from the row itself and 4000
  // from the next.
  const auto later = sample_leg_advance(log, "leg", "gate", 3, 7);
  ASSERT_TRUE(later);
  EXPECT_EQ(later->leg, 4);
  EXPECT_EQ(later->ts, 4000.0);
  EXPECT_EQ(later->x, 3.0);

  const struct {
    const char* gate;
    std::uint64_t row;
    const char* why;
  } none[] = {
      {"gate", 1, "the gate is 0"},
      {"gate", 2, "the next row skips a leg (2.4 then 4.0)"},
      {"gap", 0, "the gate has no value"},
      {"gate", 4, "the next row stays on its leg"},
      {"gate", 5, "no next row"},
      {"none", 0, "no gate column"},
  };
  for (const auto& c : none) EXPECT_FALSE(sample_leg_advance(log, "leg", c.gate, c.row, 0)) << c.why;

  // Row 0 passes the next-leg check (leg 1 then 2): only the gate decides.
  const std::pair<double, bool> gates[] = {{0.0, false}, {-0.0, false}, {1.0, true}, {-1.0, true}, {0.25, true}};
  // Any gate other than zero opens, including negative and fractional ones, so neither a test for
  // above zero nor a cut to an integer would do: 0.25 would become 0. Negative zero equals zero
  // and stays shut.
  for (const auto& [gate, advances] : gates) {
    const ResidentSession two = testing::load_session({testing::session_log(
        "log", 2, {{"leg", "value", "f64", {1, 2}, {}}, {"gate", "value", "f64", {gate, 1}, {}}})});
    const auto sample = sample_leg_advance(*two.log_for_handle(two.log_order[0]), "leg", "gate", 0, 0);
    EXPECT_EQ(sample.has_value(), advances) << "gate " << gate;
    if (sample) {
      EXPECT_EQ(sample->leg, 1);
    }
  }
}

}  // namespace
}  // namespace bw::core
