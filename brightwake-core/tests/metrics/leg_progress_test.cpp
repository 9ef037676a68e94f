// Leg progress: fragments of usable rows measured towards the leg's target or along the wind,
// whole and split by tack.
#include "brightwake/core/metrics/leg_progress.h"
#include "brightwake/core/numeric/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace bw::core {
namespace {

// The column points at the vector's own memory instead of copying it, so the vector must outlive
// the column and must not be resized meanwhile. An empty vector gives a default column, which
// stands for an absent one.
WindSourceColumn column_of(const std::vector<double>& values) {
  if (values.empty()) return {};
  return {SourceScalar::f64, reinterpret_cast<const std::uint8_t*>(values.data()), values.size()};
}

// A track moving 10 m north per 5 s row; columns left empty are absent.
struct ProgressTrack {
  std::vector<double> ts, x, y, seq, leg, leg_kind, starboard;
  // Fills time in milliseconds and position only. Sequence, leg, leg kind and tack stay empty,
  // hence absent, until a test assigns them.
  explicit ProgressTrack(std::size_t rows) {
    for (std::size_t i = 0; i < rows; ++i) {
      ts.push_back(5000.0 * static_cast<double>(i));
      x.push_back(0);
      y.push_back(10.0 * static_cast<double>(i));
    }
  }
  // The columns refer to this track's vectors, so they are valid only while the track lives
  // unchanged. The row count is taken from the times, so the other filled vectors must be as long.
  LegProgressColumns columns() const {
    return {column_of(ts),  column_of(x),        column_of(y),         column_of(seq), column_of(leg),
            column_of(leg_kind), column_of(starboard), static_cast<std::uint64_t>(ts.size())};
  }
};

using Spans = std::vector<MetricRowSpan>;

TEST(LegProgress, fragments_are_measured_along_the_wind_or_towards_the_target) {
  struct Case {
    const char* name;
    ProgressTrack track;
    Spans spans;
    double wind;
    std::vector<LegTargetPoint> targets;
    double progress_m, seconds;
    std::uint64_t fragments, exact, wind_axis, rejected;
  };
  ProgressTrack plain(11);
  // Eleven rows make ten steps, 100 m in 50 s. Kind -1 reverses the sign of that distance, giving
  // -100 m over the same time.
  ProgressTrack downwind(11);
  downwind.leg_kind.assign(11, -1);
  ProgressTrack reach(11);
  reach.leg_kind.assign(11, 2);
  reach.leg.assign(11, 4);
  ProgressTrack gap(6);
  // The number jumps from 2 to 4 between rows 1 and 2, which leaves rows 0-1 and 2-5: 10 + 30 = 40
  // m in 5 + 15 = 20 s.
  gap.seq = {1, 2, 4, 5, 6, 7};
  ProgressTrack kind_zero(11);
  kind_zero.leg_kind.assign(11, 0);
  ProgressTrack stalled(3);
  // Three rows at one instant have distance but no duration, so no speed can be formed and the
  // fragment is rejected.
  stalled.ts = {0, 0, 0};
  ProgressTrack saturated(2);
  saturated.seq = {1e19, 1e19};  // both beyond the 64-bit range: no successor, two one-row fragments
  ProgressTrack holes(6);
  holes.x[2] = kNan;  // row 2 is unusable: fragments 0-1 and 3-5
  // Spans are not joined when they touch: rows 5-10 and 0-4 give 5 + 4 = 9 steps, 90 m, and the
  // step from row 4 to 5 is lost. The target case uses an east wind, which alone would give 0 m,
  // so its 100 m must come from the distance shrinking from 500 to 400. A target of another leg or
  // without a finite position falls back to the wind.
  const Case cases[] = {
      {"north into a north wind", plain, {{0, 11}}, 0, {}, 100, 50, 1, 0, 1, 0},
      {"leg kind -1 counts away from the wind", downwind, {{0, 11}}, 0, {}, -100, 50, 1, 0, 1, 0},
      {"east wind sees no progress", plain, {{0, 11}}, 90, {}, 0, 50, 1, 0, 1, 0},
      {"a target 500 m then 400 m away", reach, {{0, 11}}, 90, {{4, 0, 500}}, 100, 50, 1, 1, 0, 0},
      {"a target without finite x", reach, {{0, 11}}, 0, {{4, kNan, 0}}, 100, 50, 1, 0, 1, 0},
      {"another leg's target", reach, {{0, 11}}, 0, {{5, 300, 0}}, 100, 50, 1, 0, 1, 0},
      {"touching spans are two fragments", plain, {{5, 11}, {0, 5}}, 0, {}, 90, 45, 2, 0, 2, 0},
      {"a sequence gap splits", gap, {{0, 6}}, 0, {}, 40, 20, 2, 0, 2, 0},
      {"leg kind 0 counts nothing", kind_zero, {{0, 11}}, 0, {}, 0, 0, 0, 0, 0, 0},
      {"one-row and timeless fragments are rejected", stalled, {{0, 1}, {0, 3}}, 0, {}, 0, 0, 0, 0, 0, 2},
      {"an unusable row ends a fragment", holes, {{0, 6}}, 0, {}, 30, 15, 2, 0, 2, 0},
      {"no wind direction", plain, {{0, 11}}, kNan, {}, 0, 0, 0, 0, 1, 1},
      {"a sequence number at the top of the range", saturated, {{0, 2}}, 0, {}, 0, 0, 0, 0, 0, 2},
  };
  for (const Case& c : cases) {
    const LegProgress p = accumulate_leg_progress(c.track.columns(), c.spans, c.wind, c.targets);
    // Projection on the wind goes through floating-point trigonometry, so an east wind gives
    // nearly 0 rather than exactly 0.
    EXPECT_NEAR(p.progress_m, c.progress_m, 1e-9) << c.name;
    EXPECT_DOUBLE_EQ(p.seconds, c.seconds) << c.name;
    EXPECT_EQ(p.fragment_count, c.fragments) << c.name;
    EXPECT_EQ(p.exact_target_count, c.exact) << c.name;
    EXPECT_EQ(p.wind_axis_count, c.wind_axis) << c.name;
    EXPECT_EQ(p.rejected_count, c.rejected) << c.name;
    EXPECT_EQ(p.has_value, c.seconds > 0 && c.fragments > 0) << c.name;
    EXPECT_FALSE(p.port) << c.name;
  }
  // 100 m in 50 s is 2 m/s, and the factor turns that into about 3.888 knots.
  const LegProgress north = accumulate_leg_progress(plain.columns(), Spans{{0, 11}}, 0, {});
  EXPECT_NEAR(north.vmg_kn, 100.0 / 50.0 * 1.943844492, 1e-12);
}

// The tack changes between rows 12 and 13, and the step across belongs to starboard because it
// ends on row 13. Port keeps two steps, 20 m, and starboard three, 30 m, which together make the
// 50 m of the whole.
TEST(LegProgress, split_shares_each_step_to_the_side_of_its_end_row) {
  ProgressTrack track(16);
  track.starboard.assign(16, 0);
  for (int r = 13; r < 16; ++r) track.starboard[static_cast<std::size_t>(r)] = 1;
  const LegProgress p = accumulate_leg_progress_split(track.columns(), Spans{{10, 16}}, 0, {});
  // The sides are optional and must be present before they are dereferenced.
  ASSERT_TRUE(p.port && p.starboard);
  EXPECT_DOUBLE_EQ(p.port->progress_m, 20);  // rows 10 to 12
  EXPECT_DOUBLE_EQ(p.port->seconds, 10);
  EXPECT_DOUBLE_EQ(p.starboard->progress_m, 30);  // rows 12 to 15
  EXPECT_DOUBLE_EQ(p.starboard->seconds, 15);
  EXPECT_DOUBLE_EQ(p.port->progress_m + p.starboard->progress_m, p.progress_m);
  EXPECT_TRUE(p.starboard->has_value);
  EXPECT_NEAR(p.starboard->vmg_kn, 2 * 1.943844492, 1e-12);
}

// Long runs of one tack are walked over whole: each side must still get exactly the steps that
// end on its rows, across read blocks, tack changes, a sequence gap and an unusable row.
TEST(LegProgress, split_sides_match_the_steps_row_by_row_over_long_runs) {
  constexpr std::size_t kRows = 1300;
  ProgressTrack track(kRows);
  track.leg.assign(kRows, 1);
  track.leg_kind.assign(kRows, 1);
  double y = 0;
  for (std::size_t i = 0; i < kRows; ++i) {
    // Steps vary from 1 to 7 m, so a step credited to the wrong side or counted twice changes the
    // sums. Equal steps could hide an exchange of two rows.
    y += static_cast<double>(i % 7 + 1);
    track.y[i] = y;
    // The number goes from 699 to 705 at row 700, which breaks the track there.
    track.seq.push_back(static_cast<double>(i + (i >= 700 ? 5 : 0)));
    // Tack changes inside a block, on either side of the block edge at 512 and one row long.
    const bool starboard = (i >= 100 && i < 300) || (i >= 510 && i < 514) || i == 800 || i >= 1000;
    track.starboard.push_back(starboard ? 1 : 0);
  }
  track.x[900] = kNan;
  double port_m = 0, port_s = 0, starboard_m = 0, starboard_s = 0;
  // This plain walk is the reference: each step goes to the side of its end row. The missing x at
  // row 900 spoils two steps, the one into it and the one out of it.
  for (std::size_t i = 1; i < kRows; ++i) {
    if (i == 700 || i == 900 || i == 901) continue;  // no step across the gap or the unusable row
    const double dy = track.y[i] - track.y[i - 1], dt = (track.ts[i] - track.ts[i - 1]) / 1000;
    (track.starboard[i] == 1 ? starboard_m : port_m) += dy;
    (track.starboard[i] == 1 ? starboard_s : port_s) += dt;
  }
  const LegProgress p = accumulate_leg_progress_split(track.columns(), Spans{{0, kRows}}, 0, {});
  ASSERT_TRUE(p.port && p.starboard);
  // The fragments are rows 0-699, 700-899 and 901-1299.
  EXPECT_EQ(p.fragment_count, 3u);
  EXPECT_NEAR(p.port->progress_m, port_m, 1e-6);
  EXPECT_NEAR(p.port->seconds, port_s, 1e-9);
  EXPECT_NEAR(p.starboard->progress_m, starboard_m, 1e-6);
  EXPECT_NEAR(p.starboard->seconds, starboard_s, 1e-9);
  EXPECT_NEAR(p.progress_m, port_m + starboard_m, 1e-6);
  // Exact equality is wanted: asking for the split must not change the overall totals, not even by
  // rounding.
  const LegProgress whole = accumulate_leg_progress(track.columns(), Spans{{0, kRows}}, 0, {});
  EXPECT_EQ(whole.progress_m, p.progress_m);
  EXPECT_EQ(whole.seconds, p.seconds);
}

// Without leg columns this form returns an empty result, though the same track can be measured
// along the wind by the general form. The span's end is exclusive: {2, 7} covers rows 2 to 6, four
// steps, 40 m.
TEST(LegProgress, race_form_needs_leg_columns_and_reads_one_span) {
  ProgressTrack plain(11);
  EXPECT_EQ(accumulate_race_leg_progress(plain.columns(), {0, 11}, 0, {}), LegProgress{}) << "no leg columns";
  ProgressTrack legs(11);
  legs.leg.assign(11, 1);
  legs.leg_kind.assign(11, 1);
  const LegProgress p = accumulate_race_leg_progress(legs.columns(), {2, 7}, 0, {});
  EXPECT_DOUBLE_EQ(p.progress_m, 40);
  EXPECT_EQ(p.fragment_count, 1u);
}

// Leg 2 has candidates at 50, 40 and 40; the smallest wins and the tie goes to the one listed
// first. Candidates with a NaN are left out, and the result is ordered by leg, not by input.
TEST(LegProgress, earliest_transition_of_each_leg_in_leg_order) {
  const std::vector<LegTransition> candidates = {
      {2, 50, 0, 0, 0}, {1, 70, 0, 0, 1}, {2, 40, 0, 0, 2}, {2, 40, 1, 1, 3}, {3, kNan, 0, 0, 4}, {0, 10, kNan, 0, 5}};
  EXPECT_EQ(earliest_leg_transitions(candidates),
            (std::vector<LegTransition>{{1, 70, 0, 0, 1}, {2, 40, 0, 0, 2}}));
}

}  // namespace
}  // namespace bw::core
