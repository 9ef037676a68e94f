// The generator's fleet on one course with known lags: ranks, leader and time to leader must agree
// with the lags, and the rank at each leg end with the order the boats finished that leg.
#include <gtest/gtest.h>

#include <cmath>

#include "packed_fleet.h"

namespace bw::core::crosslog {
namespace {

using testing::generated_fleet;
using testing::output_column;

constexpr int kBoats = 3;
constexpr double kLagSeconds = 30;

TEST(CrossLogFleet, ranks_leader_and_time_to_leader_follow_the_known_lags) {
  const auto fleet = generated_fleet(1, 1, kBoats, kLagSeconds);
  if (!fleet) GTEST_SKIP() << "the log generator (python3, ../shared/tools/gen-logs.py) is not available";
  auto result = compute_crosslog(testing::pack_logs(*fleet), nullptr, "");
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->profile.has_temporal_overlap);
  EXPECT_EQ(result->profile.skip_reason, "");

  // Racing rows: while every boat is sailing, after the last boat started and before the first finished.
  const double racing_from = fleet->back().ts.front();
  const double racing_to = fleet->front().ts.back();
  for (int k = 0; k < kBoats; ++k) {
    const testing::TestLog& log = (*fleet)[k];
    const std::vector<double> rank = output_column(*result, log.id, "rank");
    const std::vector<double> leader = output_column(*result, log.id, "leader");
    const std::vector<double> ttl = output_column(*result, log.id, "ttl");
    ASSERT_EQ(rank.size(), log.ts.size());
    std::size_t racing = 0, agree = 0;
    for (std::size_t r = 0; r < log.ts.size(); ++r) {
      if (log.ts[r] < racing_from || log.ts[r] > racing_to) continue;
      ++racing;
      const bool rank_ok = rank[r] == k + 1;
      const bool leader_ok = leader[r] == (k == 0 ? 1.0 : 0.0);
      const bool ttl_ok = std::abs(ttl[r] - (-kLagSeconds * k)) <= 2.0;
      if (rank_ok && leader_ok && ttl_ok) ++agree;
    }
    ASSERT_GT(racing, 0u);
    EXPECT_GE(static_cast<double>(agree), 0.95 * static_cast<double>(racing)) << log.id;

    // Once boat 0 has finished it keeps rank 1: the others keep their places and their time behind it.
    std::size_t after = 0, kept = 0;
    for (std::size_t r = 0; r < log.ts.size(); ++r) {
      if (log.ts[r] <= racing_to) continue;
      ++after;
      if (rank[r] == k + 1 && std::abs(ttl[r] - (-kLagSeconds * k)) <= 2.0) ++kept;
    }
    if (k > 0) {
      ASSERT_GT(after, 0u);
      EXPECT_GE(static_cast<double>(kept), 0.95 * static_cast<double>(after)) << log.id << " after the leader finished";
    }

    // The last row of each leg: the boats finish every leg in start order.
    for (std::size_t i = 1; i < log.legs.size(); ++i) {
      const std::size_t last = static_cast<std::size_t>(log.legs[i].first) - 1;
      if (log.ts[last] < racing_from || log.ts[last] > racing_to) continue;
      EXPECT_EQ(rank[last], k + 1) << log.id << " at the end of leg " << log.legs[i - 1].second;
    }
  }
}

}  // namespace
}  // namespace bw::core::crosslog
