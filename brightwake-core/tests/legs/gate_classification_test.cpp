// Gate classification of a cluster of roundings: sides, spacing, marks, bias, ids and assignments,
// and the leg member readers the gate analyses share.
#include "brightwake/core/legs/mark_rounding_classification.h"

#include <gtest/gtest.h>

#include <cmath>

#include "brightwake/json/reader.h"
#include "core_test_support.h"

namespace bw::core {
namespace {

using test::number_at;

// Wind from the north: upwind is +y and the right of the upwind direction +x.
GateRoundingCandidate rounding(std::string log_id, double x, double y, double turn, double ts = 1000,
                               double boat_length = 6) {
  GateRoundingCandidate k;
  k.log_id = std::move(log_id);
  k.team_name = "Unnamed";
  k.race_key = "R";
  k.x = x;
  k.y = y;
  // The projections are filled for a wind of 0 and keep these values even where a test passes
  // another wind direction to the classification.
  k.upwind_m = y;
  k.crosswind_m = x;
  k.turn_deg = turn;
  k.ts = ts;
  k.boat_length_m = boat_length;
  return k;
}

// A missing key and a value that is not a string both give "", so an expected non-empty text
// checks presence, type and content at once.
std::string text_at(const json::Value& event, std::string_view key) {
  const json::Value* v = event.find(key);
  return v != nullptr && v->is_string() ? v->as_string() : "";
}

TEST(GateClassification, boats_turning_both_ways_round_two_marks) {
  // Positive turns on the left, negative turns on the right; a boat without a turn is still assigned.
  const std::vector<GateRoundingCandidate> cluster = {rounding("a", -20, 0, 150, 1000), rounding("b", 20, 6, -140, 2000),
                                                      rounding("c", -22, -1, 120, 3000), rounding("d", 0, 0, 0, 4001)};
  // The id joins the slug of the race key, "lw" for a leeward gate and the cluster time. The mean
  // of the four times is 2500.25, yet exactly 2500 is expected, so no fraction may reach the id or
  // clusterTs.
  const auto event = classify_mark_roundings("Race 3 / Final", cluster, 0, GateOptions{}, false);
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(text_at(*event, "eventId"), "race-3-final-lw-gate-2500");
  EXPECT_EQ(number_at(*event, "clusterTs"), 2500);
  EXPECT_EQ(text_at(*event, "prevLegKind"), "downwind");
  EXPECT_EQ(text_at(*event, "nextLegKind"), "upwind");
  EXPECT_EQ(number_at(*event, "minGateSpacingM"), 18);
  EXPECT_TRUE(event->find("rejectionReason")->is_null());
  EXPECT_EQ(event->find("geometrySource"), nullptr);
  // Within a side the boat furthest upwind gives the mark: b at y = 6 beats d at y = 0.
  EXPECT_EQ(text_at(*event->find("starboardMark"), "sourceLogId"), "b");
  EXPECT_EQ(text_at(*event->find("portMark"), "sourceLogId"), "a");  // further upwind than c
  EXPECT_NEAR(number_at(*event, "gateSpanM"), std::hypot(40, 6), 1e-12);
  // Mark b lies 6 m further upwind than a and 40 m across the wind from it, so the angle is
  // atan2(6, 40), about 8.5 degrees, and the side further upwind is the favoured one.
  EXPECT_EQ(number_at(*event, "biasMeters"), 6);
  EXPECT_EQ(text_at(*event, "favoredSide"), "starboard");
  EXPECT_NEAR(number_at(*event, "biasAngleDeg"), std::atan2(6, 40) * 180 / M_PI, 1e-9);
  // Boat d's turn of 0 still counts in the divisor: 410 / 4 / 90 is about 1.139, which makes the
  // sum about 1.049, and the cap brings it to 1.
  const double expected_confidence = 0.2 * 1 + 0.35 * ((150 + 140 + 120) / 4.0 / 90) + 0.45 * 1;
  EXPECT_NEAR(number_at(*event, "confidence"), std::min(expected_confidence, 1.0), 1e-12);
  const json::Array& assignments = event->find("assignments")->as_array();
  ASSERT_EQ(assignments.size(), 4u);
  EXPECT_EQ(text_at(assignments[0], "side"), "port");
  EXPECT_EQ(text_at(assignments[1], "side"), "starboard");
  EXPECT_EQ(text_at(assignments[3], "side"), "starboard");  // no turn: the negative side
  EXPECT_EQ(number_at(assignments[3], "turnSign"), -1);
  EXPECT_EQ(number_at(*assignments[0].find("windFrame"), "crossRight"), -20);

  // Marks level with each other, and marks lying along the wind.
  auto level = classify_mark_roundings("R", {{rounding("a", -20, 0, 90), rounding("b", 20, 0, -90)}}, 0, {}, false);
  ASSERT_TRUE(level.has_value());
  EXPECT_EQ(text_at(*level, "favoredSide"), "port");
  EXPECT_EQ(number_at(*level, "biasMeters"), 0);
  // In double arithmetic -1e-20 + 360 is exactly 360, whose sine in radians is not quite zero.
  // Over the 40 m between the marks that would leave a tiny bias and could decide the favoured
  // side, so exactly 0 is required.
  auto below_north = classify_mark_roundings("R", {{rounding("a", -20, 0, 90), rounding("b", 20, 0, -90)}}, -1e-20, {}, false);
  ASSERT_TRUE(below_north.has_value());
  EXPECT_EQ(number_at(*below_north, "biasMeters"), 0);
  // The marks now differ by 40 m along the wind and by nothing across it, which leaves no baseline
  // for a bias angle; null says so instead of reporting 90 degrees.
  auto along = classify_mark_roundings("R", {{rounding("a", -20, 0, 90), rounding("b", 20, 0, -90)}}, 90, {}, false);
  ASSERT_TRUE(along.has_value());
  EXPECT_TRUE(along->find("biasAngleDeg")->is_null());
}

TEST(GateClassification, spacing_and_side_tests) {
  struct Case {
    double boat_length;
    std::optional<double> option;
    double spacing;
  };
  // Without an option the spacing is three boat lengths (10 gives 30), and an unknown length of 0
  // falls back to 18. An option replaces that value but is raised to at least 1, as 0.5 shows. The
  // marks stand 100 m apart, so the spacing itself rejects none of these.
  for (const Case& c : {Case{10, std::nullopt, 30}, Case{10, 40, 40}, Case{0, std::nullopt, 18}, Case{0, 0.5, 1}}) {
    GateOptions o;
    o.min_gate_spacing_m = c.option;
    const auto event = classify_mark_roundings(
        "R", {{rounding("a", -50, 0, 90, 0, c.boat_length), rounding("b", 50, 0, -90, 0, c.boat_length)}}, 0, o, false);
    ASSERT_TRUE(event.has_value()) << c.spacing;
    EXPECT_EQ(number_at(*event, "minGateSpacingM"), c.spacing);
  }
  // Both boats turn the positive way, so one side stays empty and there is no gate.
  EXPECT_FALSE(classify_mark_roundings("R", {{rounding("a", -20, 0, 90), rounding("b", 20, 0, 80)}}, 0, {}, false));
  // s = 30: sides 29.9 m apart give nothing even with marks 35 m apart; sides 31 m apart whose
  // chosen marks are 29 m apart neither.
  const std::vector<GateRoundingCandidate> close = {rounding("a", 0, 0, 90, 0, 10), rounding("b", 35, 10, -90, 0, 10),
                                                    rounding("c", 0, 0, 90, 0, 10), rounding("d", 24.8, 0, -90, 0, 10)};
  // The negative side averages (35 + 24.8) / 2 = 29.9 m across the wind from the other, just under
  // three lengths of 10 m.
  EXPECT_FALSE(classify_mark_roundings("R", close, 0, {}, false));
  const std::vector<GateRoundingCandidate> narrow = {rounding("a", 0, 0, 90, 0, 10), rounding("b", 27, 2, -90, 0, 10),
                                                     rounding("c", 0, 0, 90, 0, 10), rounding("d", 35, 0, -90, 0, 10)};
  // Here the side average (27 + 35) / 2 = 31 passes, but b at y = 2 is chosen over d at y = 0
  // because it is further upwind, and it stands only 27 m across from the port mark.
  EXPECT_FALSE(classify_mark_roundings("R", narrow, 0, {}, false));

  // Positive side on the right: a leeward gate, never a windward one.
  const std::vector<GateRoundingCandidate> right = {rounding("a", 20, 0, 90), rounding("b", -20, 0, -90)};
  EXPECT_FALSE(classify_mark_roundings("R", right, 0, {}, true));
  const auto leeward = classify_mark_roundings("R", right, 0, {}, false);
  ASSERT_TRUE(leeward.has_value());
  // Starboard follows position, not turn: a turns the positive way here, yet it is the mark on the
  // right when looking upwind.
  EXPECT_EQ(text_at(*leeward->find("starboardMark"), "sourceLogId"), "a");
  const auto windward = classify_mark_roundings("R", {{rounding("a", -20, 0, 90), rounding("b", 20, 0, -90)}}, 0, {}, true);
  ASSERT_TRUE(windward.has_value());
  EXPECT_EQ(text_at(*windward, "eventId"), "r-ww-gate-1000");
  // Only the windward event is expected to carry the geometry fields; the leeward one in the first
  // test has no geometrySource at all.
  EXPECT_EQ(text_at(*windward, "geometrySource"), "track_rounding_apices");
  EXPECT_EQ(*windward->find("geometryUnresolved"), json::Value(true));
  EXPECT_EQ(text_at(*windward, "prevLegKind"), "upwind");
}

TEST(GateClassification, mark_choice_order) {
  // Equal upwind: outermost wins; equal position: the harder turn, then the lower log id.
  const std::vector<GateRoundingCandidate> side = {rounding("b", 10, 5, 60), rounding("a", 12, 5, 60),
                                                   rounding("c", 12, 5, 80)};
  // The flag says which end is outermost. With true, x = 12 beats 10, then c's turn of 80 beats
  // a's 60; with false the smallest x wins, which is b.
  EXPECT_EQ(pick_gate_mark(side, true).log_id, "c");
  EXPECT_EQ(pick_gate_mark(side, false).log_id, "b");
  const std::vector<GateRoundingCandidate> tie = {rounding("z", 1, 1, -50), rounding("y", 1, 1, 50)};
  EXPECT_EQ(pick_gate_mark(tie, true).log_id, "y");
}

TEST(GateClassification, slugs_and_member_readers) {
  // A key without a usable character still needs a slug, since event ids start with it.
  EXPECT_EQ(gate_race_slug("?!/"), "race");
  EXPECT_EQ(gate_race_slug("\xC3\x84hnlich"), "hnlich");
  EXPECT_EQ(gate_race_slug("Race 3 / Final"), "race-3-final");

  struct RowCase {
    const char* object;
    std::uint64_t row;
  };
  // Text is read as a number and 12.5 rounds up to 13, null falls through to the second key, and a
  // negative or absent value gives 0. 1e300 must saturate, because converting a double outside the
  // integer's range is undefined in C++.
  for (const RowCase& c : {RowCase{R"({"startIndex":"12.5"})", 13}, RowCase{R"({"startIndex":null,"startIdx":7})", 7},
                           RowCase{R"({"startIndex":-3})", 0}, RowCase{R"({})", 0},
                           RowCase{R"({"startIndex":1e300})", UINT64_MAX}}) {
    const auto v = json::parse(c.object);
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(json_row_index(*v, "startIndex", "startIdx"), c.row) << c.object;
  }
  const auto leg = json::parse(R"({"kind":"DOWNWIND 1","legNo":"3"})");
  EXPECT_EQ(leg_kind_of(*leg), "downwind");
  EXPECT_EQ(json_finite_number(leg->find("legNo")), 3);
  const json::Value yes(true);
  EXPECT_EQ(json_string_or_number_text(&yes), "");
}

}  // namespace
}  // namespace bw::core
