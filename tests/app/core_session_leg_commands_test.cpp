// The leg command through the shell: a refused request leaves the session as it was; after the
// wind recompute the legs are committed and read back as the log's leg list.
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

// Revisions are taken before and after two refused calculations and have to match. The two
// refusals come from different checks, one on a value in the request and one on what the session
// holds.
TEST(CoreSessionLegCommands, refusal_changes_nothing_and_a_calculation_commits_the_legs) {
  auto runtime = make_runtime();
  ASSERT_TRUE(runtime.ok());
  Shell& shell = (*runtime)->shell;
  const std::string snapshot = core::testing::session_snapshot(
      {core::testing::session_log("a", 40, {{"cog", "value", "f32", std::vector<double>(40, 45), {}}})});
  ASSERT_EQ(shell.call(make_call("core_session_load_snapshot", json::make_object({{"snapshotJson", snapshot}}))).form(),
            Reply::Form::json);
  // Taken after the load and before the first refusal, as the baseline for the comparison of
  // revisions below.
  const json::Value before = host_answer(shell.call(make_call("core_session_info", json::Value(json::Object{}))));

  // A window of 1 lies outside the accepted range of 15000 to 3600000, so the request is turned
  // down for its own content.
  const Reply refused = shell.call(make_call(
      "core_session_calculate_legs",
      request(R"({"contractName":"BrightwakeLegCalculationRequest","contractVersion":1,"reason":"cli","markSearchWindowMs":1})")));
  ASSERT_EQ(refused.form(), Reply::Form::error_contract) << refused.text();
  auto error = json::parse(refused.text());
  ASSERT_TRUE(error.ok());
  EXPECT_EQ(error->find("code")->as_string(), "core_rejected");
  EXPECT_EQ(error->find("detail")->as_string(), "Mark search window must be between 15000 and 3600000");
  // Without markSearchWindowMs the request gets past the range check and fails on the session
  // instead, because the log has no updistabs column yet.
  const Reply missing = shell.call(make_call(
      "core_session_calculate_legs",
      request(R"({"contractName":"BrightwakeLegCalculationRequest","contractVersion":1,"reason":"cli"})")));
  ASSERT_EQ(missing.form(), Reply::Form::error_contract) << missing.text();
  EXPECT_NE(missing.text().find("has no resident updistabs metric"), std::string::npos) << missing.text();
  const json::Value after = host_answer(shell.call(make_call("core_session_info", json::Value(json::Object{}))));
  // The whole revisions value is compared, so a change to any one of its entries fails the test.
  EXPECT_EQ(*after.find("revisions"), *before.find("revisions"));

  // Has to come before the calculation below. Without the recompute, a calculation was just
  // refused for the missing updistabs metric; after it, the calculation goes through.
  host_answer(shell.call(make_call(
      "core_session_recompute_wind",
      request(R"({"contractName":"BrightwakeWindRecomputeRequest","contractVersion":1,"logHandles":[1],"windDeg":45})"))));
  // The reason is sent with spaces around it and comes back as "cli run": the ends are trimmed and
  // the inner space is kept.
  const json::Value legs = host_answer(shell.call(make_call(
      "core_session_calculate_legs",
      request(R"({"contractName":"BrightwakeLegCalculationRequest","contractVersion":1,"reason":" cli run ","windDeg":45})"))));
  EXPECT_EQ(legs.find("contractName")->as_string(), "BrightwakeLegCalculationResult");
  EXPECT_EQ(legs.find("reason")->as_string(), "cli run");
  EXPECT_TRUE(legs.find("mutationBatch")->find("committed")->as_bool());
  const json::Value& output = legs.find("outputs")->as_array().at(0);
  EXPECT_EQ(output.find("sourceMode")->as_string(), "calculated_race");
  // Only a lower bound, so the test does not depend on how many legs the detection finds in the
  // fixture track.
  EXPECT_GE(output.find("legCount")->as_unsigned(), 1u);
  EXPECT_EQ(legs.find("diagnostics")->as_array().size(), 1u);
}

// With sharedDayLegs set, the answer carries a projection of the day's legs. It has no
// mutationBatch, unlike the calculation in the test above, and lists the log among those whose
// column sources are unchanged.
TEST(CoreSessionLegCommands, shared_day_legs_answer_their_projection) {
  auto runtime = make_runtime();
  ASSERT_TRUE(runtime.ok());
  Shell& shell = (*runtime)->shell;
  std::string snapshot = core::testing::session_snapshot({core::testing::session_log("a", 40)});
  const std::string race_type = R"("raceType":"WW/LW")";
  // Guards the replace below, which would throw if the fixture no longer contained this text. Only
  // the first match is replaced, which is enough for a snapshot of one log.
  ASSERT_NE(snapshot.find(race_type), std::string::npos);
  snapshot.replace(snapshot.find(race_type), race_type.size(), R"("raceType":"none")");
  ASSERT_EQ(shell.call(make_call("core_session_load_snapshot", json::make_object({{"snapshotJson", snapshot}}))).form(),
            Reply::Form::json);
  const json::Value legs = host_answer(shell.call(make_call(
      "core_session_calculate_legs",
      request(R"({"contractName":"BrightwakeLegCalculationRequest","contractVersion":1,"reason":"day","sharedDayLegs":true})"))));
  const json::Value* day = legs.find("sharedDayLegs");
  ASSERT_NE(day, nullptr);
  EXPECT_EQ(day->find("configVersion")->as_unsigned(), 1u);
  // Detections are keyed by log id, not by handle. The ASSERT protects the dereference in the next
  // check.
  ASSERT_NE(day->find("detections")->find("a"), nullptr);
  EXPECT_EQ(day->find("detections")->find("a")->find("physicalLegs")->as_array().size(), 1u);
  EXPECT_EQ(day->find("episodes")->as_array().size(), 1u);
  EXPECT_EQ(legs.find("outputs")->as_array().at(0).find("sourceMode")->as_string(), "shared_day");
  // find answers a null pointer for an absent key, so this checks that the field is left out
  // altogether and not merely that it says nothing was committed.
  EXPECT_EQ(legs.find("mutationBatch"), nullptr);
  EXPECT_EQ(legs.find("columnSourcesUnchangedLogIds")->as_array().size(), 1u);
}

}  // namespace
}  // namespace bw::app
