// Offset mark refinement: the nearest passage row, the sharpest turn within 3 s of it, and the
// anchor row when the passage gives nothing.
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/offset_marks/offset_mark_refinement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "brightwake/core/numeric/numbers.h"

namespace bw::core {
namespace {

// One fix a second along x from the origin, turning north at `corner_row` (none when negative).
struct RefinementTrack {
  std::vector<double> ts, x, y;
  explicit RefinementTrack(int rows, int corner_row = -1) {
    for (int i = 0; i < rows; ++i) {
      ts.push_back(1000.0 * i);
      const bool after = corner_row >= 0 && i > corner_row;
      x.push_back(after ? corner_row : i);
      y.push_back(after ? i - corner_row : 0);
    }
  }
  OffsetMarkTrack view() const { return {ts, x, y}; }
};

TEST(OffsetMarkRefinement, keeps_the_nearest_row_on_a_straight_track) {
  const RefinementTrack t(30);
  const OffsetMarkPoint p = refine_offset_mark_point({0, 29, 5}, t.view(), {10.2, 3});
  EXPECT_EQ(p.x, 10);
  EXPECT_EQ(p.y, 0);
}

TEST(OffsetMarkRefinement, moves_to_a_corner_in_or_near_the_window) {
  // Nearest row 10; a right angle 2 s later is chosen; one 6 s later pulls the choice to row 13.
  for (const auto& [corner, expected_x, expected_y] : {std::tuple{12, 12.0, 0.0}, {16, 13.0, 0.0}}) {
    const RefinementTrack t(40, corner);
    const OffsetMarkPoint p = refine_offset_mark_point({0, 39, 0}, t.view(), {10, -1});
    EXPECT_EQ(p.x, expected_x) << corner;
    EXPECT_EQ(p.y, expected_y) << corner;
  }
}

TEST(OffsetMarkRefinement, falls_back_to_the_anchor_row) {
  RefinementTrack t(10);
  EXPECT_EQ(refine_offset_mark_point({5, 4, 7}, t.view(), {0, 0}).x, 7);  // first after last
  for (double& v : t.x) v = kNan;
  EXPECT_TRUE(std::isnan(refine_offset_mark_point({0, 9, 3}, t.view(), {0, 0}).x));  // nothing usable
  t = RefinementTrack(10);
  t.x[2] = kNan;
  EXPECT_EQ(refine_offset_mark_point({0, 9, 3}, t.view(), {0, 0}).x, 0);
  EXPECT_TRUE(std::isnan(refine_offset_mark_point({0, 9, 50}, t.view(), {0, 0}).x));  // anchor outside
}

TEST(OffsetMarkRefinement, ties_keep_the_earlier_row) {
  const RefinementTrack t(10);
  EXPECT_EQ(refine_offset_mark_point({0, 9, 0}, t.view(), {4.5, 0}).x, 4);
  OffsetMarkTrack view = t.view();
  EXPECT_EQ(nearer_track_row(4, 5, view, {4.5, 0}), 4u);
  EXPECT_EQ(nearer_track_row(4, 6, view, {5.9, 0}), 6u);
}

}  // namespace
}  // namespace bw::core
