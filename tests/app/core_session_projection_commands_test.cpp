// The projection commands through the shell: packed-body refusals before the lock, the empty slot,
// and the three projection reads of a loaded snapshot.
#include <gtest/gtest.h>

#include "../../brightwake-core/tests/session/session_fixtures.h"
#include "app/lib/startup.h"
#include "brightwake/core/portable_binary/portable_binary.h"
#include "brightwake/json/reader.h"
#include "brightwake/json/writer.h"

namespace bw::app {
namespace {

// Calls value() on both results without a check, so it is meant for the fixed, well-formed
// requests of this test.
Bytes portable(std::string_view json_text) { return core::encode_portable_binary(json::parse(json_text).value()).value(); }

const std::string kIncremental =
    R"({"contractName":"BrightwakeCoreSessionIncrementalReadProjectionRequest","contractVersion":2,"knownAuxiliary":[]})";
const std::string kSources =
    R"({"contractName":"BrightwakeCoreProjectionSourceBatchReadRequest","contractVersion":1,)"
    R"("queries":[{"queryId":"q","logHandle":1,"sourceKind":"value","key":"sog","levelId":null}]})";

// The steps before the load show the order of checks: a body that is JSON or empty is refused as
// such, and only a readable request gets as far as the empty slot. The steps after the load read
// the session and do not change it.
TEST(CoreSessionProjectionCommands, read_projections_through_the_shell) {
  auto runtime = make_runtime();
  ASSERT_TRUE(runtime.ok());
  Shell& shell = (*runtime)->shell;
  const std::string snapshot = core::testing::session_snapshot(
      {core::testing::session_log("a", 3, {{"sog", "value", "f32", {1, 2, 3}, {}}})});
  struct Step {
    CommandCall call;
    Reply::Form form;
    std::string contains;  // in the error text, or in the decoded answer
  };
  std::vector<Step> steps;
  // Both commands need a request body, so each has to refuse JSON arguments and an empty body in
  // the same words. The slot is empty at this point, yet neither refusal mentions the session.
  for (const std::string command :
       {"core_session_read_incremental_projection_packed", "core_session_read_projection_sources_packed"}) {
    steps.push_back({make_call(command, json::make_object({{"request", "x"}})), Reply::Form::error_contract,
                     R"("code":"invalid_binary","detail":"Packed requests require a raw binary IPC body; JSON is forbidden")"});
    steps.push_back({make_body_call(command, {}), Reply::Form::error_contract,
                     R"("code":"invalid_binary","detail":"Packed request bytes are empty")"});
  }
  // This command needs no request, so a call without a body goes straight on to the check of the
  // slot.
  steps.push_back({make_call("core_session_read_projection_packed"), Reply::Form::error_contract,
                   R"("operation":"readSessionProjectionPacked","code":"session_not_loaded")"});
  steps.push_back({make_body_call("core_session_read_projection_sources_packed", portable(kSources)),
                   Reply::Form::error_contract, R"("operation":"readProjectionSourcesPacked","code":"session_not_loaded")"});
  steps.push_back({make_call("core_session_load_snapshot", json::make_object({{"snapshotJson", snapshot}})),
                   Reply::Form::json, R"(\"loaded\":true)"});
  // The three bytes are no request at all, and the projection is answered all the same: the body
  // of this command is not read.
  steps.push_back({make_body_call("core_session_read_projection_packed", {1, 2, 3}), Reply::Form::bytes,
                   R"("contractName":"BrightwakeCoreSessionReadProjection")"});
  steps.push_back({make_body_call("core_session_read_incremental_projection_packed", portable(kIncremental)),
                   Reply::Form::bytes, R"("sourceFingerprint":"sha256:)"});
  // 123 is the ASCII code of an opening brace, so JSON text sent as a raw body would be refused at
  // its first byte in just this way, as an unsupported tag.
  steps.push_back({make_body_call("core_session_read_incremental_projection_packed", {123}),
                   Reply::Form::error_contract, R"("code":"invalid_binary","detail":"Portable binary tag 123 is unsupported")"});
  steps.push_back({make_body_call("core_session_read_projection_sources_packed", portable(kSources)), Reply::Form::bytes,
                   "BWPSB001"});
  for (const Step& step : steps) {
    SCOPED_TRACE(step.call.command + " " + step.contains);
    const Reply reply = shell.call(step.call);
    // An ASSERT, since the code below picks its way of reading the reply by the expected form and
    // would otherwise read the wrong one.
    ASSERT_EQ(reply.form(), step.form) << reply.text();
    if (step.form != Reply::Form::bytes) {
      EXPECT_NE(reply.text().find(step.contains), std::string::npos) << reply.text();
      continue;
    }
    const std::vector<std::uint8_t>& bytes = reply.data();
    // The projection sources come in an envelope of their own that starts with this text, so only
    // its first eight bytes are compared and it is not passed to the portable binary decoder.
    if (step.contains == "BWPSB001") {
      EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), step.contains);
      continue;
    }
    auto answer = core::decode_portable_binary(bytes);
    ASSERT_TRUE(answer.ok());
    // The decoded answer is written out again as compact JSON, so the needles for bytes replies
    // have plain quotes, while those for json replies have escaped ones.
    EXPECT_NE(json::to_compact(*answer).find(step.contains), std::string::npos);
  }
}

}  // namespace
}  // namespace bw::app
