// The session commands reach the resident slot through the shell: JSON text answers travel as
// strings, host errors as the command error contract.
#include <gtest/gtest.h>

#include "../../brightwake-core/tests/session/session_fixtures.h"
#include "app/core_session/session_commands.h"
#include "app/lib/startup.h"
#include "brightwake/json/reader.h"

namespace bw::app {
namespace {

// The state pointer is taken before any command has run and compared again after one, so the test
// fails if a command swaps the state for a new one instead of working on the one made at start-up.
TEST(CoreSessionCommands, start_up_registers_the_empty_session_slots) {
  auto runtime = make_runtime();
  ASSERT_TRUE(runtime.ok());
  // Before any command: the state exists with both slots empty, and commands share it.
  CoreSessionHostState* state = (*runtime)->app.state<CoreSessionHostState>();
  ASSERT_NE(state, nullptr);
  // An ASSERT rather than an EXPECT, because the next line dereferences the resident slot.
  ASSERT_TRUE(state->resident && state->host_application);
  EXPECT_FALSE(state->resident->poisoned());
  (*runtime)->shell.call(make_call("core_session_info", json::Value(json::Object{})));
  // Pointer identity is the whole check here. The reply of the info call is dropped, since only
  // its effect on the state matters.
  EXPECT_EQ((*runtime)->app.state<CoreSessionHostState>(), state);
}

// All steps run against one runtime, so their order is part of the test. The refused loads leave
// the slot empty, which is why the good load still succeeds. A second load is then refused, and
// the release empties the slot again for the last step.
TEST(CoreSessionCommands, load_read_and_release_through_the_shell) {
  auto runtime = make_runtime();
  ASSERT_TRUE(runtime.ok());
  const std::string snapshot = core::testing::session_snapshot(
      {core::testing::session_log("a", 3, {{"sog", "value", "f32", {1, 2, 3}, {}}})});
  // Spans are half-open and count rows from zero: startRow 1 with endRowExclusive 3 picks rows 1
  // and 2, so the sog values {1, 2, 3} answer as [2.0,3.0].
  const std::string metrics =
      R"({"contractName":"BrightwakeMetricBatchReadRequest","contractVersion":1,"queries":[{"queryId":"q","logHandle":1,"requestedKey":"sog","resolvedKey":null,"spans":[{"startRow":1,"endRowExclusive":3}]}]})";
  struct Step {
    std::string command;
    json::Value args;
    Reply::Form form;
    std::string contains;
  };
  // Needles for json replies carry escaped quotes because the answer is a JSON string that itself
  // holds JSON text. An error contract is a plain object, so its needles have bare quotes. The
  // handle lookup accepts " a " for log "a", and an unknown id answers null rather than an error.
  const std::vector<Step> steps = {
      {"core_session_load_snapshot", json::make_object({{"snapshotJson", "{}"}}), Reply::Form::error_contract,
       "\"detail\":\"missing field `contractName` at line 1 column 2\""},
      {"core_session_load_snapshot", json::Value(json::Object{}), Reply::Form::error_text, "missing required key snapshotJson"},
      {"core_session_load_snapshot", json::make_object({{"snapshotJson", snapshot}}), Reply::Form::json, "\\\"loaded\\\":true"},
      {"core_session_load_snapshot", json::make_object({{"snapshotJson", snapshot}}), Reply::Form::error_contract,
       "\"code\":\"session_already_loaded\""},
      {"core_session_info", json::Value(json::Object{}), Reply::Form::json, "\\\"openLogHandles\\\":[1]"},
      {"core_session_log_handle_for_id", json::make_object({{"logId", " a "}}), Reply::Form::json, "1"},
      {"core_session_log_handle_for_id", json::make_object({{"logId", "b"}}), Reply::Form::json, "null"},
      {"core_session_read_metrics", json::make_object({{"requestJson", metrics}}), Reply::Form::json,
       "\\\"values\\\":[2.0,3.0]"},
      {"core_session_release", json::Value(json::Object{}), Reply::Form::json, "\\\"action\\\":\\\"released\\\""},
      {"core_session_info", json::Value(json::Object{}), Reply::Form::error_contract,
       "\"operation\":\"sessionInfo\",\"code\":\"session_not_loaded\""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.command + " " + step.contains);
    const Reply reply = (*runtime)->shell.call(make_call(step.command, step.args));
    EXPECT_EQ(reply.form(), step.form);
    // The needle is searched for, not compared with the whole text, so fields that a step does not
    // name may change without breaking it.
    EXPECT_NE(reply.text().find(step.contains), std::string::npos) << reply.text();
  }
}

}  // namespace
}  // namespace bw::app
