// Small routines other analyses share: packed wind values, maneuver event filtering, mark rotation,
// finish gap tests, series change direction and the furthest row along a direction.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "brightwake/core/legs/extreme_row.h"
#include "brightwake/core/lines/boat_scene_geometry.h"
#include "brightwake/core/lines/mark_rotation.h"
#include "brightwake/core/maneuver/maneuver_event_filter.h"
#include "brightwake/core/race_cut/finish_gap_steps.h"
#include "brightwake/core/wind/packed_column_value.h"
#include "brightwake/json/writer.h"

namespace bw::core {
namespace {

TEST(SharedRoutines, packed_column_value_stays_within_limit_and_buffer) {
  Bytes bytes(24);
  // The three values have exact binary forms, so they can be compared for equality after the round
  // trip through bytes.
  const double d = 2.5;
  const float f = -1.25f;
  const std::int32_t i = -7;
  std::memcpy(bytes.data(), &d, 8);
  std::memcpy(bytes.data() + 8, &f, 4);
  std::memcpy(bytes.data() + 12, &i, 4);
  struct Case {
    PackedWindColumn column;
    std::uint64_t row;
    double expected;  // NaN: no value
  };
  // A column is given as start offset, limit, row count and scalar type. The limit and the real
  // buffer are checked separately: in the sixth case row 1 starts at 20 + 4 = 24, within the limit
  // of 100 but at the end of the 24 bytes. In the last one the offset plus 3 * 8 wraps round to
  // 21, which must not pass for a real position.
  const Case cases[] = {
      {{0, 8, 1, PackedWindScalar::f64}, 0, 2.5},
      {{8, 12, 1, PackedWindScalar::f32}, 0, -1.25},
      {{12, 16, 1, PackedWindScalar::i32}, 0, -7},
      {{0, 8, 1, PackedWindScalar::f64}, 1, NAN},      // past the count
      {{8, 11, 1, PackedWindScalar::f32}, 0, NAN},     // past the limit
      {{20, 100, 2, PackedWindScalar::f32}, 1, NAN},   // past the buffer
      {{0, 8, 1, std::nullopt}, 0, NAN},
      {{UINT64_MAX - 2, UINT64_MAX, 4, PackedWindScalar::f64}, 3, NAN},
  };
  for (const Case& c : cases) {
    const PackedColumnValue v = read_packed_column_value(c.column, bytes, c.row);
    // NaN is unequal to itself, so cases without a value need their own branch, and the finite
    // flag has to agree with it.
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(v.value));
      EXPECT_FALSE(v.finite);
    } else {
      EXPECT_EQ(v.value, c.expected);
      EXPECT_TRUE(v.finite);
    }
  }
}

TEST(SharedRoutines, maneuver_events_filtered_by_type_and_time) {
  const auto event = [](std::initializer_list<std::pair<std::string_view, json::Value>> m) {
    return json::Value(json::make_object(m));
  };
  struct Case {
    ManeuverEventFilter filter;
    json::Value event;
    bool kept;
  };
  // The filter holds the wanted types, the two time bounds and the time mode. An empty type list
  // accepts any type. An event without a time passes when there are no bounds and fails as soon as
  // one is set. In "intervals" mode overlap is enough: 190 to 300 meets 100 to 200 although it
  // ends outside, 210 to 300 does not, and a start without an end is dropped.
  const std::vector<Case> cases = {
      {{{"tack"}, {}, {}, ""}, event({{"type", "tack"}}), true},
      {{{"tack"}, {}, {}, ""}, event({{"type", "gybe"}}), false},
      {{{}, 100.0, 200.0, ""}, event({{"eventTs", std::uint64_t{150}}}), true},
      {{{}, 100.0, 200.0, ""}, event({{"htwTs", 250.0}}), false},
      {{{}, std::nullopt, std::nullopt, ""}, event({}), true},
      {{{}, 100.0, std::nullopt, ""}, event({}), false},
      {{{}, 100.0, 200.0, "intervals"}, event({{"maneuverStartTs", 190.0}, {"windowEndTs", 300.0}}), true},
      {{{}, 100.0, 200.0, "intervals"}, event({{"maneuverStartTs", 210.0}, {"windowEndTs", 300.0}}), false},
      {{{}, 100.0, 200.0, "intervals"}, event({{"windowStartTs", 10.0}}), false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(keep_maneuver_event(cases[i].filter, cases[i].event), cases[i].kept) << i;
  }
}

TEST(SharedRoutines, mark_rotation_wraps_the_angle_and_refuses_far_coordinates) {
  const json::Value marks = json::make_object({{"portMark", json::make_object({{"x", 1.0}, {"y", 0.0}})},
                                              {"far", json::make_object({{"x", 1e8}, {"y", 0.0}})},
                                              {"bad", json::make_object({{"x", "1"}, {"y", 0.0}})}});
  // 450 degrees is one full turn plus 90, which takes (1, 0) to (0, 1), so positive angles turn
  // from x towards y.
  const auto turned = rotated_mark_coordinates(marks, "portMark", 450);
  ASSERT_TRUE(turned);
  EXPECT_NEAR(turned->first, 0, 1e-7);
  EXPECT_NEAR(turned->second, 1, 1e-7);
  // Exact equality holds only if the angle is wrapped before the sine and cosine are taken; those
  // of 450 degrees in radians could differ in the last digits.
  EXPECT_EQ(*turned, *rotated_mark_coordinates(marks, "portMark", 90));
  // A hair below north is north, not a full turn whose sine is not quite 0.
  EXPECT_EQ(*rotated_mark_coordinates(marks, "portMark", -1e-20), (std::pair<double, double>{1.0, 0.0}));
  // Rounded to f32 in every build, not only where the optimiser keeps both conversions.
  const json::Value odd = json::make_object({{"m", json::make_object({{"x", -2435.080976660798}, {"y", 1187.3312}})}});
  const auto odd_turned = rotated_mark_coordinates(odd, "m", 37);
  ASSERT_TRUE(odd_turned);
  const double a = 37 * M_PI / 180;
  // The expected value is computed in double and rounded to float once at the end. Rounding the
  // inputs or the products earlier could give a different last digit, and the comparison is exact.
  EXPECT_EQ(odd_turned->first, static_cast<double>(static_cast<float>(-2435.080976660798 * std::cos(a) - 1187.3312 * std::sin(a))));
  EXPECT_EQ(odd_turned->second, static_cast<double>(static_cast<float>(1187.3312 * std::cos(a) + -2435.080976660798 * std::sin(a))));
  // A mark too far out still gives a result, but with NaN in it. A coordinate of the wrong type or
  // an unknown mark gives no result at all.
  EXPECT_TRUE(std::isnan(rotated_mark_coordinates(marks, "far", 0)->first));
  EXPECT_FALSE(rotated_mark_coordinates(marks, "bad", 0));
  EXPECT_FALSE(rotated_mark_coordinates(marks, "starboardMark", 0));
}

TEST(SharedRoutines, straight_finish_gap_needs_short_gap_same_speed_and_direction) {
  const std::vector<double> x = {0, 10, 20, 20};
  const std::vector<double> y = {0, 0, 0, 10};
  const FinishGapPositions positions{x, y, 1.0};
  // The reference step covers 10 units in the 10'000 ms passed with it below, which sets the speed
  // and direction a gap has to match.
  const PlanarStep reference{10, 0};
  struct Case {
    std::vector<double> ts;
    std::size_t a, b;
    bool straight;
  };
  // The second case is 1 ms too long, the third covers 10 units in 4 s, the fourth keeps the speed
  // but heads along y, and the last has no duration to take a speed from.
  const std::vector<Case> cases = {
      {{0, 10'000, 20'000, 30'000}, 0, 1, true},
      {{0, 10'001, 20'000, 30'000}, 0, 1, false},   // longer than 10 s
      {{0, 4'000, 20'000, 30'000}, 0, 1, false},    // 2.5 times the speed
      {{0, 10'000, 20'000, 30'000}, 2, 3, false},   // turned by 90 degrees
      {{0, 0, 20'000, 30'000}, 0, 1, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(is_straight_finish_gap(cases[i].ts, positions, cases[i].a, cases[i].b, reference, 10'000),
              cases[i].straight)
        << i;
  }
  // A step whose squared length underflows to 0 (a longitude step of 1.2207e-162 degrees near 0, 0)
  // is no step, even though its length is not 0 and, over as short a time, its speed and direction
  // match the reference's.
  const std::vector<double> tiny_x = {0, -1.2207e-162};
  const std::vector<double> tiny_y = {0, 0};
  const FinishGapPositions tiny{tiny_x, tiny_y, 1.0};
  const std::vector<double> brief = {0, 1.2207e-159};
  EXPECT_FALSE(is_straight_finish_gap(brief, tiny, 0, 1, PlanarStep{-10, 0}, 10'000));
  const std::vector<double> ten_metres_x = {0, -10};
  const FinishGapPositions normal{ten_metres_x, tiny_y, 1.0};
  // The same direction and speed at a normal size is accepted, so the refusal above comes from the
  // step's size alone.
  EXPECT_TRUE(is_straight_finish_gap(std::vector<double>{0, 10'000}, normal, 0, 1, PlanarStep{-10, 0}, 10'000));
}

TEST(SharedRoutines, finish_gap_choice_selects_its_time) {
  RaceCutFinishGap gap;
  gap.before_ts = 1;
  gap.after_ts = 2;
  gap.estimated_ts = 3;
  // With no choice the estimate is used as the time, yet the gap does not count as resolved to it:
  // that takes an explicit choice.
  EXPECT_EQ(chosen_finish_time(gap), 3);
  EXPECT_FALSE(finish_gap_resolves_to(gap, 3));  // no choice made
  gap.choice = "last_point";
  EXPECT_EQ(chosen_finish_time(gap), 1);
  EXPECT_TRUE(finish_gap_resolves_to(gap, 1));
  gap.choice = "next_point";
  EXPECT_EQ(chosen_finish_time(gap), 2);
  // An open decision outweighs a choice that already matches the time.
  gap.requires_decision = true;
  EXPECT_FALSE(finish_gap_resolves_to(gap, 2));
}

TEST(SharedRoutines, change_direction_ignores_tiny_changes_and_stalled_time) {
  struct Case {
    std::vector<double> ts;
    std::vector<double> v;
    std::optional<int> direction;
  };
  // Row 1 is compared with row 0. A change of 5e-10 is ignored and one of 2e-9 counts, so the
  // threshold lies between them. Equal times or a NaN in either series give no direction, which is
  // different from a direction of 0.
  const std::vector<Case> cases = {
      {{0, 1}, {5, 5.0000000005}, std::nullopt},
      {{0, 1}, {5, 5.000000002}, 1},
      {{0, 1}, {5, 4}, -1},
      {{1, 1}, {5, 4}, std::nullopt},
      {{NAN, 1}, {5, 4}, std::nullopt},
      {{0, 1}, {5, NAN}, std::nullopt},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(change_direction_at_row(cases[i].ts, cases[i].v, 1), cases[i].direction) << i;
  }
}

TEST(SharedRoutines, extreme_row_searches_two_minutes_and_prefers_the_later_tie) {
  std::vector<LegLogColumns> logs(1);
  // The window includes its end: 120'000 is searched, while 120'001 is left out although its x of
  // 100 would win. The NaN in the first row is skipped and does not spoil the comparison.
  logs[0].ts_ms = {0, 60'000, 120'000, 120'001};
  logs[0].x = {NAN, 5, 5, 100};
  logs[0].y = {0, 1, 2, 0};
  const auto best = extreme_row_along_direction(logs, 0, 0, 1, 0);
  ASSERT_TRUE(best);
  EXPECT_EQ(best->projection, 5);
  EXPECT_EQ(best->y, 2);  // the later of the two equal projections
  // Every row inside the window is now NaN, so there is no extreme to return. The column is also
  // one entry shorter than the times.
  logs[0].x = {NAN, NAN, NAN};
  EXPECT_FALSE(extreme_row_along_direction(logs, 0, 0, 1, 0));
}

TEST(SharedRoutines, boat_scene_turns_hulls_and_measures_their_approach) {
  // The second outline has no points. It still produces an empty hull, so hull positions keep
  // matching outline positions.
  const std::vector<BoatOutline> outlines = {{{-1, -2}, {1, -2}, {0, 2}}, {}};
  BoatSceneRequest request;
  request.device = {10, 20};
  request.outlines = outlines;
  request.cog_known = true;
  request.cog_deg = 90;
  request.heading_known = false;
  request.include_device_point = true;
  request.segment = BoatSegment{{14, 10}, {14, 30}};
  const BoatSceneGeometry g = build_boat_scene_geometry(request);
  ASSERT_EQ(g.cog_hulls.size(), 2u);
  EXPECT_TRUE(g.cog_hulls[1].empty());
  EXPECT_NEAR(g.cog_hulls[0][2].x, 12, 1e-9);  // the bow (0, 2) turned to the east
  EXPECT_NEAR(g.cog_hulls[0][2].y, 20, 1e-9);
  EXPECT_TRUE(g.heading_hulls.empty());
  ASSERT_TRUE(g.cog_distance && g.heading_distance);
  EXPECT_NEAR(g.cog_distance->meters, 2, 1e-9);    // bow to the line
  // The line at x = 14 is 4 from the device at x = 10, twice the distance measured from the bow at
  // x = 12.
  EXPECT_EQ(g.heading_distance->boat, request.device);  // no hulls: from the device point
  EXPECT_EQ(g.heading_distance->meters, 4);

  // Turned east, the hull reaches from x = 8 to x = 12, so a line at x = 11 cuts it and the
  // distance is 0.
  request.segment = BoatSegment{{11, 10}, {11, 30}};  // through the hull
  EXPECT_EQ(build_boat_scene_geometry(request).cog_distance->meters, 0);
  // The crossing point lies on the line: x = 0.3 exactly, not the edge's 0.30000000000000004.
  const BoatOutline hull = {{-1, -2}, {1, -2}, {0, 2}};
  // The line cuts the hull twice, at y = -2 on the stern edge and higher up on the side; the stern
  // crossing is the one reported.
  const BoatLineDistance crossed = boat_line_distance({0, 0}, {&hull, 1}, BoatSegment{{0.3, -10}, {0.3, 10}});
  EXPECT_EQ(crossed.boat, (BoatPoint{0.3, -2}));
  EXPECT_EQ(crossed.line, crossed.boat);
  EXPECT_EQ(crossed.meters, 0);
  request.cog_deg = 0;
  request.segment.reset();
  const BoatSceneGeometry still = build_boat_scene_geometry(request);
  // A course of 0 leaves the outline unturned, so (-1, -2) is only shifted by the device position
  // (10, 20) and can be compared exactly.
  EXPECT_EQ(still.cog_hulls[0][0], (BoatPoint{9, 18}));
  EXPECT_FALSE(still.cog_distance);
  EXPECT_EQ(json::to_compact(*boat_scene_geometry_to_value(still).find("contractName")), "\"BrightwakeBoatSceneGeometry\"");
}

}  // namespace
}  // namespace bw::core
