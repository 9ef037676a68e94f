// The host error record: builders, core failures, request decoding and host-level flags.
#include "brightwake/host/frame/host_error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bw::host {
namespace {

// Checks the host error record from construction to text and back, along with the two helpers that
// read request text. Core failures are converted and compared field by field, then whole records
// are compared with their exact JSON and read back. The decoding test feeds broken text to the
// untyped and the typed reader. The last test covers the flag lookup, which answers with a plain
// bool even when the text cannot be parsed.
TEST(HostError, core_failure_takes_first_message_and_all_diagnostics) {
  struct Case {
    core::CoreError error;
    std::string detail;
  };
  const core::CoreError three = {
      core::core_error_with_detail("metric_request_contract_name", "Expected A, got B"),
      core::core_error_with_detail("second", "Second", "query-2"),
      core::core_error_with_detail("third", "Third"),
  };
  // The three cases cover a list of diagnostics, an empty error, which gets a fixed sentence as
  // its detail, and a boxed single error.
  const std::vector<Case> cases = {
      {three, "Expected A, got B"},
      {{}, "Brightwake Core rejected the operation"},
      {core::boxed_core_error("session_decode_failed", "bad snapshot"), "bad snapshot"},
  };
  for (const auto& c : cases) {
    auto error = host_error_from_core_error("readMetrics", c.error);
    EXPECT_EQ(error.contract_name, "BrightwakeCoreSessionHostError");
    EXPECT_EQ(error.contract_version, 1u);
    EXPECT_EQ(error.operation, "readMetrics");
    EXPECT_EQ(error.code, "core_rejected");
    EXPECT_EQ(error.detail, c.detail);
    // The detail takes only the first message, but the whole list must survive in its original
    // order.
    EXPECT_EQ(error.diagnostics, c.error);
  }
  // The optional third argument of the builder is the query id, and the level is "error" without
  // being given.
  EXPECT_EQ(three[1].query_id, "query-2");
  EXPECT_EQ(three[1].level, "error");
}

// Compares complete text, so a change in key order fails as much as a changed value. The cases
// also fix the escaping of quotes and the null written for an absent query id.
TEST(HostError, writes_six_keys_in_field_order) {
  struct Case {
    BrightwakeCoreSessionHostError error;
    std::string json;
  };
  const std::vector<Case> cases = {
      {host_error("release", "session_not_loaded", "Load a resident session before calling this operation"),
       R"({"contractName":"BrightwakeCoreSessionHostError","contractVersion":1,"operation":"release",)"
       R"("code":"session_not_loaded","detail":"Load a resident session before calling this operation",)"
       R"("diagnostics":[]})"},
      {host_error_from_core_error("readMetrics", {core::core_error_with_detail("c1", "First \"one\"", "q7"),
                                                  core::core_error_with_detail("c2", "Second")}),
       R"({"contractName":"BrightwakeCoreSessionHostError","contractVersion":1,"operation":"readMetrics",)"
       R"("code":"core_rejected","detail":"First \"one\"","diagnostics":[)"
       R"({"level":"error","code":"c1","message":"First \"one\"","queryId":"q7"},)"
       R"({"level":"error","code":"c2","message":"Second","queryId":null}]})"},
  };
  for (const auto& c : cases) {
    const std::string text = json::write_contract_compact(c.error);
    EXPECT_EQ(text, c.json);
    // Reading the text back must give an equal record, so nothing is lost in writing.
    auto back = json::read_contract_from_text<BrightwakeCoreSessionHostError>(text);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, c.error);
  }
}

TEST(HostError, request_decoding_reports_the_reader_message) {
  // Empty text, an unclosed object, a trailing comma and extra text after a complete object.
  const std::vector<std::string> bad = {"", "{", "[1,]", "{\"a\":1}x"};
  for (const auto& text : bad) {
    auto value = decode_request_json("readMetrics", text);
    // The same text is also decoded into a record type, because both forms must report bad JSON
    // under the same code.
    auto record = decode_request_json<core::SessionDiagnostic>("readMetrics", text);
    ASSERT_FALSE(record.ok()) << text;
    EXPECT_EQ(record.error().code, "invalid_json") << text;
    ASSERT_FALSE(value.ok()) << text;
    EXPECT_EQ(value.error().code, "invalid_json") << text;
    EXPECT_EQ(value.error().operation, "readMetrics");
    EXPECT_FALSE(value.error().detail.empty()) << text;
    EXPECT_TRUE(value.error().diagnostics.empty());
  }
  // Without a record type any well-formed JSON is accepted, whatever its members.
  EXPECT_TRUE(decode_request_json("readMetrics", "{\"contractName\":\"X\"}").ok());
  // A record lacking a required field does not decode either.
  auto missing = decode_request_json<core::SessionDiagnostic>("readMetrics", R"({"level":"error","code":"c"})");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code, "invalid_json");
  // The detail has to name the missing field, so a caller can see what to add.
  EXPECT_NE(missing.error().detail.find("message"), std::string::npos) << missing.error().detail;
}

TEST(HostError, flag_is_on_only_for_literal_true) {
  struct Case {
    const char* request;
    bool on;
  };
  // Only the literal true at the top level counts, not a string, a number or a nested member.
  // Malformed text reads as off, and of two equal keys the last one decides.
  const std::vector<Case> cases = {
      {R"({"applySwd":true})", true},
      {R"({"applySwd":"true"})", false},
      {R"({"applySwd":1})", false},
      {R"({"applySwd":false})", false},
      {R"({"other":true})", false},
      {R"({"nested":{"applySwd":true}})", false},
      {R"([true])", false},
      {R"({"applySwd":tru)", false},
      {R"({"applySwd":true,"applySwd":false})", false},
      {R"({"applySwd":false,"applySwd":true})", true},
  };
  for (const auto& c : cases) EXPECT_EQ(host_flag_enabled(c.request, "applySwd"), c.on) << c.request;
}

}  // namespace
}  // namespace bw::host
