// The start window command through the shell: its refusals, then the "BWSTA001" envelope of a
// loaded session without a start line.
#include <gtest/gtest.h>

#include "../../brightwake-core/tests/session/session_fixtures.h"
#include "app/lib/startup.h"
#include "brightwake/foundation/byte_io.h"
#include "brightwake/json/reader.h"

namespace bw::app {
namespace {

// One runtime is taken through its states in order: a call with no session, a snapshot load, three
// bad requests, then a good one. Calls of the command pass through one helper, and the reply's
// form decides how the answer is read: JSON text for a refusal, bytes for an envelope. The first
// call has to precede the load, because the shell keeps the session from then on.
const std::string kStartCommand = "core_session_prepare_start_window_payload_packed";
const std::string kStartRequest =
    R"({"contractName":"BrightwakeStartWindowRequest","contractVersion":1,"windAngleDeg":225,"fallbackStartTimeMs":1000})";

Reply start_window_call(Shell& shell, const std::string& request) {
  return shell.call(make_call(kStartCommand, json::make_object({{"requestJson", request}})));
}

TEST(StartWindowCommand, refusals_and_the_envelope_of_a_session_without_a_line) {
  auto runtime = make_runtime();
  ASSERT_TRUE(runtime.ok());
  Shell& shell = (*runtime)->shell;
  const Reply unloaded = start_window_call(shell, kStartRequest);
  ASSERT_NE(unloaded.form(), Reply::Form::bytes);
  // The refusal may come in either of two forms, and each gives its JSON through a different
  // accessor.
  const std::string unloaded_text(unloaded.form() == Reply::Form::error_text ? unloaded.error_json() : unloaded.text());
  EXPECT_NE(unloaded_text.find(R"("operation":"prepareStartWindowPayload","code":"session_not_loaded")"),
            std::string::npos)
      << unloaded_text;

  const std::string snapshot = core::testing::session_snapshot({core::testing::session_log("a", 3)});
  ASSERT_EQ(shell.call(make_call("core_session_load_snapshot", json::make_object({{"snapshotJson", snapshot}}))).form(),
            Reply::Form::json);
  // The first text does not parse. The second parses but lacks windAngleDeg and answers the same
  // code. The third has the angle, so it gets past decoding and is refused for its version and its
  // budget of 0.
  const struct {
    std::string request;
    std::string contains;
  } rejected[] = {
      {"{", R"("code":"invalid_json")"},
      {R"({"contractName":"BrightwakeStartWindowRequest","contractVersion":1})", R"("code":"invalid_json")"},
      {R"({"contractName":"BrightwakeStartWindowRequest","contractVersion":2,"windAngleDeg":0,"maxPathPoints":0})",
       R"("code":"core_rejected")"},
  };
  for (const auto& r : rejected) {
    const Reply reply = start_window_call(shell, r.request);
    ASSERT_EQ(reply.form(), Reply::Form::error_contract) << reply.text();
    EXPECT_NE(reply.text().find(r.contains), std::string::npos) << reply.text();
  }
  // Both faults are told in one reply, so the checks must not stop at the unsupported version.
  const Reply two = start_window_call(
      shell, R"({"contractName":"BrightwakeStartWindowRequest","contractVersion":2,"windAngleDeg":0,"maxPathPoints":0})");
  EXPECT_NE(two.text().find("The Start window request contract is unsupported."), std::string::npos) << two.text();
  EXPECT_NE(two.text().find("The Start path point budget must be greater than zero."), std::string::npos) << two.text();

  const Reply reply = start_window_call(shell, kStartRequest);
  ASSERT_EQ(reply.form(), Reply::Form::bytes) << reply.text();
  const std::vector<std::uint8_t>& bytes = reply.data();
  // The header takes 16 bytes, 8 of magic and two little-endian lengths; the reads below need them
  // all.
  ASSERT_GE(bytes.size(), 16u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "BWSTA001");
  const std::uint32_t metadata = load_u32_le(bytes.data() + 8);
  // Without a line there is no byte part: its length is 0, and header plus record make up the
  // whole envelope.
  EXPECT_EQ(load_u32_le(bytes.data() + 12), 0u);
  ASSERT_EQ(bytes.size(), 16u + metadata);
  auto record = json::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()) + 16, metadata));
  ASSERT_TRUE(record.ok());
  EXPECT_EQ(record->find("status")->as_string(), "missing_start_reference");
  EXPECT_EQ(record->find("emptyMessage")->as_string(), "A complete Start line and gun time are required.");
  EXPECT_EQ(record->find("windLabel")->as_string(), "225°T");
  EXPECT_TRUE(record->find("reference")->is_null());
}

}  // namespace
}  // namespace bw::app
