// The leg segmentation kernel: method choice, pre-start, course legs with their thresholds, the
// kind vote and the numbering of legs across offset visits.
#include "brightwake/core/legs/leg_segmentation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace bw::core {
namespace {

constexpr double N = NAN;

std::vector<double> ramp(std::size_t n, double step) {
  std::vector<double> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(step * static_cast<double>(i));
  return out;
}

// Leg numbers with NaN written as -99 so vectors compare.
std::vector<double> comparable(std::vector<double> v) {
  for (double& x : v) {
    if (!std::isfinite(x)) x = -99;
  }
  return v;
}

TEST(LegSegmentation, race_types_of_the_windward_leeward_family) {
  struct Case {
    const char* text;
    bool family;
    bool loop;
  };
  for (const Case& c : std::vector<Case>{{" Fleet Race ", true, false},
                                         {"WW/LW", true, false},
                                         {"WW/LW_Offset", true, false},
                                         {"outer/inner-loop", true, true},
                                         {"ww-lw offset", false, false},
                                         {"SailGP WW/LW Reaching Start", false, false},
                                         // A "-" or "_" at an end leaves a space there.
                                         {"_WW/LW", false, false},
                                         {"outer/inner loop-", false, false},
                                         {"ww/lw__offset", true, false},
                                         {"", false, false}}) {
    EXPECT_EQ(is_windward_leeward_race_type(c.text), c.family) << c.text;
    EXPECT_EQ(is_outer_inner_loop_race_type(c.text), c.loop) << c.text;
  }
  EXPECT_EQ(normalize_race_type("  Fleet RACE "), "ww/lw");
  EXPECT_EQ(normalize_race_type(normalize_race_type(" Fleet Race")), "ww/lw");
}

TEST(LegSegmentation, numbers_legs_and_skips_the_fleets_offset_leg) {
  EXPECT_EQ(number_legs({0, 1, 1, -1, 1, 3, -1}, {}), (std::vector<double>{0, 1, 1, 2, 3, 4, 5}));
  EXPECT_EQ(number_legs({1, -1, 1, -1}, {2}), (std::vector<double>{1, 2, 3, 5}));
  EXPECT_EQ(number_legs({1, 0, 1}, {}), (std::vector<double>{1, 0, 1}));
  EXPECT_EQ(comparable(number_legs({1, N, -1}, {})), (std::vector<double>{1, -99, 2}));
}

TEST(LegSegmentation, sail_gp_legs_follow_the_source_column) {
  LegSegmentationInput in;
  in.ts = {0, 1000, 2000, 3000, 4000};
  in.updistabs = ramp(5, 1);
  in.changes = std::vector<double>(5, 0);
  in.upwindleg = std::vector<double>(5, 1);
  in.sail_gp_legs = {-3, 1.0, 2.4, N, 3};
  in.race_type = "ww/lw";
  in.is_sail_gp_csv = true;
  const LegSegmentationResult r = segment_legs(in);
  EXPECT_EQ(comparable(r.leg), (std::vector<double>{0, 1, 2, -99, 3}));
  EXPECT_EQ(comparable(r.leg_kind), (std::vector<double>{0, 2, -1, -99, 1}));

  in.race_start_time = 2500;  // samples before a usable start are leg 0 wherever they lie
  EXPECT_EQ(comparable(segment_legs(in).leg), (std::vector<double>{0, 0, 0, -99, 3}));
}

TEST(LegSegmentation, change_point_legs_split_at_every_change_without_thresholds) {
  LegSegmentationInput in;
  in.ts = ramp(6, 1000);
  in.updistabs = {0, 1, 2, 1, N, N};
  in.changes = {0, 0, 0, 1, 0, 1};
  in.upwindleg = {0, 0, 0, 0, 0, 0};
  const LegSegmentationResult r = segment_legs(in);
  EXPECT_EQ(r.leg, (std::vector<double>{1, 1, 1, 2, 2, 3}));
  // The stretch without distance at its ends ends upwind after the vote.
  EXPECT_EQ(r.leg_kind, (std::vector<double>{1, 1, 1, 1, 1, 1}));
  in.updistabs = {0, 1, 2, 1, 0, 0};
  EXPECT_EQ(segment_legs(in).leg_kind, (std::vector<double>{1, 1, 1, -1, -1, 1}));
}

TEST(LegSegmentation, a_leg_without_direction_flags_takes_its_kind_from_the_distance_made) {
  const struct {
    const char* name;
    double leg;
    std::vector<double> upwindleg, updistabs;
    double kind;
  } cases[] = {
      {"falls without flags", 3, {0, 0, 0}, {50, 30, 10}, -1},
      {"falls, flags not finite", 3, {N, N, N}, {50, 60, 10}, -1},
      {"rises without flags", 3, {0, N, 0}, {10, 0, 50}, 1},
      {"ends level", 3, {0, 0, 0}, {20, 5, 20}, 1},
      {"no distance at the end", 3, {0, 0, 0}, {50, 30, N}, 1},
      {"flags outvote the distance", 3, {0, 1, 0}, {50, 30, 10}, 1},
      {"before the first leg", 0, {0, 0, 0}, {50, 30, 10}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(vote_leg_kind(c.leg, 0, 2, c.upwindleg, c.updistabs), c.kind) << c.name;
  // Only the leg's own ends count: rows 1 to 3 fall from 50 to 40 though the log rises overall.
  EXPECT_EQ(vote_leg_kind(2, 1, 3, {0, 0, 0, 0, 0}, {0, 50, 60, 40, 100}), -1);
}

// A course of 1 Hz samples: up 300 m in 300 s, down 300 m, with a short dip inside the first leg.
LegSegmentationInput course() {
  LegSegmentationInput in;
  for (int i = 0; i < 600; ++i) {
    in.ts.push_back(1000.0 * i);
    double up = i < 300 ? i : 600 - i;
    if (i >= 100 && i < 110) up = 100 - (i - 100);  // 10 s of going down: below both thresholds
    in.updistabs.push_back(up);
    in.upwindleg.push_back(i < 300 && !(i >= 100 && i < 110) ? 1 : -1);
  }
  in.changes.assign(600, 0);
  in.race_type = "gate start";
  return in;
}

TEST(LegSegmentation, course_legs_absorb_stretches_below_the_minimum_distance_or_time) {
  const LegSegmentationResult r = segment_legs(course());
  ASSERT_EQ(r.leg.size(), 600u);
  EXPECT_EQ(r.leg[0], 1);
  EXPECT_EQ(r.leg[105], 1);
  EXPECT_EQ(r.leg_kind[105], 1);
  EXPECT_EQ(r.leg[299], 1);
  EXPECT_EQ(r.leg[300], 2);
  EXPECT_EQ(r.leg_kind[599], -1);

  LegSegmentationInput long_minimum = course();
  long_minimum.min_leg_dist_m = 350;  // the downwind leg covers 300 m only
  EXPECT_EQ(segment_legs(long_minimum).leg[599], 1);
}

TEST(LegSegmentation, course_legs_start_after_a_usable_race_start) {
  LegSegmentationInput in = course();
  in.race_start_time = 50000;
  LegSegmentationResult r = segment_legs(in);
  EXPECT_EQ(r.leg[49], 0);
  EXPECT_EQ(r.leg_kind[49], 0);
  EXPECT_EQ(r.upwindleg[49], 0);
  EXPECT_EQ(r.leg[50], 1);

  in.race_start_time = 599000 + 3600001.0;  // more than an hour after the last sample
  r = segment_legs(in);
  EXPECT_EQ(r.leg[0], 1);

  in.race_start_time = 599000 + 3600000.0;  // every sample before the start: segmented from 0
  r = segment_legs(in);
  EXPECT_EQ(r.upwindleg[0], -1);  // zeroed flags read downwind outside the windward-leeward family
  EXPECT_EQ(r.leg[0], 1);
  EXPECT_EQ(r.leg_kind[599], -1);
}

TEST(LegSegmentation, windward_leeward_course_starts_upwind_and_ties_keep_the_previous_sign) {
  LegSegmentationInput in;
  in.ts = ramp(90, 1000);
  in.updistabs = std::vector<double>(90, N);
  for (int i = 0; i < 30; ++i) in.updistabs[static_cast<std::size_t>(i)] = -i;  // going down, but the first leg is upwind
  in.changes.assign(90, 0);
  in.changes[30] = in.changes[60] = 1;
  in.upwindleg.assign(90, 0);
  in.race_type = "WW/LW Reaching Start";
  in.min_leg_dist_m = 1;
  const LegSegmentationResult r = segment_legs(in);
  EXPECT_EQ(r.leg[0], 1);
  EXPECT_EQ(r.leg[89], 1);  // later segments without distance make no progress and extend the leg
  EXPECT_EQ(r.upwindleg[89], 1);
}

TEST(LegSegmentation, windward_leeward_legs_after_the_first_take_their_kind_from_the_distance_made) {
  // up 60 m, down 60 m, up 60 m at 1 Hz with flags that cannot decide
  LegSegmentationInput in;
  in.ts = ramp(180, 1000);
  for (int i = 0; i < 180; ++i) in.updistabs.push_back(i < 60 ? i : i < 120 ? 120 - i : i - 120);
  in.changes.assign(180, 0);
  in.changes[60] = in.changes[120] = 1;
  in.upwindleg.assign(180, 0);
  in.race_type = "WW/LW";
  in.min_leg_dist_m = 10;
  const LegSegmentationResult r = segment_legs(in);
  EXPECT_EQ(r.leg_kind[30], 1);
  EXPECT_EQ(r.leg_kind[90], -1);
  EXPECT_EQ(r.leg_kind[150], 1);
  EXPECT_EQ(r.leg[30] + 2, r.leg[150]);
}

TEST(LegSegmentation, empty_and_unequal_inputs_are_cut_to_the_shortest) {
  LegSegmentationInput in;
  in.upwindleg = {1, 1};
  const LegSegmentationResult empty = segment_legs(in);
  EXPECT_TRUE(empty.leg.empty());
  EXPECT_EQ(empty.upwindleg, (std::vector<double>{1, 1}));
  in.ts = {0, 1000, 2000};
  in.updistabs = {0, 1};
  in.changes = {0, 0, 0};
  in.upwindleg = {1, 1, 1, 1};
  const LegSegmentationResult cut = segment_legs(in);
  EXPECT_EQ(cut.leg.size(), 2u);
  EXPECT_EQ(cut.upwindleg.size(), 4u);
}

// The kernel over a log's stored floats gives what it gives over the same values widened: with
// gaps, infinities, change values around the threshold, changes inside and across blocks of four,
// a pre-start, flags beyond the other lists, and every method.
TEST(LegSegmentation, stored_floats_segment_as_their_widened_values) {
  const double inf = INFINITY;
  auto with_floats = [](LegSegmentationInput in, std::vector<float>& up, std::vector<float>& changes,
                        std::vector<float>& flags) {
    up.assign(in.updistabs.begin(), in.updistabs.end());
    changes.assign(in.changes.begin(), in.changes.end());
    flags.assign(in.upwindleg.begin(), in.upwindleg.end());
    // The reference run gets the widened floats, with non-finite flags as NaN, as reading them gives.
    in.updistabs.assign(up.begin(), up.end());
    in.changes.assign(changes.begin(), changes.end());
    in.upwindleg.assign(flags.begin(), flags.end());
    for (double& flag : in.upwindleg) flag = std::isfinite(flag) ? flag : N;
    return in;
  };
  std::vector<LegSegmentationInput> cases;
  LegSegmentationInput flags = course();
  cases.push_back(flags);
  LegSegmentationInput family = course();
  family.race_type = "ww/lw";
  family.min_leg_dist_m = 50;
  for (std::size_t i : {37u, 120u, 121u, 300u, 303u, 451u}) family.changes[i] = 1;
  family.changes[200] = 1e-10;  // below the threshold: no change
  family.changes[250] = 2e-9;
  family.changes[260] = -inf;
  family.changes[270] = N;
  family.changes[280] = -0.0;
  family.updistabs[299] = inf;
  family.updistabs[450] = N;
  cases.push_back(family);
  LegSegmentationInput started = family;
  started.race_start_time = 40000;
  cases.push_back(started);
  LegSegmentationInput plain = family;  // no race type: change points
  plain.race_type.clear();
  cases.push_back(plain);
  LegSegmentationInput short_tail = family;  // a length that is no multiple of four
  for (auto* column : {&short_tail.updistabs, &short_tail.changes, &short_tail.upwindleg}) column->resize(599);
  short_tail.changes[598] = 1;
  cases.push_back(short_tail);
  LegSegmentationInput odd_flags = course();  // flags that are not finite, and more flags than times
  odd_flags.upwindleg[20] = inf;
  odd_flags.upwindleg[21] = -inf;
  odd_flags.upwindleg[22] = N;
  odd_flags.upwindleg.push_back(inf);
  odd_flags.upwindleg.push_back(-1);
  odd_flags.race_start_time = 10000;
  cases.push_back(odd_flags);
  LegSegmentationInput all_before = family;  // every sample before the start: the flags read as zero
  all_before.race_start_time = 599000 + 3600000.0;
  all_before.upwindleg[20] = inf;
  cases.push_back(all_before);
  LegSegmentationInput all_before_flags = odd_flags;  // read by flags, which are then all zero: one leg
  all_before_flags.race_start_time = 599000 + 3600000.0;
  cases.push_back(all_before_flags);
  LegSegmentationInput source_legs = family;
  source_legs.is_sail_gp_csv = true;
  source_legs.sail_gp_legs.assign(600, 2);
  source_legs.upwindleg.push_back(inf);
  cases.push_back(source_legs);

  for (std::size_t k = 0; k < cases.size(); ++k) {
    std::vector<float> up, changes, flags;
    const LegSegmentationInput widened = with_floats(cases[k], up, changes, flags);
    LegSegmentationInput stored = widened;
    stored.updistabs.clear();
    stored.changes.clear();
    stored.upwindleg.clear();
    stored.reads_stored_f32 = true;
    stored.stored_updistabs = up;
    stored.stored_changes = changes;
    stored.stored_upwindleg = flags;
    const LegSegmentationResult want = segment_legs(widened);
    const LegSegmentationResult got = segment_legs(stored);
    EXPECT_EQ(comparable(got.leg), comparable(want.leg)) << k;
    EXPECT_EQ(comparable(got.leg_kind), comparable(want.leg_kind)) << k;
    EXPECT_EQ(comparable(got.upwindleg), comparable(want.upwindleg)) << k;
    EXPECT_EQ(got.upwindleg.size(), flags.size()) << k;
    const double legs_found = *std::max_element(want.leg.begin(), want.leg.end());
    EXPECT_EQ(legs_found >= 2, k != 7) << k;  // legs were found (all zero flags make one)
  }
}

}  // namespace
}  // namespace bw::core
