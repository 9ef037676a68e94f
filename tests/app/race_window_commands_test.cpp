// The race window command through the shell: its refusals, then the payload of a loaded session.
#include <gtest/gtest.h>

#include "../../brightwake-core/tests/session/session_fixtures.h"
#include "app/lib/startup.h"

namespace bw::app {
namespace {

// Sends race window requests to one shell and checks which form each reply takes. The order
// matters: the request is first sent with no session loaded, then a snapshot is loaded, bad
// requests are refused, and the first request is repeated and answered.
const std::string kRaceCommand = "core_session_build_race_window_payload";

// The request travels as text inside the argument, so a malformed one such as "{" still reaches
// the command and is refused by it.
Reply race_window(Shell& shell, const std::string& request) {
  return shell.call(make_call(kRaceCommand, json::make_object({{"requestJson", request}})));
}

TEST(RaceWindowCommands, refusals_then_the_payload_of_a_loaded_session) {
  auto runtime = make_runtime();
  ASSERT_TRUE(runtime.ok());
  Shell& shell = (*runtime)->shell;
  const std::string request = R"({"contractName":"BrightwakeRaceWindowRequest","contractVersion":2,"metricKeys":["sog"]})";
  const Reply unloaded = race_window(shell, request);
  ASSERT_EQ(unloaded.form(), Reply::Form::error_contract) << unloaded.text();
  EXPECT_NE(unloaded.text().find(R"("operation":"buildRaceWindowPayload","code":"session_not_loaded")"), std::string::npos)
      << unloaded.text();
  // A missing argument gives a plain error text, not the structured error the command returns for
  // a request it has read.
  EXPECT_EQ(shell.call(make_call(kRaceCommand, json::make_object({}))).form(), Reply::Form::error_text);

  // One log "a" of four rows: two on leg 1 with kind 1, two on leg 2 with kind -1, which the
  // payload later names "Leg 2 Downwind".
  const std::string snapshot = core::testing::session_snapshot({core::testing::session_log(
      "a", 4, {{"leg", "value", "f32", {1, 1, 2, 2}, {}}, {"leg_kind", "value", "f32", {1, 1, -1, -1}, {}}})});
  ASSERT_EQ(shell.call(make_call("core_session_load_snapshot", json::make_object({{"snapshotJson", snapshot}}))).form(),
            Reply::Form::json);
  // Holds 100,001 keys, well past the limit of 10,000.
  std::string many_keys = R"({"contractName":"BrightwakeRaceWindowRequest","contractVersion":2,"metricKeys":["sog")";
  for (int i = 0; i < 100000; ++i) many_keys += ",\"m" + std::to_string(i) + "\"";
  many_keys += "]}";
  const struct {
    std::string request;
    std::string contains;
  } rejected[] = {
      {many_keys, R"("detail":"Race window supports at most 10000 metric keys")"},
      {"{", R"("code":"invalid_json")"},
      {R"({"contractName":"BrightwakeRaceWindowRequest","contractVersion":2,"metricKeys":["sog"],"logs":[{"logId":"b"}]})",
       R"("code":"core_rejected","detail":"Race log b is not open in this Core session")"},
  };
  for (const auto& r : rejected) {
    const Reply reply = race_window(shell, r.request);
    ASSERT_EQ(reply.form(), Reply::Form::error_contract) << reply.text();
    EXPECT_NE(reply.text().find(r.contains), std::string::npos) << reply.text();
  }
  // The same text that was refused before loading now succeeds, so the refusals in between left
  // the session usable.
  const Reply reply = race_window(shell, request);
  ASSERT_EQ(reply.form(), Reply::Form::json) << reply.text();
  for (const char* part : {"BrightwakeRaceWindowPayload", "1 boat | 3 sections", "Leg 2 Downwind"}) {
    EXPECT_NE(reply.text().find(part), std::string::npos) << reply.text();
  }
}

}  // namespace
}  // namespace bw::app
