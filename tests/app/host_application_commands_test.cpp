// The host application commands through the shell and through `brightwake batch`: the slot
// refuses until a load succeeds, a failed load keeps what was loaded, and a refused command leaves
// the snapshot byte for byte as it was.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "../../brightwake-session-host/tests/host_application/host_application_fixtures.h"
#include "app/lib/startup.h"
#include "brightwake/host/host_application/host_application.h"
#include "brightwake/json/reader.h"
#include "brightwake/json/writer.h"
#include "test_support.h"

namespace bw::app {
namespace {

using host::testing::command;
using host::testing::test_registry;
using host::testing::texts;

json::Value load_args(std::string registry, json::Value snapshot = json::Value()) {
  return json::make_object({{"registryJson", std::move(registry)}, {"snapshotJson", std::move(snapshot)}});
}

json::Value dispatch_args(json::Object kind) { return json::make_object({{"commandJson", command(std::move(kind))}}); }

// The default snapshot of the test registry with two logs open.
std::string snapshot_with_two_open_logs() {
  auto loaded = host::load_host_application_state(test_registry(), std::nullopt);
  EXPECT_TRUE(loaded.ok());
  loaded->state.snapshot.application_session.open_log_ids = {"log-a", "log-b"};
  return host::serialize_host_snapshot(loaded->state.snapshot);
}

TEST(HostApplicationCommands, slot_refuses_until_loaded_and_keeps_the_last_good_load) {
  auto runtime = make_runtime();
  ASSERT_TRUE(runtime.ok());
  struct Step {
    std::string command;
    json::Value args;
    Reply::Form form;
    std::string contains;
  };
  const std::vector<Step> steps = {
      {"host_application_dispatch", dispatch_args(json::make_object({{"type", "reset-fleet-roles"}})),
       Reply::Form::error_contract,
       R"("operation":"dispatchHostApplication","code":"session_unavailable","detail":"The host application is not loaded.")"},
      {"host_application_snapshot", json::Object{}, Reply::Form::error_contract,
       R"("operation":"hostApplicationSnapshot","code":"session_unavailable")"},
      {"host_application_runtime_state", json::Object{}, Reply::Form::error_contract,
       R"("operation":"hostApplicationRuntimeState","code":"session_unavailable")"},
      {"host_application_load", json::Object{}, Reply::Form::error_text, "registryJson"},
      {"host_application_load", load_args(test_registry(), json::Value(snapshot_with_two_open_logs())),
       Reply::Form::json, R"(\"openLogIds\":[\"log-a\",\"log-b\"])"},
      {"host_application_load", load_args("{}"), Reply::Form::error_contract,
       R"("operation":"loadHostApplication","code":"session_unavailable","detail":"workspace registry is invalid: missing field `contractName` at line 1 column 2")"},
      // The refused load left the earlier host application in place.
      {"host_application_snapshot", json::Object{}, Reply::Form::json, R"(\"openLogIds\":[\"log-a\",\"log-b\"])"},
      {"host_application_dispatch",
       json::make_object({{"commandJson", R"({"contractName":"BrightwakeHostCommand","contractVersion":3,"type":"reset-fleet-roles"})"}}),
       Reply::Form::error_contract, R"("code":"session_unavailable","detail":"host command contract is incompatible")"},
      {"host_application_dispatch",
       dispatch_args(json::make_object({{"type", "set-fleet-role"}, {"logId", "log-a"}, {"role", "watch"}})),
       Reply::Form::json, R"(\"type\":\"fleet-roles-committed\",\"revision\":1)"},
      {"host_application_runtime_state", json::Object{}, Reply::Form::json, R"(\"watchOrder\":[\"log-a\"])"},
      // A second load replaces the whole state, the runtime state too.
      {"host_application_load", load_args(test_registry()), Reply::Form::json, R"(\"openLogIds\":[])"},
      {"host_application_runtime_state", json::Object{}, Reply::Form::json, R"(\"revision\":0,\"assignments\":[])"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.command + " " + step.contains);
    const Reply reply = (*runtime)->shell.call(make_call(step.command, step.args));
    EXPECT_EQ(reply.form(), step.form);
    EXPECT_NE(reply.text().find(step.contains), std::string::npos) << reply.text();
  }
}

class HostApplicationBatch : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("BRIGHTWAKE_DATA_DIR", data_.path().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
  }
  testing::TempDir data_, runtime_;
};

// Two logs opened by the saved snapshot, the active log and the fleet roles chosen, a window moved
// and a command refused on purpose, all in one process.
TEST_F(HostApplicationBatch, walks_commands_and_a_refusal_leaves_the_snapshot_byte_identical) {
  const json::Value no_args = json::Object{};
  const std::vector<testing::BatchStep> steps = {
      {"host_application_load", load_args(test_registry(), json::Value(snapshot_with_two_open_logs())), true,
       {R"("openLogIds":["log-a","log-b"])"}},
      {"host_application_dispatch", dispatch_args(json::make_object({{"type", "set-active-log"}, {"logId", "log-b"}})),
       true, {R"("activeLogId":"log-b")", R"("effects":[{"type":"persist-snapshot"}])"}},
      {"host_application_dispatch",
       dispatch_args(json::make_object({{"type", "set-fleet-roles"}, {"logIds", texts({"log-a", "log-b"})}, {"role", "focus"}})),
       true,
       {R"("changedSurfaceIds":["track","table"])", R"({"type":"cancel-surface","surfaceId":"track"},{"type":"refresh-surface","surfaceId":"track"})",
        R"({"type":"recompute-analysis-control","primaryFocusLogId":"log-b","fleetRoleRevision":1})"}},
      {"host_application_dispatch",
       dispatch_args(json::make_object({{"type", "move"}, {"surfaceId", "track"}, {"frame", host::testing::frame(0.2, 0.2, 0.3, 0.3)},
                                        {"commit", true}})),
       true, {R"("changedSurfaceIds":["track"])", R"("effects":[{"type":"persist-snapshot"}])"}},
      {"host_application_snapshot", no_args, true, {R"("activeLogId":"log-b")"}},
      {"host_application_dispatch", dispatch_args(json::make_object({{"type", "set-active-log"}, {"logId", "log-c"}})),
       false, {R"("detail":"active log must be open")"}},
      {"host_application_snapshot", no_args, true, {R"("activeLogId":"log-b")"}},
      {"host_application_runtime_state", no_args, true, {R"("primaryFocusLogId":"log-b")"}},
  };
  const std::vector<std::string> answers = testing::run_batch_steps(steps);
  ASSERT_EQ(answers.size(), steps.size());
  std::vector<std::string> snapshots;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].command == "host_application_snapshot") snapshots.push_back(answers[i]);
  }
  ASSERT_EQ(snapshots.size(), 2u);
  EXPECT_EQ(snapshots[0], snapshots[1]);
}

}  // namespace
}  // namespace bw::app
