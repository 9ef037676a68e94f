// The board movement detector, sample by sample.
#include <gtest/gtest.h>

#include "brightwake/core/session/board_movement.h"

namespace bw::core {
namespace {

// Feeds step_board_movement one timed sample after another and checks both the returned step and
// the detector it updates. A step is no movement, a movement or a refusal. A movement is returned
// once, on the sample that reveals it; its later growth shows only in the detector's list. Each
// test starts with a fresh detector, and its samples build on one another, so their order matters.
bool no_movement(const BoardMovementStep& s) { return std::holds_alternative<NoBoardMovement>(s); }

TEST(BoardMovement, rising_movement_starts_at_the_minimum_and_extends) {
  BoardMovementDetector d;
  EXPECT_TRUE(no_movement(step_board_movement(d, 1000, 100)));
  EXPECT_TRUE(no_movement(step_board_movement(d, 2000, 250)));
  const BoardMovementStep rise = step_board_movement(d, 3000, 420);
  ASSERT_TRUE(std::holds_alternative<BoardMovement>(rise));
  // 250 was only 150 above the minimum; 420 is 320 above it. The movement therefore starts from
  // the sample at 1000 with value 100, not from the one just before.
  EXPECT_EQ(std::get<BoardMovement>(rise), (BoardMovement{3000, 3000, 1000, 100, 420, true}));
  EXPECT_TRUE(no_movement(step_board_movement(d, 4000, 500)));
  ASSERT_EQ(d.movements.size(), 1u);
  EXPECT_EQ(d.movements[0].end_time, 4000);
}

TEST(BoardMovement, falling_from_a_maximum) {
  BoardMovementDetector d;
  for (const auto& [t, v] : {std::pair{0.0, 700.0}, {1000, 900}}) ASSERT_TRUE(no_movement(step_board_movement(d, t, v)));
  const BoardMovementStep fall = step_board_movement(d, 2000, 600);
  ASSERT_TRUE(std::holds_alternative<BoardMovement>(fall));
  // The rise from 700 to 900 was not enough, but the drop of 300 is. It is measured from the
  // maximum at 1000, not from the run's first sample.
  EXPECT_EQ(std::get<BoardMovement>(fall), (BoardMovement{2000, 2000, 1000, 900, 600, false}));
  EXPECT_TRUE(no_movement(step_board_movement(d, 3000, 650)));
  EXPECT_TRUE(no_movement(step_board_movement(d, 4000, 550)));
  // The small rise to 650 neither ended the fall nor opened a new movement, so the new low of 550
  // moves the end.
  EXPECT_EQ(d.movements.back().end_time, 4000);
}

TEST(BoardMovement, jumps_and_gaps_restart_the_run) {
  BoardMovementDetector d;
  (void)step_board_movement(d, 0, 0);
  EXPECT_TRUE(no_movement(step_board_movement(d, 500, 1700)));  // a jump: restarted, no movement
  EXPECT_EQ(d.gap_count, 1u);
  // The run restarts from the jumped-to value itself, which is why the next sample can already be
  // a fall from 1700.
  EXPECT_EQ(d.minimum, 1700);
  EXPECT_TRUE(std::holds_alternative<BoardMovement>(step_board_movement(d, 1000, 100)));  // 1600 is no jump
  EXPECT_EQ(d.gap_count, 1u);
  EXPECT_TRUE(no_movement(step_board_movement(d, 2000, std::nullopt)));
  EXPECT_EQ(d.gap_count, 2u);
  EXPECT_FALSE(d.run_start);
  EXPECT_TRUE(no_movement(step_board_movement(d, 3000, 900)));  // first value after a gap starts a run
  EXPECT_EQ(d.minimum, 900);
}

TEST(BoardMovement, refuses_samples_out_of_order_and_ignores_repeats) {
  BoardMovementDetector d;
  (void)step_board_movement(d, 1000, 100);
  const BoardMovementDetector before = d;
  EXPECT_TRUE(no_movement(step_board_movement(d, 1000, 100)));
  EXPECT_EQ(d.gap_count, before.gap_count);
  // At a time already taken, only the identical sample passes; another value or a missing one is
  // refused.
  EXPECT_EQ(std::get<BoardSampleRefused>(step_board_movement(d, 1000, 120)).message,
            "conflicting board sample; replay from source");
  EXPECT_EQ(std::get<BoardSampleRefused>(step_board_movement(d, 1000, std::nullopt)).message,
            "conflicting board sample; replay from source");
  EXPECT_EQ(std::get<BoardSampleRefused>(step_board_movement(d, 999, 100)).message,
            "board samples precede continuation; replay from source");
  (void)step_board_movement(d, 2000, std::nullopt);
  EXPECT_TRUE(no_movement(step_board_movement(d, 2000, std::nullopt)));
  // Still 1: the repeated missing sample adds no gap, and neither did the three refusals.
  EXPECT_EQ(d.gap_count, 1u);
}

TEST(BoardMovement, old_movements_leave_the_list) {
  BoardMovementDetector d;
  (void)step_board_movement(d, 0, 0);
  (void)step_board_movement(d, 1000, 400);  // rising, ends at 1000
  ASSERT_EQ(d.movements.size(), 1u);
  (void)step_board_movement(d, 60999, 400);
  // 59999 ms after the movement's end it is still listed; at exactly 60000 ms it goes. The
  // unchanged value 400 does not push the end forward.
  EXPECT_EQ(d.movements.size(), 1u);
  (void)step_board_movement(d, 61000, 400);
  EXPECT_TRUE(d.movements.empty());
}

}  // namespace
}  // namespace bw::core
