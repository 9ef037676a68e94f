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

}  // namespace
}  // namespace bw
