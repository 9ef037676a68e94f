// The cross-log envelope of the detached operation: each framing failure under its code, and an
// answer envelope whose directory says where its columns lie.
#include "brightwake/host/session/cross_log_operations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "../../../brightwake-core/tests/session/session_fixtures.h"
#include "brightwake/json/reader.h"

namespace bw::host {
namespace {

// Lays out the four magic bytes, a four-byte length, the directory text and then the packed
// columns. The length is passed separately so that a test can state a wrong one: envelope("{}", 3)
// announces three directory bytes but carries two.
Bytes envelope(std::string_view directory, std::uint32_t length, const Bytes& packed = {}) {
  Bytes out = {'B', 'W', 'C', 'L'};
  // Writes the length lowest byte first whatever the host's byte order: 258 becomes 2, 1, 0, 0.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
  out.insert(out.end(), directory.begin(), directory.end());
  out.insert(out.end(), packed.begin(), packed.end());
  return out;
}

// The log has id a and two rows, which the request text and the payload sizes below rely on.
ResidentSlot slot_with_one_log() {
  ResidentSlot slot;
  auto loaded = load_snapshot(slot, core::testing::session_snapshot({core::testing::session_log("a", 2)}));
  EXPECT_TRUE(loaded.ok());
  return slot;
}

// Builds a request that matches the session it is given, copying the nine session revisions, the
// log's identity and its two log revisions from it. The session needs at least one log, and that
// log must be a, because the id is written into the text.
std::string request_text(const core::ResidentSession& session) {
  const core::ResidentLog& log = *session.logs.front();
  const core::RevisionSnapshot& r = session.revisions;
  // Two float64 values take 16 bytes. The columns ts, x, y and updistabs all point at this same
  // range, so one 16-byte payload serves the four of them.
  const std::string ref8 = R"({"type":"f64","bytes":{"offset":0,"byteLength":16},"length":2})";
  return R"({"contractName":"BrightwakeCrossLogDetachedRequest","contractVersion":1,"requestId":3,)"
         R"("expectedRevisions":[)" +
         std::to_string(r.model_revision) + "," + std::to_string(r.metadata_revision) + "," +
         std::to_string(r.value_revision) + "," + std::to_string(r.derived_revision) + "," +
         std::to_string(r.subset_revision) + "," + std::to_string(r.multiscale_revision) + "," +
         std::to_string(r.maneuver_revision) + "," + std::to_string(r.selection_revision) + "," +
         std::to_string(r.projection_revision) + R"(],"expectedLogIdentities":{"a":")" + log.resident_identity +
         R"("},"expectedLogRevisions":{"a":[)" + std::to_string(log.revisions.derived_revision) + "," +
         std::to_string(log.revisions.projection_revision) + R"(]},"request":{"packedBytes":[1,2],"entries":[{"logId":"a","length":2,"ts":)" +
         ref8 + R"(,"x":)" + ref8 + R"(,"y":)" + ref8 + R"(,"updistabs":)" + ref8 + R"(}],"openLogIds":["a"]}})";
}

TEST(CrossLogOperations, refuse_broken_envelopes_as_invalid_binary) {
  ResidentSlot slot = slot_with_one_log();
  const std::string text = request_text(slot->session);
  struct Case {
    Bytes body;
    std::string detail_start;
  };
  // The rows differ in where reading stops: a header cut short, a wrong magic, an empty directory,
  // a length beyond the available bytes, and text left over after the JSON value.
  const Case cases[] = {
      {Bytes{'B', 'W', 'C'}, "crosslog envelope header invalid"},
      {envelope("{}", 2, {}), ""},  // replaced below by a wrong magic
      {envelope("", 0), "EOF while parsing"},
      {envelope("{}", 3), "crosslog envelope directory invalid"},
      {envelope(text + " x", static_cast<std::uint32_t>(text.size() + 2)), "trailing characters"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    Bytes body = cases[i].body;
    std::string detail = cases[i].detail_start;
    // This patch goes by position, so the wrong-magic row must stay second in the table. Its empty
    // detail would otherwise match any message.
    if (i == 1) {
      body[0] = 'X';
      detail = "crosslog envelope header invalid";
    }
    auto answer = compute_crosslog_detached_packed(slot, body);
    ASSERT_FALSE(answer) << i;
    EXPECT_EQ(answer.error().code, "invalid_binary") << i;
    EXPECT_EQ(answer.error().operation, "computeCrosslogDetachedPacked");
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test; whatever follows the prefix is not checked.
    EXPECT_EQ(answer.error().detail.rfind(detail, 0), 0u) << i << ": " << answer.error().detail;
  }
  // The envelope is well formed here, so the missing session is the one reason left to refuse it.
  ResidentSlot empty;
  EXPECT_EQ(compute_crosslog_detached_packed(empty, envelope(text, static_cast<std::uint32_t>(text.size()))).error().code,
            "session_not_loaded");
}

TEST(CrossLogOperations, answer_the_result_directory_and_the_columns_behind_it) {
  ResidentSlot slot = slot_with_one_log();
  // The newline is counted in the directory length, which shows that white space after the JSON
  // value is accepted, unlike the extra x in the broken envelopes.
  const std::string text = request_text(slot->session) + "\n";
  Bytes packed(16, 0);
  const double t1 = 1000;
  // The first eight bytes stay zero and read as 0.0, so each of the request's columns holds 0 and
  // 1000.
  std::memcpy(packed.data() + 8, &t1, 8);
  auto answered = compute_crosslog_detached_packed(slot, envelope(text, static_cast<std::uint32_t>(text.size()), packed));
  ASSERT_TRUE(answered) << answered.error().detail;
  const Bytes* answer = answered->get();
  ASSERT_GE(answer->size(), 8u);
  EXPECT_EQ(std::string(answer->begin(), answer->begin() + 4), "BWCL");
  std::uint32_t length = 0;
  std::memcpy(&length, answer->data() + 4, 4);
  // A row takes 28 bytes, seven columns of four bytes each, so two rows add 56 bytes after the
  // header and the directory. Equality also rules out padding or trailing bytes.
  ASSERT_EQ(answer->size(), 8u + length + 2 * 28);  // one log of two rows, seven float32 columns
  auto head = json::parse(std::string_view(reinterpret_cast<const char*>(answer->data() + 8), length));
  ASSERT_TRUE(head.ok());
  EXPECT_EQ(json::to_compact(*head->find("requestId")), "3");
  EXPECT_EQ(json::to_compact(*head->find("profile")->find("skipReason")), R"("single-open-log")");
  // The raw text is searched instead of the parsed value, which also pins member order and
  // spacing. Each column takes 8 bytes, so offset 48 lies behind six columns and rank ends exactly
  // at the payload's 56 bytes.
  const std::string_view directory(reinterpret_cast<const char*>(answer->data() + 8), length);
  EXPECT_NE(directory.find(R"("rank":{"type":"float32","bytes":{"offset":48,"byteLength":8},"length":2})"),
            std::string_view::npos);

  // A refusal of the core comes back with its code in the diagnostic and its message as the detail:
  // a check's code is its message, and so is the kernel's sentence about the packed data.
  std::string wrong = request_text(slot->session);
  // The replaced piece is 19 characters long, quotes and colon included. Only the version changes,
  // so the text is still valid JSON and gets past the parser to the contract check.
  wrong.replace(wrong.find("\"contractVersion\":1"), 19, "\"contractVersion\":2");
  struct Refusal {
    std::string directory;
    Bytes packed;
    std::string code;
    std::string message;
  };
  // The second row keeps a valid directory but sends 8 bytes where ts claims 16, so the refusal
  // comes from the range check and not from the contract.
  const Refusal refusals[] = {
      {wrong, packed, "crosslog_detached_contract_invalid", "crosslog_detached_contract_invalid"},
      {request_text(slot->session), Bytes(8, 0), "Current-leg packed byte range 0..16 for a.ts exceeds payload length 8.",
       "Current-leg packed byte range 0..16 for a.ts exceeds payload length 8."},
  };
  for (const Refusal& r : refusals) {
    auto refused = compute_crosslog_detached_packed(
        slot, envelope(r.directory, static_cast<std::uint32_t>(r.directory.size()), r.packed));
    ASSERT_FALSE(refused) << r.code;
    EXPECT_EQ(refused.error().code, "core_rejected");
    EXPECT_EQ(refused.error().detail, r.message);
    // Checked with an assertion that stops the test, because the next line reads the first
    // element.
    ASSERT_EQ(refused.error().diagnostics.size(), 1u);
    const core::SessionDiagnostic& d = refused.error().diagnostics[0];
    EXPECT_EQ(d.level, "error");
    EXPECT_EQ(d.code, r.code);
    EXPECT_EQ(d.message, r.message);
    EXPECT_FALSE(d.query_id);
  }
}

// The answer is one buffer of its exact size that only the reply holds; a second run answers in a
// buffer of its own and leaves the held one as it was.
TEST(CrossLogOperations, each_answer_is_one_buffer_of_its_exact_size) {
  ResidentSlot slot = slot_with_one_log();
  const std::string text = request_text(slot->session);
  Bytes packed(16, 0);
  const double t1 = 1000;
  std::memcpy(packed.data() + 8, &t1, 8);
  const Bytes body = envelope(text, static_cast<std::uint32_t>(text.size()), packed);
  auto first = compute_crosslog_detached_packed(slot, body);
  ASSERT_TRUE(first) << first.error().detail;
  // A count of one means that the operation kept no reference of its own to the buffer, for
  // instance in a cache.
  EXPECT_EQ(first->use_count(), 1);
  EXPECT_EQ((*first)->capacity(), (*first)->size());
  // This copies the bytes, not the pointer; a second pointer to the same buffer could not reveal
  // that the next run had overwritten it.
  const Bytes held = **first;
  std::uint32_t length = 0;
  std::memcpy(&length, held.data() + 4, 4);
  ASSERT_EQ(held.size(), 8u + length + 2 * 28);
  // NaN columns but for the two boats' own metrics: the payload's last bytes are float32 NaNs.
  EXPECT_EQ(held.back(), 0x7f);
  auto second = compute_crosslog_detached_packed(slot, body);
  ASSERT_TRUE(second) << second.error().detail;
  // The first answer is still alive here, so two different addresses mean two separate buffers.
  EXPECT_NE(second->get(), first->get());
  EXPECT_EQ(**first, held);
  const Bytes& again = **second;
  ASSERT_GE(again.size(), 2u * 28);
  // Compares the 56 payload bytes and leaves the directory out. Comparing bytes matters because
  // NaN never equals itself as a float, so equal columns would otherwise seem to differ.
  EXPECT_TRUE(std::equal(held.end() - 2 * 28, held.end(), again.end() - 2 * 28));
}

}  // namespace
}  // namespace bw::host
