// Levels of detail: which rows each level keeps on small tracks, the gap threshold, the log whose
// last rows have no position, and the generated 3-hour track whose start, end and tacks survive
// every level within its tolerance.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "brightwake/core/windows/track/geometry/track_levels.h"
#include "session/maneuver_detection/synthetic_track.h"
#include "windows/track/track_fixture.h"

namespace bw::core {
namespace {

using track_fixture::append_log;
using track_fixture::seconds;

struct Track {
  Bytes bytes;
  TrackPreparedLog log;
  TrackColumnViews views;
};

Track track_of(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& ts) {
  Track t;
  t.log = append_log(t.bytes, "a", x, y, ts);
  t.views = *resolve_track_column_views(t.bytes, t.log);
  return t;
}

std::vector<std::uint64_t> kept(const Track& t, std::uint32_t level, double gap = 6000) {
  return track_level_rows(t.views, t.log.row_count, level, gap).to_vector();
}

TEST(TrackLevels, simplified_levels_keep_the_ends_and_the_corners_of_small_tracks) {
  // An L: (0,0) -> (120,0) -> (120,120), a row per metre and per second (120 is a multiple of every
  // tolerance, so the corner row passes each radial filter).
  std::vector<double> lx, ly;
  for (int i = 0; i <= 120; ++i) lx.push_back(i), ly.push_back(0);
  for (int i = 1; i <= 120; ++i) lx.push_back(120), ly.push_back(i);
  const Track corner = track_of(lx, ly, seconds(lx.size()));
  std::vector<double> sx(50), sy(50, 0.0);
  for (int i = 0; i < 50; ++i) sx[i] = 3.0 * i;
  const Track straight = track_of(sx, sy, seconds(50));
  for (std::uint32_t level = 1; level <= 4; ++level) {
    EXPECT_EQ(kept(corner, level, 1e9), (std::vector<std::uint64_t>{0, 120, 240})) << level;
    EXPECT_EQ(kept(straight, level, 1e9), (std::vector<std::uint64_t>{0, 49})) << level;
  }
  EXPECT_EQ(kept(corner, 0).size(), 241u);

  const Track one = track_of({5}, {5}, {0});
  const Track two = track_of({0, 50}, {0, 50}, {0, 1000});
  EXPECT_EQ(kept(one, 3), (std::vector<std::uint64_t>{0}));
  EXPECT_EQ(kept(two, 3), (std::vector<std::uint64_t>{0, 1}));
}

TEST(TrackLevels, tolerance_edges_and_time_gaps_decide_the_pre_filter) {
  // Points exactly 2 m from the last kept one pass the radial filter at level 2 (at least the
  // tolerance); a point exactly 2 m off the chord is not kept by Douglas-Peucker (strictly more).
  const Track radial = track_of({0, 1, 2, 3, 4}, {0, 0, 0, 0, 0}, seconds(5));
  EXPECT_EQ(kept(radial, 2, 1e9), (std::vector<std::uint64_t>{0, 4}));
  const Track bump = track_of({0, 10, 20}, {0, 2, 0}, seconds(3));
  EXPECT_EQ(kept(bump, 2, 1e9), (std::vector<std::uint64_t>{0, 2}));
  const Track higher = track_of({0, 10, 20}, {0, 2.001, 0}, seconds(3));
  EXPECT_EQ(kept(higher, 2, 1e9), (std::vector<std::uint64_t>{0, 1, 2}));
  // The distance to the chord is |P - (A + t D)|^2 as written: for this point, 0.8 m off a chord a few
  // kilometres from the origin, 0.6400000000000031 (more than 0.8 x 0.8, kept at level 1), where
  // |(P - A) - t D|^2 rounds to 0.6399999999999908.
  const Track far = track_of({-2229.9995162791042, -2218.0523429958503, -2196.5418279906366},
                             {0, -8.431951512443646, -26.470159331982643}, seconds(3));
  EXPECT_EQ(kept(far, 1, 1e9), (std::vector<std::uint64_t>{0, 1, 2}));
  EXPECT_EQ(track_all_level_rows(far.views, far.log.row_count, 1e9)[1].to_vector(),
            (std::vector<std::uint64_t>{0, 1, 2}));
  // A boat that stands still for longer than the gap keeps a row per gap in the pre-filter.
  const Track still = track_of({0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 1000, 2000, 9000, 10000, 17000});
  EXPECT_EQ(kept(still, 1, 6000), (std::vector<std::uint64_t>{0, 5}));  // Douglas-Peucker drops 3: same point
}

TEST(TrackLevels, of_points_equally_far_from_the_chord_the_first_is_kept) {
  // Rows every 4 m along a chord of 64 m, two of them lifted 2.5 m (exactly equally far from it at
  // level 2), the others on the lines from the ends to the first lifted: the first in row order is
  // kept, and from there the other lies within the tolerance. The pairs sit in one group of four
  // rows, in two (the later group's first before the earlier's last), and after the last whole group.
  const std::pair<int, int> lifted[] = {{2, 6}, {2, 3}, {4, 5}, {5, 8}, {3, 11}, {13, 14}, {1, 10}, {9, 12}};
  for (const auto& [first, second] : lifted) {
    std::vector<double> x, y;
    const double first_x = 4.0 * first;
    for (int i = 0; i <= 16; ++i) {
      x.push_back(4.0 * i);
      y.push_back(i == first || i == second ? 2.5 : i < first ? 2.5 * x.back() / first_x : 2.5 * (64 - x.back()) / (64 - first_x));
    }
    const Track t = track_of(x, y, seconds(x.size()));
    const std::vector<std::uint64_t> expected{0, static_cast<std::uint64_t>(first), 16};
    EXPECT_EQ(kept(t, 2, 1e9), expected) << first << " and " << second;
    EXPECT_EQ(track_all_level_rows(t.views, t.log.row_count, 1e9)[2].to_vector(), expected) << first << " and " << second;
  }
}

TEST(TrackLevels, a_log_whose_last_rows_have_no_position_is_simplified_up_to_its_last_usable_row) {
  // The L again, followed by two rows without a position: the corner must survive, and row n - 1
  // closes every level.
  std::vector<double> x, y;
  for (int i = 0; i <= 120; ++i) x.push_back(i), y.push_back(0);
  for (int i = 1; i <= 120; ++i) x.push_back(120), y.push_back(i);
  x.push_back(NAN), y.push_back(NAN);
  x.push_back(NAN), y.push_back(5);
  const Track t = track_of(x, y, seconds(x.size()));
  const TrackLevelList all = track_all_level_rows(t.views, t.log.row_count, 1e9);
  for (std::uint32_t level = 1; level <= 4; ++level) {
    EXPECT_EQ(kept(t, level, 1e9), (std::vector<std::uint64_t>{0, 120, 240, 242})) << level;
    EXPECT_EQ(all[level].to_vector(), (std::vector<std::uint64_t>{0, 120, 240, 242})) << level;
  }
  // Leading rows without a position: the level starts at the first usable row.
  const Track late = track_of({NAN, 0, 50, 100}, {NAN, 0, 50, 0}, seconds(4));
  EXPECT_EQ(kept(late, 1, 1e9), (std::vector<std::uint64_t>{1, 2, 3}));
  const Track none = track_of({NAN, NAN, NAN}, {1, 2, 3}, seconds(3));
  EXPECT_EQ(kept(none, 2), (std::vector<std::uint64_t>{2}));
}

TEST(TrackLevels, a_last_row_with_a_position_but_no_time_ends_the_chords) {
  struct Case {
    const char* name;
    std::vector<double> x, y, ts;
    std::vector<std::uint64_t> expected;
  };
  const Case cases[] = {
      // Row 3 is within 0.8 m of row 2 and dropped; row 4 closes the list and its chord from row 0
      // keeps row 2.
      {"no time on the last row", {0, 10, 20, 20.1, 100}, {0, 0, 0, 0, 50}, {0, 1000, 2000, 3000, NAN}, {0, 2, 4}},
      {"no usable row at all", {0, 5, 9}, {0, 5, 9}, {NAN, NAN, NAN}, {2}},
      {"only the last row has a time", {0, 5, 9}, {0, 5, 9}, {NAN, NAN, 0}, {2}},
  };
  for (const Case& c : cases) {
    const Track t = track_of(c.x, c.y, c.ts);
    EXPECT_EQ(kept(t, 1), c.expected) << c.name;
    EXPECT_EQ(track_all_level_rows(t.views, t.log.row_count, 6000)[1].to_vector(), c.expected) << c.name;
  }
}

TEST(TrackLevels, the_gap_threshold_follows_the_median_interval_with_its_floor) {
  struct Case {
    std::vector<double> ts;
    double interval;
  };
  std::vector<double> tenth(1200), constant(10, 5.0);
  for (std::size_t i = 0; i < tenth.size(); ++i) tenth[i] = 100.0 * static_cast<double>(i);
  const Case cases[] = {
      {{0, 1000}, 1000},                // fewer than 3 rows
      {constant, 1000},                 // no two distinct timestamps
      {seconds(600), 1000},             // step 1
      {tenth, 200},                     // 1200 rows: differences two rows apart
      {{0, 100, 200, 5000, 5100}, 100}  // the upper median of 100, 100, 4800, 100
  };
  for (const Case& c : cases) {
    Bytes bytes;
    const TrackPreparedLog log = append_log(bytes, "a", c.ts, c.ts, c.ts);
    const TrackColumnViews views = *resolve_track_column_views(bytes, log);
    EXPECT_EQ(track_median_sample_interval(views.ts, log.row_count), c.interval) << c.ts.size();
    EXPECT_EQ(track_level_gap_threshold(views.ts, log.row_count), std::max(6 * c.interval, 2000.0));
  }
}

double distance_to_polyline(double px, double py, const std::vector<double>& x, const std::vector<double>& y,
                            const std::vector<std::uint64_t>& rows) {
  double best = INFINITY;
  for (std::size_t k = 0; k + 1 < rows.size(); ++k) {
    const double ax = x[rows[k]], ay = y[rows[k]], dx = x[rows[k + 1]] - ax, dy = y[rows[k + 1]] - ay;
    const double l2 = dx * dx + dy * dy;
    const double t = l2 <= 1e-12 ? 0 : std::clamp(((px - ax) * dx + (py - ay) * dy) / l2, 0.0, 1.0);
    best = std::min(best, std::hypot(px - ax - t * dx, py - ay - t * dy));
  }
  return best;
}

TEST(TrackLevels, the_generated_three_hour_track_keeps_its_ends_and_every_tack_within_each_tolerance) {
  const auto dir = synthetic_track::generate_logs("bw-track-levels-");
  if (!dir) GTEST_SKIP() << "python3 or gen-logs.py is not available";
  maneuver_fixture::TrackColumns t;
  std::vector<double> sog;
  const bool read = synthetic_track::read_track(*dir / "track.gpx", t, sog);
  const auto truth = synthetic_track::read_truth(*dir / "maneuvers.csv");
  std::filesystem::remove_all(*dir);
  ASSERT_TRUE(read);
  Bytes bytes;
  const TrackPreparedLog log = append_log(bytes, "synthetic", t.x, t.y, t.ts);
  const TrackColumnViews views = *resolve_track_column_views(bytes, log);
  const double gap = track_level_gap_threshold(views.ts, log.row_count);
  const TrackLevelList all = track_all_level_rows(views, log.row_count, gap);
  EXPECT_EQ(all[0].size(), log.row_count);
  std::size_t tacks = 0;
  for (std::uint32_t level = 1; level <= 4; ++level) {
    const std::vector<std::uint64_t> rows = track_level_rows(views, log.row_count, level, gap).to_vector();
    EXPECT_EQ(all[level].to_vector(), rows) << "one pass for all levels keeps the same rows";
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows.front(), 0u);
    EXPECT_EQ(rows.back(), log.row_count - 1);
    EXPECT_LT(rows.size(), log.row_count / 10) << level;  // the levels really are coarser
    const double tolerance = track_level_tolerance(level);
    for (const auto& m : truth) {
      if (m.kind != "tack") continue;
      const auto apex = std::lower_bound(t.ts.begin(), t.ts.end(), m.ms) - t.ts.begin();
      if (apex >= static_cast<std::ptrdiff_t>(t.ts.size())) continue;
      tacks += level == 1 ? 1 : 0;
      EXPECT_LE(distance_to_polyline(t.x[apex], t.y[apex], t.x, t.y, rows), tolerance + 1e-9)
          << "level " << level << " tack at " << m.ms;
    }
  }
  EXPECT_GT(tacks, 10u);
}

}  // namespace
}  // namespace bw::core
