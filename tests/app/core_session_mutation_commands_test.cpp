// The mutation commands through the shell: a single mutation, a JSON batch, a packed batch, and
// the refusals of the bridge and the batch's revision guard.
#include <gtest/gtest.h>

#include <cstring>

#include "../../brightwake-core/tests/session/session_fixtures.h"
#include "app/lib/startup.h"
#include "brightwake/core/portable_binary/portable_binary.h"
#include "brightwake/core/session/mutation_request.h"
#include "brightwake/foundation/byte_io.h"
#include "brightwake/json/reader.h"
#include "brightwake/json/record.h"

namespace bw::app {
namespace {

// The values are spliced in as raw JSON text, so the caller passes a complete array such as
// "[1,2,3]". An empty argument leaves the field out, which serves both the refusal for missing
// values and the packed batch, where the values travel outside the JSON.
std::string set_values(std::string_view values) {
  return R"({"contractName":"BrightwakeCoreSessionMutationRequest","contractVersion":1,"command":"setValueColumn",)"
         R"("logHandle":1,"key":"Boat Speed")" +
         (values.empty() ? std::string() : ",\"values\":" + std::string(values)) + "}";
}

// expected is the model revision the batch was written against; if the session's differs, the
// batch is not committed. The spaces around the transaction id are deliberate input: the answer
// has to return it trimmed.
std::string batch(std::uint64_t expected, const std::string& mutation) {
  return R"({"contractName":"BrightwakeCoreSessionAtomicMutationBatchRequest","contractVersion":1,)"
         R"("transactionId":" single-packed-1 ","expectedModelRevision":)" +
         std::to_string(expected) + R"(,"mutations":[)" + mutation + "]}";
}

// A packed batch of one setValueColumn whose three values travel in the data section.
Bytes packed_batch(std::uint64_t expected) {
  core::PackedAtomicMutationDirectory directory;
  directory.contract_name = "BrightwakePackedAtomicMutationBatch";
  directory.contract_version = 1;
  directory.request = json::parse(batch(expected, set_values(""))).value();
  // Initialised by position, so the order has to follow the struct. Three f32 values of four bytes
  // each make the 12 bytes given here, and they start at 0 in the data section.
  directory.fields = {core::PackedAtomicMutationField{0, "values", "f32", 3, 0, 12, std::nullopt, 0, 8}};
  const Bytes dir = core::encode_portable_binary(json::contract_to_value(directory)).value();
  // Rounds the end of header and directory up to a multiple of 8. A directory of 101 bytes ends at
  // 133, and (133 + 7) / 8 * 8 gives 136; one of 96 bytes ends at 128 and stays there.
  const std::uint64_t offset = (32 + dir.size() + 7) / 8 * 8;
  Bytes out;
  ByteWriter w(out);
  // The header fields add up to the 32 bytes used in the offset above: 8 for the text, 2 + 2 + 4
  // for the small integers and 8 + 8 for the two offsets. Adding a field means changing both
  // places.
  w.text("BWAMB001");
  w.u16(1);
  w.u16(32);
  w.u32(static_cast<std::uint32_t>(dir.size()));
  w.u64(offset);
  // The end of the envelope: the data section is 16 bytes long, four floats of four bytes.
  w.u64(offset + 16);
  w.bytes(dir);
  // out holds header and directory at this point, so this writes between 0 and 7 bytes and the
  // data begins exactly at offset.
  w.zeros(offset - out.size());
  // Only the first three floats are the column's values. The fourth fills the 12 bytes up to 16.
  for (float v : {4.0f, 5.0f, 6.0f, 0.0f}) w.f32(v);
  return out;
}

// The model revision runs through the whole test, so steps cannot be reordered freely: the load
// gives 1, the single mutation 2, the JSON batch 3 and the packed batch 4. Refused steps leave it
// alone.
TEST(CoreSessionMutationCommands, mutate_and_batch_through_the_shell) {
  auto runtime = make_runtime();
  ASSERT_TRUE(runtime.ok());
  Shell& shell = (*runtime)->shell;
  const auto request = [](std::string text) { return json::make_object({{"requestJson", std::move(text)}}); };
  const std::string snapshot = core::testing::session_snapshot({core::testing::session_log("a", 3)});
  struct Step {
    CommandCall call;
    Reply::Form form;
    std::string contains;
  };
  std::vector<Step> steps;
  steps.push_back({make_call("core_session_apply_mutation", request(set_values("[1,2,3]"))), Reply::Form::error_contract,
                   R"("operation":"applyMutation","code":"session_not_loaded")"});
  // The slot is still empty here, yet the answer is invalid_binary and not session_not_loaded: the
  // form of the body is checked before the session is.
  steps.push_back({make_call("core_session_apply_atomic_mutation_batch_packed", request("{}")),
                   Reply::Form::error_contract,
                   R"("code":"invalid_binary","detail":"Packed requests require a raw binary IPC body; JSON is forbidden")"});
  steps.push_back({make_body_call("core_session_apply_atomic_mutation_batch_packed", {}), Reply::Form::error_contract,
                   R"("detail":"Packed request bytes are empty")"});
  steps.push_back({make_call("core_session_load_snapshot", json::make_object({{"snapshotJson", snapshot}})),
                   Reply::Form::json, R"(\"loaded\":true)"});
  steps.push_back({make_call("core_session_apply_mutation", request(set_values("[1,2,3]"))), Reply::Form::json,
                   R"(\"changed\":true,\"changedLogIds\":[\"a\"])"});
  // Refused by the core, so the revision stays at 2, which the last batch of the table relies on.
  steps.push_back({make_call("core_session_apply_mutation", request(set_values(""))), Reply::Form::error_contract,
                   R"("code":"core_rejected","detail":"setValueColumn requires values")"});
  steps.push_back({make_call("core_session_apply_mutation", request("{")), Reply::Form::error_contract,
                   R"("code":"invalid_json")"});
  // The snapshot's model revision is 1; the mutation above made it 2.
  steps.push_back({make_call("core_session_apply_atomic_mutation_batch", request(batch(1, set_values("[1,2,3]")))),
                   Reply::Form::json, R"(\"committed\":false)"});
  // Repeats the stale batch to look at another part of the same answer. A stale revision is a
  // normal json reply with committed false, and its mutationIndex is null because no single
  // mutation is to blame.
  steps.push_back({make_call("core_session_apply_atomic_mutation_batch", request(batch(1, set_values("[1,2,3]")))),
                   Reply::Form::json, R"(\"failure\":{\"mutationIndex\":null,\"command\":\"\",\"code\":\"stale_model_revision\"})"});
  steps.push_back({make_call("core_session_apply_atomic_mutation_batch", request(batch(2, set_values("[1,2,3]")))),
                   Reply::Form::json, R"(\"transactionId\":\"single-packed-1\",\"committed\":true,\"changed\":true)"});
  for (const Step& step : steps) {
    SCOPED_TRACE(step.call.command + " " + step.contains);
    const Reply reply = shell.call(step.call);
    EXPECT_EQ(reply.form(), step.form);
    EXPECT_NE(reply.text().find(step.contains), std::string::npos) << reply.text();
  }

  // Expects 3, the revision left by the committed JSON batch. Its answer comes back as portable
  // binary and not as a JSON string.
  const Reply packed = shell.call(make_body_call("core_session_apply_atomic_mutation_batch_packed", packed_batch(3)));
  ASSERT_EQ(packed.form(), Reply::Form::bytes) << packed.text();
  auto answer = core::decode_portable_binary(packed.data());
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer->find("committed"), json::Value(true));
  // Checks the first key by position, so the order of the fields in the packed answer is pinned as
  // well.
  EXPECT_EQ(answer->as_object().begin()->key, "attemptedCount");
  // The same bytes again, now one revision behind. The refusal is decoded as portable binary too,
  // so a stale packed batch answers in the same form as a committed one.
  const Reply stale = shell.call(make_body_call("core_session_apply_atomic_mutation_batch_packed", packed_batch(3)));
  auto refused = core::decode_portable_binary(stale.data());
  ASSERT_TRUE(refused.ok());
  EXPECT_EQ(*refused->find("failure")->find("code"), json::Value("stale_model_revision"));

  // Revision 4 would be current, so the cut is the only thing wrong with this request. Twenty
  // bytes end inside the 32-byte header.
  Bytes truncated = packed_batch(4);
  truncated.resize(20);
  const Reply broken = shell.call(make_body_call("core_session_apply_atomic_mutation_batch_packed", truncated));
  EXPECT_NE(broken.text().find(R"("operation":"applyAtomicMutationBatchPacked","code":"invalid_binary","detail":"Packed mutation envelope is truncated")"),
            std::string::npos)
      << broken.text();
}

}  // namespace
}  // namespace bw::app
