// The grid ladder, the step chosen for a scale and the line bounds; board events of a log with
// gaps, conflicting samples and one board only.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "brightwake/core/windows/track/request/track_board_events.h"
#include "brightwake/core/windows/track/request/track_grid.h"
#include "session/session_fixtures.h"

namespace bw::core {
namespace {

TEST(TrackGrid, the_ladder_is_the_one_two_five_series_with_whole_labels) {
  const std::vector<double> ladder = track_grid_step_candidates();
  // Three rungs to a decade: index 3d + r is 1, 2 or 5 times 10^(d - 3). Index 32 has d = 10 and r
  // = 2, which gives 5 * 10^7.
  ASSERT_EQ(ladder.size(), 33u);
  EXPECT_EQ(ladder.front(), 0.001);
  // The comparison is exact, so a rung has to be the very double that 0.02 reads as, without error
  // built up from repeated multiplication.
  EXPECT_EQ(ladder[4], 0.02);
  EXPECT_EQ(ladder[9], 1);
  EXPECT_EQ(ladder.back(), 50000000);
  const TrackWindowGrid grid = track_window_grid(1, 0, 0, 700, 350);
  const std::vector<std::string> some = {grid.ladder_labels[0], grid.ladder_labels[3], grid.ladder_labels[8],
                                         grid.ladder_labels[9], grid.ladder_labels[18], grid.ladder_labels[27],
                                         grid.ladder_labels[32]};
  EXPECT_EQ(some, (std::vector<std::string>{"1 mm", "1 cm", "50 cm", "1 m", "1 km", "1000 km", "50000 km"}));
}

TEST(TrackGrid, the_step_is_the_first_rung_spanning_seventy_pixels) {
  // A rung fits when step times pixels per metre reaches 70. At 0.7 that is exactly 100 m, and the
  // third case falls short by a rounding error that must be forgiven. At 1.4e-6 the top rung just
  // fits; at 1.3e-6 it spans only 65 pixels, and the step falls back to 1e7, as it does for zero,
  // negative and NaN scales.
  const struct {
    double pixels_per_meter;
    double step;
    const char* label;
  } cases[] = {
      {1, 100, "100 m"},          {0.7, 100, "100 m"},           {70 / 100.00000000001, 100, "100 m"},
      {1e6, 0.001, "1 mm"},       {0, 1e7, "10000 km"},          {-3, 1e7, "10000 km"},
      {NAN, 1e7, "10000 km"},     {1.4e-6, 5e7, "50000 km"},     {1.3e-6, 1e7, "10000 km"},
  };
  for (const auto& c : cases) {
    const TrackWindowGrid grid = track_window_grid(c.pixels_per_meter, 0, 0, 100, 100);
    EXPECT_EQ(grid.step_meters, c.step) << c.pixels_per_meter;
    EXPECT_EQ(grid.step_label, c.label) << c.pixels_per_meter;
  }
}

TEST(TrackGrid, lines_reach_a_whole_step_at_or_beyond_each_edge) {
  // The view spans 350 m to each side and 175 m up and down, so with a step of 100 m the lines go
  // out to 400 and 200.
  const TrackWindowGrid centred = track_window_grid(1, 0, 0, 700, 350);
  EXPECT_EQ(centred.first_x_m, -400);
  EXPECT_EQ(centred.last_x_m, 400);
  EXPECT_EQ(centred.first_y_m, -200);
  EXPECT_EQ(centred.last_y_m, 200);
  // Here the edges, -300 to 500 and -100 to 200, already lie on lines, and no further step is
  // added.
  const TrackWindowGrid on_lines = track_window_grid(1, 100, 50, 800, 300);
  EXPECT_EQ(on_lines.first_x_m, -300);
  EXPECT_EQ(on_lines.last_x_m, 500);
  EXPECT_EQ(on_lines.first_y_m, -100);
  EXPECT_EQ(on_lines.last_y_m, 200);
  EXPECT_EQ(centred.target_spacing_px, 70);
  EXPECT_EQ(centred.minimum_zoom, 0.2);
  EXPECT_EQ(centred.maximum_zoom, 64);
}

ResidentLog board_log(std::vector<double> ts, std::vector<double> port, std::vector<double> starboard) {
  ResidentLog log;
  log.log_id = "a";
  // The length has to be read before ts is moved into its column.
  log.length = ts.size();
  log.columns.push_back(testing::resident_column("ts", ColumnKind::core, std::move(ts)));
  // An empty vector stands for a board without a column, not for a column without values.
  if (!port.empty()) log.columns.push_back(testing::resident_column("length_db_h_p_mm", ColumnKind::value, std::move(port)));
  if (!starboard.empty()) {
    log.columns.push_back(testing::resident_column("length_db_h_s_mm", ColumnKind::value, std::move(starboard)));
  }
  rebuild_column_index(log);
  return log;
}

std::vector<std::string> describe(const std::vector<TrackBoardEvent>& events) {
  std::vector<std::string> out;
  for (const TrackBoardEvent& e : events) out.push_back(e.board + " " + std::to_string(static_cast<int>(e.ts)) + (e.is_down ? " down" : " up"));
  return out;
}

TEST(TrackBoardEvents, boards_move_by_three_hundred_millimetres_and_gaps_start_afresh) {
  const double n = NAN;
  // A move counts from 300 mm on, 300 itself included. Samples 1000 apart belong together and 2000
  // apart do not, so 200 to 400 across the gap adds nothing. In the conflict case neither 0 nor
  // 100 may remain the reference, since 500 lies at least 300 from both.
  const struct {
    const char* name;
    std::vector<double> ts, port, starboard;
    std::vector<std::string> events;
  } cases[] = {
      {"down then up on both boards", {0, 1000, 2000, 3000}, {0, 200, 400, 50}, {0, 350, 350, 350},
       {"S 1000 down", "P 2000 down", "P 3000 up"}},
      {"a gap splits the movement", {0, 1000, 3000, 4000}, {0, 200, 400, 450}, {}, {}},
      {"a movement completed after the gap", {0, 1000, 3000, 4000}, {0, 200, 400, 750}, {}, {"P 4000 down"}},
      {"rows without values are skipped", {0, n, 500, 1000}, {0, 900, n, 300}, {}, {"P 1000 down"}},
      {"starboard only", {0, 1000}, {}, {500, 100}, {"S 1000 up"}},
      {"a conflicting sample restarts the board", {0, 1000, 1000, 2000}, {0, 100, 250, 500}, {}, {}},
      {"equal times keep port first", {0, 1000}, {0, 300}, {0, 300}, {"P 1000 down", "S 1000 down"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe(collect_board_events(board_log(c.ts, c.port, c.starboard))), c.events) << c.name;
  }
  // Without a ts column there are no events, although the port board moves by 500.
  ResidentLog no_time;
  no_time.length = 2;
  no_time.columns.push_back(testing::resident_column("length_db_h_p_mm", ColumnKind::value, std::vector<double>{0, 500}));
  rebuild_column_index(no_time);
  EXPECT_TRUE(collect_board_events(no_time).empty());
}

}  // namespace
}  // namespace bw::core
