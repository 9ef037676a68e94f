// The resident slot's lifecycle: loads, releases and reads, with the refusals of an empty or
// already filled slot.
#include <gtest/gtest.h>

#include <functional>

#include "../../../brightwake-core/tests/session/session_fixtures.h"
#include "brightwake/host/session/resident_session.h"
#include "brightwake/host/session/session_json_operation.h"

namespace bw::host {
namespace {

using core::testing::session_log;
using core::testing::session_snapshot;

// The order matters: a gets handle 1 and b handle 2, which the info record and the lookup by id
// depend on.
std::string two_logs() { return session_snapshot({session_log("a", 2), session_log("b", 3)}); }

// All steps share one slot and build on the state left by the step before, so they cannot be
// reordered or run alone.
TEST(ResidentSlot, follows_the_lifecycle_and_refuses_out_of_turn_calls) {
  ResidentSlot slot;
  struct Step {
    std::string name;
    std::function<HostResult<std::string>()> call;
    std::string code;  // empty: succeeds
    std::string operation;
  };
  // The refused load of an empty object must leave the slot empty, or the load after it would
  // fail. The second load sends text that does not even parse and still gets
  // session_already_loaded, so a filled slot is noticed before the text is read.
  const std::vector<Step> steps = {
      {"info before load", [&] { return session_info(slot); }, "session_not_loaded", "sessionInfo"},
      {"release before load", [&] { return release(slot); }, "session_not_loaded", "release"},
      {"metrics before load",
       [&]() -> HostResult<std::string> {
         auto read = read_metrics(slot, "{}");
         // Metrics reads have another result type than the table's calls, so the failure is moved
         // into a string result; a success would become an empty string.
         if (!read) return std::move(read).failure();
         return std::string();
       },
       "session_not_loaded", "readMetrics"},
      {"load of an empty object", [&] { return load_snapshot(slot, "{}"); }, "invalid_json", "loadSnapshot"},
      {"load", [&] { return load_snapshot(slot, two_logs()); }, "", ""},
      {"second load, even of broken text", [&] { return load_snapshot(slot, "{"); }, "session_already_loaded",
       "loadSnapshot"},
      {"info", [&] { return session_info(slot); }, "", ""},
      {"release", [&] { return release(slot); }, "", ""},
      {"second release", [&] { return release(slot); }, "session_not_loaded", "release"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    auto result = step.call();
    // A step that should succeed ends here, because a successful result has no error to compare.
    if (step.code.empty()) {
      EXPECT_TRUE(result.ok()) << (result ? "" : result.error().detail);
      continue;
    }
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, step.code);
    EXPECT_EQ(result.error().operation, step.operation);
  }
}

TEST(ResidentSlot, answers_lifecycle_and_info_records) {
  ResidentSlot slot;
  auto empty = load_snapshot(slot, "{}");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().detail, "missing field `contractName` at line 1 column 2");
  // Parsing fails before anything is stored, so the slot holds no session and the load below can
  // use it.
  EXPECT_FALSE(slot.has_value());

  auto loaded = load_snapshot(slot, two_logs());
  ASSERT_TRUE(loaded.ok());
  // The same record is expected twice: nested in the answer to the load and alone from the info
  // call. The handles follow the order of the logs in the snapshot, starting at 1.
  const std::string info =
      R"({"contractName":"BrightwakeCoreSessionInfo","contractVersion":1,"openLogHandles":[1,2],"revisions":{"modelRevision":1,"metadataRevision":2,"valueRevision":3,"derivedRevision":4,"subsetRevision":5,"multiscaleRevision":6,"maneuverRevision":7,"selectionRevision":8,"projectionRevision":9}})";
  EXPECT_EQ(*loaded, R"({"contractName":"BrightwakeCoreSessionLifecycleResult","contractVersion":1,"action":"loaded","loaded":true,"sessionInfo":)" + info + "}");
  EXPECT_EQ(*session_info(slot), info);

  EXPECT_EQ(*log_handle_for_id(slot, " b\u3000"), 2u);  // ideographic space is white space too
  // Ids are compared with case. An unknown id is a successful answer without a handle, not an
  // error.
  EXPECT_EQ(*log_handle_for_id(slot, "B"), std::nullopt);

  EXPECT_EQ(*release(slot),
            R"({"contractName":"BrightwakeCoreSessionLifecycleResult","contractVersion":1,"action":"released","loaded":false,"sessionInfo":null})");
}

TEST(ResidentSlot, reports_core_refusals_with_their_diagnostics) {
  ResidentSlot slot;
  // Both logs are called a, and the refusal names index 1, the later of the two.
  auto refused = load_snapshot(slot, session_snapshot({session_log("a", 1), session_log("a", 1)}));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, "core_rejected");
  EXPECT_EQ(refused.error().detail, "state.logs[1] duplicates log id a");
  EXPECT_FALSE(slot.has_value());

  // The slot that refused the duplicate ids takes a good snapshot next, so a refusal does not
  // block later loads.
  ASSERT_TRUE(load_snapshot(slot, two_logs()).ok());
  // This request can be read but has a contract version the core refuses, hence a diagnostic with
  // its own code. The bare array below is valid JSON yet not a request, so it is reported as
  // invalid_json instead.
  auto metrics = read_metrics(
      slot, R"({"contractName":"BrightwakeMetricBatchReadRequest","contractVersion":2,"queries":[]})");
  ASSERT_FALSE(metrics.ok());
  EXPECT_EQ(metrics.error().code, "core_rejected");
  EXPECT_EQ(metrics.error().diagnostics.front().code, "metric_request_contract_version");
  auto unreadable = read_metrics(slot, "[]");
  ASSERT_FALSE(unreadable.ok());
  EXPECT_EQ(unreadable.error().code, "invalid_json");
}

TEST(ResidentSlot, a_load_starts_with_an_empty_track_memory_and_a_release_drops_it) {
  ResidentSlot slot;
  ASSERT_TRUE(load_snapshot(slot, two_logs()).ok());
  EXPECT_FALSE(slot->track.store.registered.has_value());
  EXPECT_FALSE(slot->track.prepared_source_key.has_value());
  // Fills the track memory on purpose. Without this step the checks after the second load would
  // pass even if a release kept the old memory.
  ASSERT_TRUE(core::refresh_track_prepared_source(slot->track, slot->session).ok());
  EXPECT_EQ(slot->track.store.registered->logs.size(), 2u);
  ASSERT_TRUE(release(slot).ok());
  // Loading the same snapshot again gives stale memory the best chance to look current; both the
  // registered logs and the source key must still be gone.
  ASSERT_TRUE(load_snapshot(slot, two_logs()).ok());
  EXPECT_FALSE(slot->track.store.registered.has_value());
  EXPECT_FALSE(slot->track.prepared_source_key.has_value());
}

}  // namespace
}  // namespace bw::host
