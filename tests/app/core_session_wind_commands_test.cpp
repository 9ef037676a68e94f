// The wind commands through the shell: a recompute that one log without positions refuses as a
// whole, leaving the revisions unchanged, and one that commits; the auto-derived values after it.
// Every loaded log has positions, so the test takes "x" away from the resident log itself.
#include <gtest/gtest.h>

#include "../../brightwake-core/tests/session/session_fixtures.h"
#include "app/core_session/session_commands.h"
#include "app/lib/startup.h"
#include "session_command_support.h"
#include "brightwake/json/reader.h"

namespace bw::app {
namespace {

using testing::host_answer;
using testing::request;

// A `second` of 0 means one log only: (5, 0) gives "logHandles":[5] and (5, 6) gives [5,6]. Handle
// 0 can therefore not be asked for as the second log.
std::string wind_request(std::uint64_t first, std::uint64_t second) {
  return "{\"contractName\":\"BrightwakeWindRecomputeRequest\",\"contractVersion\":1,\"logHandles\":[" +
         std::to_string(first) + (second ? "," + std::to_string(second) : std::string()) + "],\"windDeg\":220}";
}

TEST(CoreSessionWindCommands, recompute_is_all_or_nothing_across_logs) {
  auto runtime = make_runtime();
  ASSERT_TRUE(runtime.ok());
  Shell& shell = (*runtime)->shell;
  // The two logs differ only in their id, so a refusal below can come only from the column that is
  // removed later.
  const std::string snapshot = core::testing::session_snapshot(
      {core::testing::session_log("a", 3, {{"cog", "value", "f32", {10, 20, 30}, {}}}),
       core::testing::session_log("b", 3, {{"cog", "value", "f32", {10, 20, 30}, {}}})});
  const Reply loaded = shell.call(make_call("core_session_load_snapshot", json::make_object({{"snapshotJson", snapshot}})));
  ASSERT_EQ(loaded.form(), Reply::Form::json) << loaded.text();
  const json::Value before = host_answer(shell.call(make_call("core_session_info", json::Value(json::Object{}))));
  const auto& handles = before.find("openLogHandles")->as_array();
  ASSERT_EQ(handles.size(), 2u);
  const std::uint64_t a = handles[0].as_unsigned(), b = handles[1].as_unsigned();
  {
    // The block limits how long the session is held. The shell calls after it work on the same
    // resident session, so the lock has to be gone by then.
    auto held = (*runtime)->app.state<CoreSessionHostState>()->resident->lock();
    ASSERT_TRUE(held.has_value());
    core::ResidentLog* log = (**held)->session.mutable_log_for_handle(b);
    // The index gives the position of a column by kind and name; the cast fits it to iterator
    // arithmetic.
    log->columns.erase(log->columns.begin() +
                       static_cast<std::ptrdiff_t>(log->column_index.at({core::ColumnKind::core, "x"})));
    // Erasing moves each later column down by one. With "x" at 2, the column from 3 is now at 2,
    // and the old index would lead to the wrong one.
    core::rebuild_column_index(*log);
  }

  // The complete log comes first, so a recompute that wrote log by log would already have changed
  // it before failing on the second.
  const Reply refused = shell.call(make_call("core_session_recompute_wind", request(wind_request(a, b))));
  ASSERT_EQ(refused.form(), Reply::Form::error_contract) << refused.text();
  auto error = json::parse(refused.text());
  ASSERT_TRUE(error.ok());
  EXPECT_EQ(error->find("code")->as_string(), "core_rejected");
  EXPECT_EQ(error->find("detail")->as_string(), "Metric x is required for wind recompute");
  const json::Value after = host_answer(shell.call(make_call("core_session_info", json::Value(json::Object{}))));
  // The whole revisions object is compared, so a change in any one counter fails the test.
  EXPECT_EQ(*after.find("revisions"), *before.find("revisions"));

  // The log with positions succeeds alone, which shows that the refusal came from the other log.
  const json::Value committed = host_answer(shell.call(make_call("core_session_recompute_wind", request(wind_request(a, 0)))));
  EXPECT_EQ(committed.find("contractName")->as_string(), "BrightwakeWindRecomputeResult");
  EXPECT_TRUE(committed.find("mutation")->find("committed")->as_bool());
  // The count is exact: a recompute that gains or loses an output column has to change this
  // number.
  EXPECT_EQ(committed.find("logs")->as_array()[0].find("outputKeys")->as_array().size(), 11u);

  // This runs after the committed recompute, so the wind-dependent values are asked for with a
  // wind in place.
  const json::Value derived = host_answer(shell.call(make_call(
      "core_session_compute_auto_derived",
      request(R"({"contractName":"BrightwakeAutoDerivedRequest","contractVersion":1,"scope":"wind_dependent"})"))));
  EXPECT_EQ(derived.find("contractName")->as_string(), "BrightwakeAutoDerivedResult");
  EXPECT_EQ(derived.find("scope")->as_string(), "wind_dependent");
}

}  // namespace
}  // namespace bw::app
