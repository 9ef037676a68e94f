// Parts side by side: each runs once, and the call returns only after all of them.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "brightwake/foundation/side_by_side.h"

namespace bw {
namespace {

TEST(SideBySide, runs_every_part_once_and_returns_when_all_are_done) {
  for (const std::size_t count : {0u, 1u, 2u, 7u, 40u}) {
    std::vector<std::atomic<int>> runs(count);
    run_side_by_side(count, [&](std::size_t part) {
      // A part has room for the recursive writers it may run.
      volatile char scratch[256 * 1024];
      scratch[0] = 1;
      scratch[sizeof scratch - 1] = 1;
      runs[part].fetch_add(scratch[0]);
    });
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << count << " parts, part " << i;
  }
}

TEST(SideBySide, a_throwing_caller_part_waits_for_the_others) {
  std::atomic<int> finished{0};
  EXPECT_THROW(run_side_by_side(4,
                                [&](std::size_t part) {
                                  if (part == 0) throw std::runtime_error("part 0");
                                  finished.fetch_add(1);
                                }),
               std::runtime_error);
  EXPECT_EQ(finished.load(), 3);
}

// A crew serves one call after another, also calls whose parts outnumber its threads, calls made from
// a part (which the crew, at work already, leaves to threads of their own) and a crew of no threads.
TEST(SideBySide, a_crew_runs_every_part_of_every_call_once) {
  for (const std::size_t helpers : {0u, 1u, 3u, 7u}) {
    SideBySideCrew crew(helpers);
    for (int round = 0; round < 20; ++round) {
      for (const std::size_t count : {0u, 1u, 2u, 8u, 40u}) {
        std::vector<std::atomic<int>> runs(count);
        std::vector<std::atomic<int>> nested(count * 3);
        run_side_by_side(count, [&](std::size_t part) {
          runs[part].fetch_add(1);
          if (part % 7 != 0) return;
          run_side_by_side(3, [&](std::size_t inner) { nested[part * 3 + inner].fetch_add(1); });
        });
        for (std::size_t i = 0; i < count; ++i) {
          ASSERT_EQ(runs[i].load(), 1) << helpers << " helpers, " << count << " parts, part " << i;
          for (std::size_t j = 0; j < 3; ++j) ASSERT_EQ(nested[i * 3 + j].load(), i % 7 == 0 ? 1 : 0);
        }
      }
    }
  }
}

// Parts may wait for part 0, which runs on the calling thread.
TEST(SideBySide, a_crews_parts_may_wait_for_part_0) {
  SideBySideCrew crew(3);
  for (int round = 0; round < 50; ++round) {
    std::atomic<bool> ready{false};
    std::atomic<int> waited{0};
    run_side_by_side(8, [&](std::size_t part) {
      if (part == 0) {
        ready.store(true);
        ready.notify_all();
        return;
      }
      ready.wait(false);
      waited.fetch_add(1);
    });
    ASSERT_EQ(waited.load(), 7);
  }
}

TEST(SideBySide, a_throwing_caller_part_leaves_the_crew_usable) {
  SideBySideCrew outer(2);
  {
    SideBySideCrew crew(3);
    std::atomic<int> finished{0};
    EXPECT_THROW(run_side_by_side(4,
                                  [&](std::size_t part) {
                                    if (part == 0) throw std::runtime_error("part 0");
                                    finished.fetch_add(1);
                                  }),
                 std::runtime_error);
    // Parts not yet claimed when part 0 threw are dropped.
    EXPECT_LE(finished.load(), 3);
    std::atomic<int> runs{0};
    run_side_by_side(5, [&](std::size_t) { runs.fetch_add(1); });
    EXPECT_EQ(runs.load(), 5);
  }
  // The outer crew serves again once the inner one is gone.
  std::atomic<int> runs{0};
  run_side_by_side(6, [&](std::size_t) { runs.fetch_add(1); });
  EXPECT_EQ(runs.load(), 6);
}

}  // namespace
}  // namespace bw
