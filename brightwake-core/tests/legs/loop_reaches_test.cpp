// Loop reaches of an outer/inner loop fleet: the reach after the windward mark and the final reach,
// marked only where most boats agree.
#include "brightwake/core/legs/loop_reaches.h"

#include <gtest/gtest.h>

namespace bw::core {
namespace {

// Wind from the north, 1 Hz at 5 m/s: 1000 m upwind, then (with `reaches`) 300 m east, 1000 m
// downwind and 300 m west to the finish; without, straight back down. The kernel's kinds: upwind,
// then downwind to the end.
PreparedLegLog loop_boat(double dx, bool reaches, std::string race_type = "outer/inner loop") {
  PreparedLegLog log;
  log.race_type = std::move(race_type);
  log.fleet_key = "K:area:a";
  log.x.emplace();
  log.y.emplace();
  double x = dx, y = 0;
  auto run = [&](int steps, double vx, double vy, double kind) {
    for (int s = 0; s < steps; ++s) {
      log.ts.push_back(1e12 + 1000.0 * static_cast<double>(log.ts.size()));
      log.x->push_back(x);
      log.y->push_back(y);
      log.leg_kind.push_back(kind);
      x += vx;
      y += vy;
    }
  };
  run(200, 0, 5, 1);
  if (reaches) {
    run(60, 5, 0, -1);
    run(200, 0, -5, -1);
    run(60, -5, 0, -1);
  } else {
    run(200, 0, -5, -1);
  }
  log.upwindleg = log.leg_kind;
  return log;
}

TEST(LoopReaches, marks_the_reaches_a_loop_fleet_sails_together) {
  std::vector<PreparedLegLog> logs = {loop_boat(0, true), loop_boat(20, true), loop_boat(40, true),
                                      loop_boat(0, true, "ww/lw")};
  const std::vector<double> untouched = logs[3].leg_kind;
  mark_loop_reaches(logs, 0, 100);
  for (std::size_t b = 0; b < 3; ++b) {
    const std::vector<double>& kinds = logs[b].leg_kind;
    ASSERT_EQ(kinds.size(), 520u);
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      const double expected = i < 200 ? 1 : i < 260 ? 2 : i < 460 ? -1 : 2;
      ASSERT_EQ(kinds[i], expected) << "boat " << b << " sample " << i;
      ASSERT_EQ(logs[b].upwindleg[i], expected);
    }
  }
  EXPECT_EQ(logs[3].leg_kind, untouched);

  // A reach shorter than the minimum length is never marked.
  std::vector<PreparedLegLog> short_reach = {loop_boat(0, true)};
  mark_loop_reaches(short_reach, 0, 400);
  EXPECT_EQ(short_reach[0].leg_kind[230], -1);
}

TEST(LoopReaches, two_boats_of_four_are_no_majority) {
  std::vector<PreparedLegLog> logs = {loop_boat(0, true), loop_boat(20, true), loop_boat(40, false),
                                      loop_boat(60, false)};
  mark_loop_reaches(logs, 0, 100);
  EXPECT_EQ(logs[0].leg_kind[230], -1);
  EXPECT_EQ(logs[0].leg_kind[500], -1);

  const std::vector<LoopWindwardVisit> visits = loop_windward_visits({1, 1, -1, -1, 1, -1});
  ASSERT_EQ(visits.size(), 2u);
  EXPECT_EQ(visits[0].first_upwind, 0u);
  EXPECT_EQ(visits[0].rounding, 2u);
  EXPECT_EQ(visits[0].downwind_end, 4u);
  EXPECT_EQ(visits[1].downwind_end, 6u);
}

}  // namespace
}  // namespace bw::core
