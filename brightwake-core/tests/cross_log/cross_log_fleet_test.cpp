// The generator's fleet on one course with known lags: ranks, leader and time to leader must agree
// with the lags, and the rank at each leg end with the order the boats finished that leg.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core_test_support.h"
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

// Split into parts on threads of their own, both result shapes hold the bytes and the counts of the
// run in order: each boat's rows are resolved in its part, and the grid is ranked in stretches at once,
// few and long or one block each.
TEST(CrossLogFleet, parts_on_threads_write_what_the_run_in_order_writes) {
  const auto counts = [](const CrossLogKernelProfile& p) {
    return std::vector<std::uint32_t>{p.driver_samples,     p.terminal_held_samples,   p.temporal_range_skips,
                                      p.temporal_gap_skips, p.multi_resolved_samples,  p.single_resolved_samples,
                                      p.ttl_pending_samples, p.ttl_leader_samples,     p.ttl_written,
                                      p.ttl_reference_legs};
  };
  // Long lags spread the finishes over several stretches: those after the first finish run again.
  for (const double lag : {kLagSeconds, 300.0}) {
    SCOPED_TRACE(lag);
    const auto fleet = generated_fleet(1, 1, 5, lag);
    if (!fleet) GTEST_SKIP() << "the log generator (python3, ../shared/tools/gen-logs.py) is not available";
    auto in_order = compute_crosslog(testing::pack_logs(*fleet), nullptr, "");
    ASSERT_TRUE(in_order);
    EXPECT_GT(in_order->profile.multi_resolved_samples, 0u);
    for (const std::size_t width : {3, 64}) {
      SCOPED_TRACE(width);
      test::ThreadPerPart threads(width);
      auto on_threads = compute_crosslog(testing::pack_logs(*fleet), nullptr, "", threads);
      ASSERT_TRUE(on_threads);
      EXPECT_TRUE(in_order->payload == on_threads->payload);
      EXPECT_EQ(counts(in_order->profile), counts(on_threads->profile));

      const CrossLogDerivedPackedRequest request = testing::pack_logs(*fleet);
      CrossLogRunInput input;
      for (const CurrentLegEntryRequest& entry : request.entries) {
        auto decoded = decode_current_leg_entry(entry, request.packed_bytes);
        ASSERT_TRUE(decoded) << decoded.error();
        input.entries.insert_or_assign(entry.log_id, std::move(decoded).value());
        input.open_log_ids.push_back(entry.log_id);
      }
      const CrossLogColumnsResult columns = compute_crosslog_columns(std::move(input), nullptr, "", threads);
      ASSERT_EQ(columns.outputs.size(), in_order->entries.size());
      for (std::size_t k = 0; k < columns.outputs.size(); ++k) {
        for (std::size_t i = 0; i < kOutputKeys.size(); ++i) {
          const PackedColumnRef& ref = in_order->entries[k].column(i);
          const std::vector<float>& column = columns.outputs[k].columns[i];
          ASSERT_EQ(4 * column.size(), ref.bytes.byte_length);
          EXPECT_EQ(std::memcmp(column.data(), in_order->payload.data() + ref.bytes.offset, ref.bytes.byte_length), 0)
              << columns.outputs[k].log_id << " " << kOutputKeys[i];
        }
      }
    }
  }
}

}  // namespace
}  // namespace bw::core::crosslog
