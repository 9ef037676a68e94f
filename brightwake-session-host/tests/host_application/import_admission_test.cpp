// Import admission: identity checks, the decisions against catalogue evidence, reservations and
// the committed imports, and the two commands through dispatch.
#include "brightwake/host/host_application/import_admission.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brightwake/foundation/blake3.h"
#include "brightwake/foundation/sha256.h"
#include "brightwake/json/reader.h"
#include "host_application_test_support.h"

namespace bw::host {
namespace {

using testing::dispatched_effects;
using testing::loaded_with_open_logs;
using testing::texts;
using A = ImportAdmissionAction;

// Each constant is 64 characters long, the length of a SHA-256 in hex, and a, b and c are
// lowercase hex digits, so all three pass the hash check. kOtherSource exists to build evidence
// that must not match kSource.
const std::string kSource(64, 'a');
const std::string kInterpretation(64, 'b');
const std::string kOtherSource(64, 'c');

// The interpretation hash is fixed and the optional fourth field stays empty, so a test varies
// just the source hash or the output key.
ImportOutputIdentity identity(std::string source = kSource, std::string key = "track") {
  return {std::move(source), kInterpretation, std::move(key), std::nullopt};
}

// With its defaults a record matches identity() exactly, has a valid payload and is not archived.
// Pass std::nullopt as the second argument for a catalogue entry that carries no identity.
ImportCatalogEvidence record(std::string log_id, std::optional<ImportOutputIdentity> id = identity(),
                             ImportPayloadState payload = ImportPayloadState::valid, bool archived = false) {
  return {std::move(log_id), std::move(id), payload, archived};
}

TEST(ImportAdmission, identities_must_be_lowercase_hashes_with_an_output_key) {
  // Both required hashes are good here and just the optional canonical source hash is uppercase,
  // which shows that it is checked whenever it is present.
  ImportOutputIdentity canonical = identity();
  canonical.canonical_source_sha256 = std::string(64, 'A');
  struct Case {
    ImportOutputIdentity identity;
    const char* refusal;
  } cases[] = {
      {identity(std::string(63, 'a')), "Import identity requires lowercase SHA-256 hashes."},
      {identity(std::string(65, 'a')), "Import identity requires lowercase SHA-256 hashes."},
      {identity("A" + std::string(63, 'a')), "Import identity requires lowercase SHA-256 hashes."},
      {canonical, "Import identity requires lowercase SHA-256 hashes."},
      {identity(kSource, "  "), "Import output key is required."},
  };
  for (const Case& c : cases) {
    // A fresh state for each row lets the last check prove that the refusal came before a
    // reservation was stored.
    ImportAdmissionState state;
    auto decision = reserve_import_output(state, "op", "item", c.identity, {}, false);
    ASSERT_FALSE(decision.ok());
    EXPECT_EQ(decision.error(), c.refusal);
    EXPECT_TRUE(state.reservations.empty());
  }
  // One state serves the remaining calls. The blank item ID is a single space, so testing for an
  // empty string would not be enough to refuse it.
  ImportAdmissionState state;
  EXPECT_EQ(reserve_import_output(state, "op", " ", identity(), {}, false).error(),
            "Import admission requires operation and item IDs.");
  const std::vector blank{record(" ")};
  EXPECT_EQ(reserve_import_output(state, "op", "item", identity(), blank, false).error(),
            "Import evidence requires a log ID.");
  // Surrounding blanks stay in the key.
  EXPECT_EQ(reserve_import_output(state, "op", "item", identity(kSource, " track "), {}, false)->reservation_key,
            "v1:" + kSource + ":" + kInterpretation + ": track ");
}

TEST(ImportAdmission, decisions_against_the_library) {
  // matching lists the expected log IDs in order, and reserved says whether the call leaves one
  // reservation behind: import and repair do, reuse and needs_review do not. Allowing distinct
  // copies has two effects on the list: a record without identity drops out of it, while two exact
  // copies stay listed although the action becomes import.
  struct Case {
    const char* name;
    std::vector<ImportCatalogEvidence> existing;
    bool allow_distinct;
    A action;
    std::vector<std::string> matching;
    bool reserved;
  } cases[] = {
      {"new output", {record("x", identity(kOtherSource))}, false, A::import, {}, true},
      {"already in the library", {record("x"), record("y", identity(kOtherSource))}, false, A::reuse, {"x"}, false},
      {"saved file missing", {record("x", identity(), ImportPayloadState::missing)}, false, A::repair, {"x"}, true},
      {"record without identity", {record("x", std::nullopt)}, false, A::needs_review, {"x"}, false},
      {"reviewed and kept", {record("x", std::nullopt)}, true, A::import, {}, true},
      {"two copies", {record("x"), record("y")}, false, A::needs_review, {"x", "y"}, false},
      // The user's explicit choice after reviewing the copies decides.
      {"two copies, kept distinct", {record("x"), record("y")}, true, A::import, {"x", "y"}, true},
      {"archived copy", {record("x", identity(), ImportPayloadState::valid, true)}, false, A::import, {}, true},
  };
  for (const Case& c : cases) {
    ImportAdmissionState state;
    auto decision = reserve_import_output(state, "op", "item", identity(), c.existing, c.allow_distinct);
    ASSERT_TRUE(decision.ok()) << c.name;
    EXPECT_EQ(decision->action, c.action) << c.name;
    EXPECT_EQ(decision->matching_log_ids, c.matching) << c.name;
    EXPECT_EQ(state.reservations.size(), c.reserved ? 1u : 0u) << c.name;
    // The reservation key is built from the identity alone, so every row expects the same one,
    // whatever the evidence or the action.
    EXPECT_EQ(decision->reservation_key, "v1:" + kSource + ":" + kInterpretation + ":track") << c.name;
  }
}

TEST(ImportAdmission, storage_keys_are_domain_separated_digests) {
  const std::string key = "v1:" + kSource + ":" + kInterpretation + ":track";
  // The zero byte is appended as a char because inside the literal it would end the C string and
  // vanish. The hashed input is 26 bytes of prefix, 1 zero byte and 138 bytes of key, 165 in all.
  std::string bytes = std::string("BrightwakeImportStorage/v1") + '\0' + key;
  const std::string expected =
      hex_lower(sha256(ByteSpan(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
  ImportAdmissionState state;
  EXPECT_EQ(reserve_import_output(state, "op", "item", identity(), {}, false)->storage_key, expected);

  // When archived copies match, the digest covers a compact JSON array of another prefix, the
  // reservation key and the archived log IDs. The IDs are expected as a, b although the evidence
  // supplies b, a, so catalogue order cannot change the storage key.
  const std::string archived_text = R"(["BrightwakeArchivedReimport/v1",")" + key + R"(",["a","b"]])";
  const std::vector archived{record("b", identity(), ImportPayloadState::valid, true),
                             record("a", identity(), ImportPayloadState::valid, true)};
  // A second state keeps the reservation made above for the same output out of this decision.
  ImportAdmissionState other;
  EXPECT_EQ(reserve_import_output(other, "op", "item", identity(), archived, false)->storage_key,
            hex_lower(sha256(ByteSpan(reinterpret_cast<const std::uint8_t*>(archived_text.data()), archived_text.size()))));
}

TEST(ImportAdmission, reservations_block_other_items_until_finished) {
  ImportAdmissionState state;
  auto first = reserve_import_output(state, "op", "one", identity(), {}, false);
  ASSERT_EQ(first->action, A::import);
  // The operation is the same and just the item differs, so a reservation belongs to the pair of
  // operation and item.
  EXPECT_EQ(reserve_import_output(state, "op", "two", identity(), {}, false)->action, A::busy);
  // The owner may ask again and still gets import, even with a different allow_distinct argument,
  // so a repeated request does not block itself.
  EXPECT_EQ(reserve_import_output(state, "op", "one", identity(), {}, true)->action, A::import);

  // The reference points into first, which must stay alive through the finish calls below.
  const std::string& key = first->reservation_key;
  // The three refused finishes must leave the reservation in place, otherwise the successful
  // finish after them would find nothing to commit.
  EXPECT_EQ(finish_import_output(state, "op", "two", key, "log").error(),
            "Import reservation belongs to another operation.");
  EXPECT_EQ(finish_import_output(state, "op", "one", key, " ").error(), "Committed import requires a log ID.");
  EXPECT_EQ(finish_import_output(state, "op", "one", "v1:nope", "log").error(),
            "Import reservation is no longer active.");
  ASSERT_TRUE(finish_import_output(state, "op", "one", key, "saved").ok());
  EXPECT_TRUE(state.reservations.empty());
  // The committed import is found again with no catalogue evidence.
  auto again = reserve_import_output(state, "op2", "two", identity(), {}, false);
  EXPECT_EQ(again->action, A::reuse);
  EXPECT_EQ(again->log_id, "saved");

  // Finishing without a log id only releases.
  ImportAdmissionState released;
  auto r = reserve_import_output(released, "op", "one", identity(), {}, false);
  ASSERT_TRUE(finish_import_output(released, "op", "one", r->reservation_key, std::nullopt).ok());
  // An empty committed list is what differs from the run above: without a log ID there is nothing
  // for a later request to reuse.
  EXPECT_TRUE(released.reservations.empty() && released.committed.empty());
}

TEST(ImportAdmissionCommands, reserve_answers_with_the_decision_and_refusals_change_nothing) {
  HostApplication host = loaded_with_open_logs({});
  const json::Value id = json::contract_to_value(identity());
  const std::string effects = dispatched_effects(host, {{"type", "reserve-import-output"},
                                                        {"operationId", "op"},
                                                        {"itemId", "one"},
                                                        {"identity", id}});
  const std::string key = "v1:" + kSource + ":" + kInterpretation + ":track";
  // The expected storage key comes from a second reservation on the host's own state. It has to
  // name the same operation and item as the dispatched command, since another item would be
  // answered with busy.
  EXPECT_EQ(effects, R"([{"type":"import-admission","decision":{"contractName":"BrightwakeImportAdmission",)"
                     R"("contractVersion":1,"action":"import","reservationKey":")" + key + R"(","storageKey":")" +
                         reserve_import_output(host.state.import_admission, "op", "one", identity(), {}, false)->storage_key +
                         R"(","matchingLogIds":[]}}])");
  // The snapshot is taken after both reserve calls, so the comparison below covers the refused
  // finish alone.
  const HostApplicationState before = host.state;
  EXPECT_EQ(dispatched_effects(host, {{"type", "finish-import-output"},
                                      {"operationId", "op"},
                                      {"itemId", "one"},
                                      {"reservationKey", "v1:" + kSource + ":" + kInterpretation + ":track"},
                                      {"logId", " "}}),
            "refused: Committed import requires a log ID.");
  EXPECT_EQ(host.state, before);
  // The same command with a real log ID succeeds because the refusal kept the reservation. Its
  // answer is an empty effect list, so the change shows just in the state.
  EXPECT_EQ(dispatched_effects(host, {{"type", "finish-import-output"},
                                      {"operationId", "op"},
                                      {"itemId", "one"},
                                      {"reservationKey", "v1:" + kSource + ":" + kInterpretation + ":track"},
                                      {"logId", "saved"}}),
            "[]");
  EXPECT_TRUE(host.state.import_admission.reservations.empty());
}

}  // namespace
}  // namespace bw::host
