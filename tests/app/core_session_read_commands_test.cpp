// The aggregate and value registry commands through the shell: empty slot, unreadable request,
// core refusal and answers.
#include <gtest/gtest.h>

#include "../../brightwake-core/tests/session/session_fixtures.h"
#include "app/lib/startup.h"

namespace bw::app {
namespace {

// The steps share one runtime and depend on their order: the first aggregate has to meet an empty
// slot, and the same request succeeds once the snapshot is loaded.
TEST(CoreSessionReadCommands, aggregate_and_read_the_registry_through_the_shell) {
  auto runtime = make_runtime();
  ASSERT_TRUE(runtime.ok());
  EXPECT_TRUE((*runtime)->table.registration_errors().empty());
  const std::string snapshot = core::testing::session_snapshot(
      {core::testing::session_log("a", 3, {{"sog", "value", "f32", {1, 2, 6}, {}}})});
  // The span covers all three rows. The median of {1, 2, 6} is 2 while the mean would be 3, so an
  // answer of 2.0 shows that the mode was followed.
  const std::string aggregate =
      R"({"contractName":"BrightwakeMetricAggregateBatchRequest","contractVersion":1,"queries":[{"queryId":"q","logHandle":1,)"
      R"("requestedKey":"sog","resolvedKey":null,"spans":[{"startRow":0,"endRowExclusive":3}],"mode":"median","useAbsolute":false}]})";
  // Asks for "SOG" although the log's column is "sog"; the answer has to give the key in lower
  // case and find it as active.
  const std::string registry =
      R"({"contractName":"BrightwakeValueRegistryBatchReadRequest","contractVersion":1,"queries":[{"queryId":"r","key":"SOG"}]})";
  struct Step {
    std::string command;
    json::Value args;
    Reply::Form form;
    std::string contains;
  };
  // Four kinds of failure are told apart. A missing argument gives plain error text, while the
  // others use the error contract: an empty slot gives session_not_loaded, "[]" parses but is not
  // a request object and gives invalid_json, and a well-formed request with the wrong contractName
  // gives core_rejected.
  const std::vector<Step> steps = {
      {"core_session_aggregate_metrics", json::make_object({{"requestJson", aggregate}}), Reply::Form::error_contract,
       "\"operation\":\"aggregateMetrics\",\"code\":\"session_not_loaded\""},
      {"core_session_read_value_registry", json::Value(json::Object{}), Reply::Form::error_text,
       "missing required key requestJson"},
      {"core_session_load_snapshot", json::make_object({{"snapshotJson", snapshot}}), Reply::Form::json, "loaded"},
      {"core_session_aggregate_metrics", json::make_object({{"requestJson", aggregate}}), Reply::Form::json,
       "\\\"value\\\":2.0"},
      {"core_session_aggregate_metrics", json::make_object({{"requestJson", "[]"}}), Reply::Form::error_contract,
       "\"code\":\"invalid_json\""},
      {"core_session_read_value_registry", json::make_object({{"requestJson", registry}}), Reply::Form::json,
       "\\\"requestedKey\\\":\\\"sog\\\",\\\"source\\\":\\\"active\\\""},
      {"core_session_read_value_registry",
       json::make_object({{"requestJson", R"({"contractName":"x","contractVersion":1,"queries":[]})"}}),
       Reply::Form::error_contract, "\"operation\":\"readValueRegistry\",\"code\":\"core_rejected\""},
  };
  for (const Step& step : steps) {
    // Several steps call the same command, so the trace adds the expected text to show which of
    // them failed.
    SCOPED_TRACE(step.command + " " + step.contains);
    const Reply reply = (*runtime)->shell.call(make_call(step.command, step.args));
    EXPECT_EQ(reply.form(), step.form);
    EXPECT_NE(reply.text().find(step.contains), std::string::npos) << reply.text();
  }
}

}  // namespace
}  // namespace bw::app
