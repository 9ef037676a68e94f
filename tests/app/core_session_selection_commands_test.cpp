// The selection command through the shell: a committed selection raises the selection revision,
// a detached one leaves it, and a malformed request is refused before the session is touched.
#include <gtest/gtest.h>

#include "../../brightwake-core/tests/selection/selection_test_support.h"
#include "app/lib/startup.h"
#include "brightwake/json/record.h"
#include "session_command_support.h"

namespace bw::app {
namespace {

using testing::host_answer;
using testing::request;

// Each use makes a fresh `core_session_info` call, so the count is the one the session holds at
// that moment.
std::uint64_t selection_revision(Shell& shell) {
  const json::Value info = host_answer(shell.call(make_call("core_session_info", json::Value(json::Object{}))));
  return info.find("revisions")->find("selectionRevision")->as_unsigned();
}

TEST(CoreSessionSelectionCommands, commit_detach_and_refuse) {
  auto runtime = make_runtime();
  ASSERT_TRUE(runtime.ok());
  Shell& shell = (*runtime)->shell;
  const std::vector<std::string> logs = {core::testing::session_log("a", 10)};
  ASSERT_EQ(shell.call(make_call("core_session_load_snapshot",
                                 json::make_object({{"snapshotJson", core::testing::session_snapshot(logs)}})))
                .form(),
            Reply::Form::json);
  // The same logs are loaded a second time outside the shell. The request is built from this copy,
  // so what it says about the logs agrees with the session the shell holds.
  const core::ResidentSession mirror = core::testing::load_session(logs);
  core::SelectionRequest selection = core::testing::neutral_selection_request(mirror);
  // The range is given as two numbers and as text with three decimals, and the two forms agree.
  // The results expected below, three samples from index 3, fit samples at 3000, 4000 and 5000
  // with both ends included.
  selection.time_range = {3000.0, 5000.0, "3000.000:5000.000"};
  const std::string text = json::write_contract_compact(selection);
  // Read after the load, so that a change made by loading does not count.
  const std::uint64_t before = selection_revision(shell);

  std::string detached = text;
  // Position 1 is just behind the opening brace, so the new member comes first and its trailing
  // comma joins it to the rest.
  detached.insert(1, R"("detached":true,)");
  const json::Value evaluated = host_answer(shell.call(make_call("core_session_get_selection_result", request(detached))));
  // `changed` is true for a detached request too, so it does not show a commit; the revision does.
  EXPECT_TRUE(evaluated.find("changed")->as_bool());
  EXPECT_EQ(evaluated.find("selectedCount")->as_unsigned(), 3u);
  EXPECT_EQ(selection_revision(shell), before);

  // The same text without `detached` still reports a change, because the detached run did not
  // become the session's selection.
  const json::Value committed = host_answer(shell.call(make_call("core_session_get_selection_result", request(text))));
  EXPECT_EQ(committed.find("contractName")->as_string(), "BrightwakeSelectionResult");
  EXPECT_TRUE(committed.find("changed")->as_bool());
  const json::Value& intervals = committed.find("intervalsByLog")->as_array().at(0);
  EXPECT_EQ(intervals.find("logId")->as_string(), "a");
  EXPECT_EQ(intervals.find("intervals")->as_array().at(0).find("startIndex")->as_unsigned(), 3u);
  EXPECT_EQ(selection_revision(shell), before + 1);

  // The text parses as JSON but lacks the other members, so it is refused as `invalid_json`.
  const Reply stale = shell.call(make_call("core_session_get_selection_result",
                                           request(R"({"contractName":"BrightwakeSelectionRequest"})")));
  ASSERT_EQ(stale.form(), Reply::Form::error_contract) << stale.text();
  auto error = json::parse(stale.text());
  ASSERT_TRUE(error.ok());
  EXPECT_EQ(error->find("code")->as_string(), "invalid_json");
  EXPECT_EQ(error->find("operation")->as_string(), "getSelectionResult");

  // The log was built with 10 samples. A request that says 9 is well formed, so it gets past
  // reading and is refused with a different code.
  selection.logs[0].length = 9;
  const Reply rejected =
      shell.call(make_call("core_session_get_selection_result", request(json::write_contract_compact(selection))));
  ASSERT_EQ(rejected.form(), Reply::Form::error_contract) << rejected.text();
  EXPECT_NE(rejected.text().find("selection_request_stale_length"), std::string::npos) << rejected.text();
  // Still one above the start: only the commit counted, and neither refusal moved the revision.
  EXPECT_EQ(selection_revision(shell), before + 1);
}

}  // namespace
}  // namespace bw::app
