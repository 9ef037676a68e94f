// The detached cross-log run: its checks in order against the resident session, and the session's
// timeline cache as the only state it touches.
#include "brightwake/core/session/cross_log_detached.h"

#include <gtest/gtest.h>

#include <functional>

#include "../cross_log/packed_fleet.h"
#include "brightwake/core/numeric/civil_time.h"
#include "session_fixtures.h"

namespace bw::core {
namespace {

using testing::FixtureColumn;

FixtureColumn updistabs(std::uint64_t rows) {
  FixtureColumn c{"updistabs", "derived", "f32", {}, {}};
  for (std::uint64_t i = 0; i < rows; ++i) c.values.push_back(static_cast<double>(i));
  return c;
}

// Logs "a" and "b" of four rows, packed as the page would, with matching expectations.
struct Fixture {
  ResidentSession session = testing::load_session(
      {testing::session_log("a", 4, {updistabs(4)}), testing::session_log("b", 4, {updistabs(4)})});

  // One upwind leg, sailed `step` metres a second.
  CrossLogDetachedRequest request(double step = 1) const {
    std::vector<crosslog::testing::TestLog> logs;
    for (const std::string id : {"a", "b"}) {
      crosslog::testing::TestLog log;
      log.id = id;
      log.ts = {0, 1000, 2000, 3000};
      log.x = log.y = log.upd = {0, step, 2 * step, 3 * step};
      log.legs = {{0, 1}};
      log.kinds = {{0, 1}};
      logs.push_back(log);
    }
    CrossLogDetachedRequest r;
    r.contract_name = std::string(kCrossLogDetachedRequestContract);
    r.contract_version = 1;
    r.request_id = 7;
    r.expected_revisions = session.revisions;
    for (const ResidentLogPtr& log : session.logs) {
      r.expected_log_identities[log->log_id] = log->resident_identity;
      r.expected_log_revisions[log->log_id] = log->revisions;
    }
    r.request = crosslog::testing::pack_logs(logs);
    r.request.open_log_ids = {"a", "b"};
    return r;
  }
};

TEST(CrossLogDetached, refuses_a_request_the_session_no_longer_matches_in_check_order) {
  struct Case {
    std::string name;
    std::function<void(CrossLogDetachedRequest&)> change;
    std::string code;
    std::string message = code;  // a check's or the kernel's text is code and message
    bool kernel = false;         // the kernel's refusal, after a forced fresh run emptied the cache
  };
  const std::string bad_column = "Current-leg column a.ts has unsupported type 'uint8'.";
  const std::string past_payload =
      "Current-leg packed byte range 1048576..1048608 for b.updistabs exceeds payload length 320.";
  const std::vector<Case> cases = {
      {"version 2", [](auto& r) { r.contract_version = 2; }, "crosslog_detached_contract_invalid"},
      {"other name", [](auto& r) { r.contract_name = "X"; }, "crosslog_detached_contract_invalid"},
      {"stale revision", [](auto& r) { ++r.expected_revisions.selection_revision; },
       "crosslog_detached_revision_stale"},
      {"log missing from a map", [](auto& r) { r.expected_log_revisions.erase("b"); },
       "crosslog_detached_identity_coverage_invalid"},
      {"other logs named",
       [](auto& r) {
         r.request.open_log_ids = {"a", "c"};
         r.request.entries[1].log_id = "c";
       },
       "crosslog_detached_log_stale"},
      {"identity differs", [](auto& r) { r.expected_log_identities["a"] = "session-9:resident-9"; },
       "crosslog_detached_resident_identity_stale"},
      {"log revision differs", [](auto& r) { ++r.expected_log_revisions["b"].projection_revision; },
       "crosslog_detached_log_revision_stale"},
      // The kernel's sentence comes back unchanged, as the code and the message.
      {"bad column", [](auto& r) { r.request.entries[0].ts.type = "uint8"; },
       bad_column, bad_column, true},
      {"range past the payload", [](auto& r) { r.request.entries[1].updistabs.bytes.offset = 1u << 20; },
       past_payload, past_payload, true},
      // Rows past the read bound are refused before anything is decoded (the column would fail).
      {"rows past the bound", [](auto& r) { r.request.entries[1].length = kMaxRowsPerRead - 3; },
       "Current-leg entries hold at most 10000000 rows in all; these hold 10000001."},
      {"race start beyond a clock", [](auto& r) { r.request.entries[1].race_start_time = -8.64e15 - 1; },
       "time_out_of_range", time_out_of_range_message("raceStartTime")},
  };
  for (const Case& c : cases) {
    Fixture f;
    CrossLogDetachedRequest request = f.request();
    c.change(request);
    auto result = run_crosslog_detached(f.session, std::move(request));
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), core_error_with_detail(c.code, c.message)) << c.name << ": " << result.error().message;
    EXPECT_FALSE(f.session.cross_log_cache) << c.name;
    // A check's refusal changes nothing, even for a run that asks for a fresh timeline: a first run's
    // cache stays. The kernel refuses only once the cache is emptied.
    ASSERT_TRUE(run_crosslog_detached(f.session, f.request())) << c.name;
    const auto filled = f.session.cross_log_cache;
    ASSERT_TRUE(filled) << c.name;
    CrossLogDetachedRequest fresh = f.request();
    fresh.force_fresh = true;
    c.change(fresh);
    auto refused = run_crosslog_detached(f.session, std::move(fresh));
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error(), core_error_with_detail(c.code, c.message)) << c.name;
    EXPECT_EQ(f.session.cross_log_cache, c.kernel ? nullptr : filled) << c.name;
  }
}

TEST(CrossLogDetached, a_log_named_again_counts_once_and_a_negative_gap_is_the_default) {
  Fixture f;
  CrossLogDetachedRequest request = f.request();
  request.request.entries.push_back(request.request.entries.front());
  request.request.open_log_ids = {"a", "b", "a"};
  request.request.cross_log_open_log_ids = std::vector<std::string>{"b", "a", "b"};
  request.request.max_gap_ms = -1;
  auto result = run_crosslog_detached(f.session, std::move(request));
  ASSERT_TRUE(result) << result.error().code << ": " << result.error().message;
  ASSERT_EQ(result->outputs.size(), 3u);
  EXPECT_EQ(result->outputs[2].log_id, "a");
  EXPECT_EQ(result->profile.open_logs, 3u);
  EXPECT_EQ(result->payload->size(), 3u * 4 * 28);
}

TEST(CrossLogDetached, runs_with_the_sessions_timeline_cache_and_echoes_the_request) {
  Fixture f;
  auto first = run_crosslog_detached(f.session, f.request());
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->request_id, 7u);
  EXPECT_EQ(first->revisions, f.session.revisions);
  EXPECT_EQ(first->outputs.size(), 2u);
  ASSERT_TRUE(first->payload);
  EXPECT_EQ(first->payload->size(), 2u * 4 * 28);
  EXPECT_FALSE(first->profile.timeline_cache_hit);
  ASSERT_TRUE(f.session.cross_log_cache);
  auto second = run_crosslog_detached(f.session, f.request());
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->profile.timeline_cache_hit);
  CrossLogDetachedRequest fresh = f.request();
  fresh.force_fresh = true;
  auto third = run_crosslog_detached(f.session, std::move(fresh));
  ASSERT_TRUE(third);
  EXPECT_FALSE(third->profile.timeline_cache_hit);
}

// Each run answers in a buffer of its own, and the result is the only holder of it.
TEST(CrossLogDetached, each_payload_is_the_runs_own) {
  Fixture f;
  auto first = run_crosslog_detached(f.session, f.request());
  ASSERT_TRUE(first) << first.error().message;
  const Bytes first_bytes = *first->payload;
  EXPECT_EQ(first->payload.use_count(), 1);
  auto moved = run_crosslog_detached(f.session, f.request(2));
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_NE(*moved->payload, first_bytes) << "a faster boat must change the payload";
  EXPECT_EQ(*first->payload, first_bytes) << "a held payload was written over";
  first = decltype(first)(BrightwakeCrossLogDetachedResult{});
  moved = decltype(moved)(BrightwakeCrossLogDetachedResult{});
  auto again = run_crosslog_detached(f.session, f.request());
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(again->payload.use_count(), 1);
  EXPECT_EQ(*again->payload, first_bytes);
}

}  // namespace
}  // namespace bw::core
