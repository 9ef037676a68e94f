// The binary projection operations: portable binary requests and answers, the packed source batch
// passed on unchanged, and each failure under its code and operation name.
#include "brightwake/host/session/projection_operations.h"

#include <gtest/gtest.h>

#include <functional>

#include "../../../brightwake-core/tests/session/session_fixtures.h"
#include "brightwake/core/portable_binary/portable_binary.h"
#include "brightwake/json/reader.h"
#include "brightwake/json/writer.h"

namespace bw::host {
namespace {

using core::testing::session_log;
using core::testing::session_snapshot;

// Lets the tests write requests as readable JSON and send them in the binary form the operations
// take. The text must be valid JSON, since the parsed value is used straight after a check that
// does not stop the test.
Bytes portable(std::string_view json_text) {
  auto value = json::parse(json_text);
  EXPECT_TRUE(value.ok());
  auto bytes = core::encode_portable_binary(*value);
  EXPECT_TRUE(bytes.ok());
  return bytes ? std::move(bytes).value() : Bytes{};
}

// A failed decode is recorded and gives a default value, so the caller's lookups run on something
// other than the expected answer.
json::Value decoded(const Bytes& bytes) {
  auto value = core::decode_portable_binary(bytes);
  EXPECT_TRUE(value.ok());
  return value ? std::move(value).value() : json::Value();
}

// Loads a single log a with three rows and one float32 value column, sog. The source requests
// below refer to this log as handle 1.
ResidentSlot loaded_slot() {
  ResidentSlot slot;
  auto loaded = load_snapshot(slot, session_snapshot({session_log("a", 3, {{"sog", "value", "f32", {1, 2, 3}, {}}})}));
  EXPECT_TRUE(loaded.ok());
  return slot;
}

// Names a log and a column that the loaded slot really has, so a refusal of this request comes
// from the slot or from the encoding of its bytes.
constexpr std::string_view kSourcesRequest =
    R"({"contractName":"BrightwakeCoreProjectionSourceBatchReadRequest","contractVersion":1,)"
    R"("queries":[{"queryId":"q","logHandle":1,"sourceKind":"value","key":"sog","levelId":null}]})";

TEST(ProjectionOperations, answer_in_portable_binary_and_packed_bytes) {
  ResidentSlot slot = loaded_slot();
  auto projection = read_session_projection_packed(slot);
  ASSERT_TRUE(projection.ok());
  const json::Value full = decoded(*projection);
  EXPECT_EQ(json::to_compact(*full.find("contractName")), R"("BrightwakeCoreSessionReadProjection")");
  EXPECT_EQ(full.find("logs")->as_array().size(), 1u);

  auto incremental = read_incremental_projection_packed(
      slot, portable(R"({"contractName":"BrightwakeCoreSessionIncrementalReadProjectionRequest","contractVersion":2,"knownAuxiliary":[]})"));
  ASSERT_TRUE(incremental.ok());
  // Takes a copy of the log entry, because the decoded answer it is found in is a temporary that
  // ends with this statement.
  const json::Value log = decoded(*incremental).find("logs")->as_array().at(0);
  EXPECT_EQ(json::to_compact(*log.find("contractName")), R"("BrightwakeCoreIncrementalLogReadDescriptor")");

  auto sources = read_projection_sources_packed(slot, portable(kSourcesRequest));
  ASSERT_TRUE(sources.ok());
  // The source batch has its own packed layout and is not portable binary, so its eight leading
  // bytes are compared directly instead of being decoded.
  EXPECT_EQ(std::string(sources->begin(), sources->begin() + 8), "BWPSB001");
}

TEST(ProjectionOperations, report_each_failure_under_its_code_and_operation) {
  ResidentSlot empty;
  ResidentSlot slot = loaded_slot();
  // These are the plain characters of the request, deliberately not encoded. With an empty slot
  // they still give session_not_loaded, which shows that the slot is checked before the body is
  // read. With a loaded slot the first character, an opening brace with code 123, is taken for a
  // tag and refused.
  const Bytes json_bytes(kSourcesRequest.begin(), kSourcesRequest.end());
  struct Case {
    std::string name;
    // The calls are stored and run later in the loop. They capture the slots and bytes by
    // reference, so those locals must be declared before the table and outlive it.
    std::function<HostResult<Bytes>()> call;
    std::string code;
    std::string operation;
    std::string detail;
  };
  // Failures fall into three stages: no session, bytes or fields that cannot be read
  // (invalid_binary), and a readable request that the core turns down (core_rejected). The last
  // two rows each change one number to reach the core: contract version 1 where 2 is accepted, and
  // log handle 7 where the loaded log has 1.
  const std::vector<Case> cases = {
      {"projection, empty slot", [&] { return read_session_projection_packed(empty); }, "session_not_loaded",
       "readSessionProjectionPacked", "Load a resident session before calling this operation"},
      {"incremental, empty slot", [&] { return read_incremental_projection_packed(empty, json_bytes); },
       "session_not_loaded", "readIncrementalProjectionPacked", "Load a resident session before calling this operation"},
      {"sources, empty slot", [&] { return read_projection_sources_packed(empty, json_bytes); }, "session_not_loaded",
       "readProjectionSourcesPacked", "Load a resident session before calling this operation"},
      {"sources sent as JSON text", [&] { return read_projection_sources_packed(slot, json_bytes); }, "invalid_binary",
       "readProjectionSourcesPacked", "Portable binary tag 123 is unsupported"},
      {"incremental without contract name",
       [&] { return read_incremental_projection_packed(slot, portable(R"({"contractVersion":2,"knownAuxiliary":[]})")); },
       "invalid_binary", "readIncrementalProjectionPacked", "missing field `contractName`"},
      {"incremental refused by the core",
       [&] {
         return read_incremental_projection_packed(
             slot, portable(R"({"contractName":"BrightwakeCoreSessionIncrementalReadProjectionRequest","contractVersion":1,"knownAuxiliary":[]})"));
       },
       "core_rejected", "readIncrementalProjectionPacked", "incremental projection request contract is invalid"},
      {"sources refused by the core",
       [&] {
         return read_projection_sources_packed(
             slot, portable(R"({"contractName":"BrightwakeCoreProjectionSourceBatchReadRequest","contractVersion":1,)"
                            R"("queries":[{"queryId":"q","logHandle":7,"sourceKind":"value","key":"sog","levelId":null}]})"));
       },
       "core_rejected", "readProjectionSourcesPacked", "Projection source query references unavailable log handle 7"},
  };
  for (const Case& c : cases) {
    auto result = c.call();
    // Stops the whole test if a call succeeds, since there would be no error to read; mismatches
    // in the checks below are recorded and the loop goes on.
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error().code, c.code) << c.name;
    EXPECT_EQ(result.error().operation, c.operation) << c.name;
    EXPECT_EQ(result.error().detail, c.detail) << c.name;
  }
}

TEST(ProjectionOperations, wrap_an_incremental_refusal_in_one_diagnostic) {
  ResidentSlot slot = loaded_slot();
  // The contract name and version are right here, so the request gets past the contract check and
  // fails on its auxiliary reference. With a single entry there can be no duplicate, so this
  // exercises the invalid half of the message.
  auto result = read_incremental_projection_packed(
      slot, portable(R"({"contractName":"BrightwakeCoreSessionIncrementalReadProjectionRequest","contractVersion":2,)"
                     R"("knownAuxiliary":[{"logId":"a","logHandle":0,"residentIdentity":"r","maneuverRevision":0,"annotationRevision":0}]})"));
  ASSERT_FALSE(result.ok());
  ASSERT_EQ(result.error().diagnostics.size(), 1u);
  const core::SessionDiagnostic& d = result.error().diagnostics[0];
  EXPECT_EQ(d.level, "error");
  // The code is a short fixed name while the message is a sentence, so the two have to be checked
  // separately.
  EXPECT_EQ(d.code, "incremental_projection_request_invalid");
  EXPECT_EQ(d.message, "incremental projection request has invalid or duplicate auxiliary references");
  EXPECT_FALSE(d.query_id.has_value());
}

}  // namespace
}  // namespace bw::host
