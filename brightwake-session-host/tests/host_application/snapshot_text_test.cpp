// The transitions' snapshot text keeps the texts of unchanged parts and still equals, byte for
// byte, the snapshot written whole.
#include "brightwake/host/host_application/snapshot_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "brightwake/host/host_application/host_application.h"
#include "brightwake/json/record.h"
#include "brightwake/json/writer.h"
#include "host_application_test_support.h"

namespace bw::host {
namespace {

TEST(SnapshotText, equals_the_whole_snapshot_after_every_kind_of_change) {
  // The open log "a" gives the later change of active_log_id a log to point at.
  HostApplication host = testing::loaded_with_open_logs({"a"});
  // One cache serves all the steps. With a new one for each step there would be no kept text that
  // could go stale, and the test would prove nothing about reuse.
  SnapshotTextCache cache;
  HostApplicationSnapshot& s = host.state.snapshot;
  // The changes add up in the same snapshot, so their order matters: desktop-freeform is erased
  // first and then made again with other content, and picker_state goes from the integer 1 to the
  // double 1.0, which is equal as a number but another kind of value. The NaN stays in place for
  // the later steps and never compares equal to itself. The first, empty change covers the write
  // from an empty cache.
  const std::function<void()> changes[] = {
      [] {},
      [&] { s.workspace.profiles["tablet-landscape"].panels["graph"].frame.x = 0.25; },
      [&] { s.workspace.profiles["phone-portrait"].panels["track"].restore_frame = NormalizedFrame{}; },
      [&] { s.workspace.profiles.erase("desktop-freeform"); },
      [&] { s.workspace.profiles["desktop-freeform"].panels["graph"].mode = "background"; },
      [&] { s.workspace.profiles["tablet-portrait"].panels["x"].frame.y = std::numeric_limits<double>::quiet_NaN(); },
      [&] { s.feature_settings = json::make_object({{"contractName", "Other"}}); },
      [&] { s.picker_state = json::Value(std::uint64_t{1}); },
      [&] { s.picker_state = json::Value(1.0); },
      [&] { s.application_session.active_log_id = "a"; },
      [&] { s.workspace.phone_two_view.mode = "single"; },
  };
  for (std::size_t i = 0; i < std::size(changes); ++i) {
    SCOPED_TRACE(i);
    changes[i]();
    // The right side is written whole from the same state and uses no cache, so a text kept after
    // its part has changed shows up as a difference.
    EXPECT_EQ(cache.write(s), serialize_host_snapshot(s));
  }
}


// The snapshot's application session leaves out what is absent (the active log, the operation and
// its current item, the diagnostic and its operation and item) rather than writing null or a default,
// in the text and in the JSON value alike, and a snapshot loads back with those members still absent.
TEST(SnapshotText, application_session_leaves_out_absent_members_and_loads_them_absent) {
  // The start shared by the expected texts is left without its closing brace; each case adds the
  // remaining members and closes the object.
  const std::string bare = R"({"contractName":"BrightwakeApplicationSession","contractVersion":1,)";
  // Only the id is set. The other members in idle_text come from the type's defaults, and they
  // show the difference between an empty list, which is written as [], and an absent current item,
  // which is left out.
  ApplicationOperationState idle_operation;
  idle_operation.operation_id = "op-1";
  ApplicationOperationState working = idle_operation;
  working.operation_type = ApplicationOperationKind::import;
  working.phase = ApplicationOperationPhase::staging;
  working.item_ids = {"f1"};
  working.current_item_id = "f1";
  // The last two values are the operation and item ids, both absent here; the copy below fills
  // them in.
  const ApplicationSessionDiagnostic plain{"unreadable", "f1 cannot be read", true, std::nullopt, std::nullopt};
  ApplicationSessionDiagnostic located = plain;
  located.operation_id = "op-1";
  located.item_id = "f1";
  const std::string idle_text =
      R"({"operationId":"op-1","operationType":"open","phase":"acquiring","itemIds":[],"attachAfterCommit":true,)"
      R"("successfulItems":[],"failures":[]})";
  const std::string working_text =
      R"({"operationId":"op-1","operationType":"import","phase":"staging","itemIds":["f1"],"attachAfterCommit":true,)"
      R"("currentItemId":"f1","successfulItems":[],"failures":[]})";
  // The fourth case pairs an operation that has a current item with a diagnostic that has no ids,
  // so ids taken over from the operation would show up in the text.
  const struct {
    std::optional<std::string> active;
    std::optional<ApplicationOperationState> operation;
    std::optional<ApplicationSessionDiagnostic> diagnostic;
    std::string written;
  } cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, bare + R"("openLogIds":["a"],"selectedLogIds":[]})"},
      {"a", std::nullopt, std::nullopt, bare + R"("openLogIds":["a"],"activeLogId":"a","selectedLogIds":[]})"},
      {std::nullopt, idle_operation, std::nullopt,
       bare + R"("openLogIds":["a"],"selectedLogIds":[],"operation":)" + idle_text + "}"},
      {std::nullopt, working, plain,
       bare + R"("openLogIds":["a"],"selectedLogIds":[],"operation":)" + working_text +
           R"(,"recoverableDiagnostic":{"code":"unreadable","message":"f1 cannot be read","recoverable":true}})"},
      {"a", std::nullopt, located,
       bare + R"("openLogIds":["a"],"activeLogId":"a","selectedLogIds":[],"recoverableDiagnostic":)"
              R"({"code":"unreadable","message":"f1 cannot be read","recoverable":true,"operationId":"op-1","itemId":"f1"}})"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    HostApplication host = testing::loaded_with_open_logs({"a"});
    ApplicationSessionState& session = host.state.snapshot.application_session;
    // All three members are overwritten, with nullopt as well, so a case does not depend on what
    // the loaded state held.
    session.active_log_id = cases[i].active;
    session.operation = cases[i].operation;
    session.recoverable_diagnostic = cases[i].diagnostic;
    // Text comparison fixes the order of the members too; the comparison of JSON values after it
    // checks the second way of writing the same type.
    EXPECT_EQ(json::write_contract_compact(session), cases[i].written);
    EXPECT_EQ(json::contract_to_value(session), testing::parsed(cases[i].written));
    SnapshotTextCache cache;
    const std::string snapshot = cache.write(host.state.snapshot);
    EXPECT_EQ(snapshot, serialize_host_snapshot(host.state.snapshot));
    // Searching with the key in front shows that the session stands in the whole snapshot exactly
    // as it is written alone.
    EXPECT_NE(snapshot.find(R"("applicationSession":)" + cases[i].written), std::string::npos) << snapshot;
    auto loaded = load_host_application_state(testing::test_registry(), snapshot);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    // An unfinished operation and its diagnostic come back from the load as they were, and absent
    // members come back as nullopt.
    EXPECT_EQ(loaded->state.snapshot.application_session, session);
  }
}

}  // namespace
}  // namespace bw::host
