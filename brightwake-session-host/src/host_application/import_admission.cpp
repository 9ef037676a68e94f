// Import admission against the page's catalogue evidence and the host's own reservations.
#include "brightwake/host/host_application/import_admission.h"

#include <algorithm>
#include <utility>

#include "brightwake/core/columns/packed_hex.h"
#include "brightwake/foundation/blake3.h"
#include "brightwake/foundation/sha256.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"
#include "brightwake/json/value.h"
#include "brightwake/json/writer.h"

namespace bw::host {

using json::field;

// Decides whether an import may write a new log, should reuse or repair an existing one, must
// wait, or needs the user to choose. An output is identified by its source hash, interpretation
// hash and output key, which together form the reservation key. reserve_import_output weighs that
// identity against the catalogue evidence passed in and the reservations and committed logs held
// in ImportAdmissionState. When the answer is import or repair it records a reservation, which
// finish_import_output later releases, noting the log if one was committed. The same operation and
// item must make both calls.
const json::RecordSpec& ImportOutputIdentity::json_record() {
  using I = ImportOutputIdentity;
  static const json::RecordSpec record_spec("ImportOutputIdentity",
                                     {
                                         field("sourceSha256", &I::source_sha256),
                                         field("interpretationSha256", &I::interpretation_sha256),
                                         field("outputKey", &I::output_key).defaulted(),
                                         field("canonicalSourceSha256", &I::canonical_source_sha256).defaulted().omit_when_absent(),
                                     });
  return record_spec;
}

const json::RecordSpec& ImportCatalogEvidence::json_record() {
  using E = ImportCatalogEvidence;
  static const json::RecordSpec record_spec("ImportCatalogEvidence", {
                                                                  field("logId", &E::log_id),
                                                                  field("identity", &E::identity).defaulted().omit_when_absent(),
                                                                  field("payloadState", &E::payload_state),
                                                                  field("archived", &E::archived).defaulted(),
                                                              });
  return record_spec;
}

const json::RecordSpec& ImportAdmissionDecision::json_record() {
  using D = ImportAdmissionDecision;
  static const json::RecordSpec record_spec("ImportAdmissionDecision", {
                                                                    field("contractName", &D::contract_name),
                                                                    field("contractVersion", &D::contract_version),
                                                                    field("action", &D::action),
                                                                    field("reservationKey", &D::reservation_key),
                                                                    field("storageKey", &D::storage_key),
                                                                    field("logId", &D::log_id).defaulted().omit_when_absent(),
                                                                    field("matchingLogIds", &D::matching_log_ids),
                                                                });
  return record_spec;
}

namespace {

// A SHA-256 in lowercase hexadecimal.
constexpr std::size_t kSha256HexLength = 64;
// What a storage key's digest starts with, before a zero byte and the reservation key.
constexpr std::string_view kStorageKeyDomain = "BrightwakeImportStorage/v1";
// Starts the digest input for a re-import beside archived logs, so that its storage key is derived
// apart from the ordinary one.
constexpr std::string_view kArchivedReimportDomain = "BrightwakeArchivedReimport/v1";

// Uppercase digits are refused, so two equal hashes are also equal as text and can be compared and
// joined into keys directly.
bool is_sha256_hex(std::string_view text) {
  return text.size() == kSha256HexLength && core::is_lowercase_hex(text);
}

Sha256Digest sha256_of_text(std::string_view text) {
  return sha256(ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string sha256_hex(std::string_view text) { return hex_lower(sha256_of_text(text)); }

// The two hashes have a fixed length, so an output key that itself contains colons still cannot
// make two identities yield the same text. The output key goes in untrimmed: " a" and "a" are
// different outputs.
std::string reservation_key_of(const ImportOutputIdentity& d) {
  return "v1:" + d.source_sha256 + ":" + d.interpretation_sha256 + ":" + d.output_key;
}

std::string storage_key_of(std::string_view reservation_key) {
  std::string bytes(kStorageKeyDomain);
  // Added by push_back because a zero inside a literal would end it when read as a C string. The
  // byte marks where the domain stops and the key starts.
  bytes.push_back('\0');
  bytes.append(reservation_key);
  return sha256_hex(bytes);
}

// Derives a storage key that differs from the one storage_key_of gives, so the new log does not
// share the key derived for the archived ones. The set of archived IDs is part of the digest: once
// another log of the same output is archived, the next re-import gets another key.
std::string archived_reimport_key(std::string_view reservation_key, std::vector<std::string> archived_ids) {
  // Makes the key independent of the order in which the evidence lists the logs: b, a and a, b
  // hash alike.
  std::sort(archived_ids.begin(), archived_ids.end());
  json::Array ids;
  ids.reserve(archived_ids.size());
  for (std::string& id : archived_ids) ids.emplace_back(std::move(id));
  // JSON quoting keeps the IDs apart, so ["a","b"] and ["a,b"] hash differently. The compact text
  // is what gets hashed, so any change to its format changes the keys.
  const json::Value key(json::Array{json::Value(kArchivedReimportDomain), json::Value(reservation_key),
                                    json::Value(std::move(ids))});
  return sha256_hex(json::to_compact(key));
}

// Leaves out the canonical source hash, which serves only to find review candidates.
bool same_output(const ImportOutputIdentity& a, const ImportOutputIdentity& b) {
  return a.source_sha256 == b.source_sha256 && a.interpretation_sha256 == b.interpretation_sha256 &&
         a.output_key == b.output_key;
}

// Tells whether a log is close enough that the user should look before a new one is made. The same
// source read with another interpretation counts, and so does a different source with the same
// canonical hash, provided the output keys agree.
bool is_review_candidate(const ImportCatalogEvidence& e, const ImportOutputIdentity& d) {
  // A log without an identity cannot be ruled out, so it counts as a candidate.
  if (!e.identity) return true;
  if (e.identity->output_key != d.output_key) return false;
  return e.identity->source_sha256 == d.source_sha256 ||
         (e.identity->canonical_source_sha256 && d.canonical_source_sha256 &&
          *e.identity->canonical_source_sha256 == *d.canonical_source_sha256);
}

}  // namespace

// Runs on the incoming identity and on each identity in the evidence, before any key is built,
// because the keys rely on hashes of fixed length and case.
Status check_import_identity(const ImportOutputIdentity& identity) {
  if (!is_sha256_hex(identity.source_sha256) || !is_sha256_hex(identity.interpretation_sha256) ||
      (identity.canonical_source_sha256 && !is_sha256_hex(*identity.canonical_source_sha256))) {
    return fail("Import identity requires lowercase SHA-256 hashes.");
  }
  if (trim(identity.output_key).empty()) return fail("Import output key is required.");
  return {};
}

Result<ImportAdmissionDecision> reserve_import_output(ImportAdmissionState& state, std::string_view operation_id,
                                                      std::string_view item_id, const ImportOutputIdentity& identity,
                                                      std::span<const ImportCatalogEvidence> existing,
                                                      bool allow_distinct) {
  if (trim(operation_id).empty() || trim(item_id).empty()) {
    return fail("Import admission requires operation and item IDs.");
  }
  if (auto checked = check_import_identity(identity); !checked) return checked.failure();
  // All evidence is checked before the state is read or changed, so one bad entry refuses the
  // whole request and reserves nothing.
  for (const ImportCatalogEvidence& e : existing) {
    if (trim(e.log_id).empty()) return fail("Import evidence requires a log ID.");
    if (e.identity) {
      if (auto checked = check_import_identity(*e.identity); !checked) return checked.failure();
    }
  }

  ImportAdmissionDecision decision;
  decision.reservation_key = reservation_key_of(identity);
  decision.storage_key = storage_key_of(decision.reservation_key);
  const std::string& key = decision.reservation_key;
  // Only a different holder makes the output busy. The same operation and item may ask again, and
  // the decision is then worked out afresh from the evidence now given.
  if (auto held = state.reservations.find(key);
      held != state.reservations.end() && (held->second.operation_id != operation_id || held->second.item_id != item_id)) {
    decision.action = ImportAdmissionAction::busy;
    return decision;
  }

  // Logs with the same output are split by whether they are archived. Archived ones matter only
  // when no live one exists, since the branches below look at the live list first.
  std::vector<const ImportCatalogEvidence*> exact;
  std::vector<std::string> archived;
  for (const ImportCatalogEvidence& e : existing) {
    if (!e.identity || !same_output(*e.identity, identity)) continue;
    if (e.archived) {
      archived.push_back(e.log_id);
    } else {
      exact.push_back(&e);
    }
  }
  // A single live match settles the matter whatever allow_distinct says: a valid payload is
  // reused, any other payload state asks for a repair of that same log.
  if (exact.size() == 1) {
    decision.log_id = exact.front()->log_id;
    decision.matching_log_ids = {exact.front()->log_id};
    decision.action = exact.front()->payload_state == ImportPayloadState::valid ? ImportAdmissionAction::reuse
                                                                                : ImportAdmissionAction::repair;
  } else if (exact.size() > 1) {
    for (const ImportCatalogEvidence* e : exact) decision.matching_log_ids.push_back(e->log_id);
    // The user who already reviewed these duplicates and chose a log of its own gets one.
    if (!allow_distinct) {
      decision.action = ImportAdmissionAction::needs_review;
      return decision;
    }
  } else if (!archived.empty()) {
    // Only archived logs have this output, so a new import goes ahead under a storage key of its
    // own. The reservation key stays the same, and two such imports still exclude each other.
    decision.storage_key = archived_reimport_key(key, std::move(archived));
  } else if (auto committed = state.committed.find(key); committed != state.committed.end()) {
    decision.action = ImportAdmissionAction::reuse;
    decision.log_id = committed->second;
    decision.matching_log_ids = {committed->second};
    return decision;
  } else if (!allow_distinct) {
    // Reached when neither the evidence nor the committed record has this output. For example, a
    // log with the same source and output key but another interpretation hash is listed here and
    // turns the answer into a review.
    for (const ImportCatalogEvidence& e : existing) {
      if (is_review_candidate(e, identity)) decision.matching_log_ids.push_back(e.log_id);
    }
    if (!decision.matching_log_ids.empty()) {
      decision.action = ImportAdmissionAction::needs_review;
      return decision;
    }
  }
  // No branch above assigns import, so the paths that fall through rely on the decision's default
  // action. Reuse, busy and needs_review take no reservation and so have nothing to finish.
  if (decision.action == ImportAdmissionAction::import || decision.action == ImportAdmissionAction::repair) {
    state.reservations[key] = {std::string(operation_id), std::string(item_id)};
  }
  return decision;
}

// Ends a reservation. With a log ID the output is remembered as committed; without one the
// reservation is just released, and the output can be asked for again.
Status finish_import_output(ImportAdmissionState& state, std::string_view operation_id, std::string_view item_id,
                            std::string_view reservation_key, const std::optional<std::string>& log_id) {
  const auto held = state.reservations.find(std::string(reservation_key));
  if (held == state.reservations.end()) return fail("Import reservation is no longer active.");
  if (held->second.operation_id != operation_id || held->second.item_id != item_id) {
    return fail("Import reservation belongs to another operation.");
  }
  // A blank ID fails before anything changes, so the reservation is still held and the caller can
  // finish it again.
  if (log_id) {
    if (trim(*log_id).empty()) return fail("Committed import requires a log ID.");
    // Must come before the erase, which would leave the held iterator and its key invalid. The
    // committed entry lets a later request reuse this log even when the evidence does not list it
    // yet.
    state.committed[held->first] = *log_id;
  }
  state.reservations.erase(held);
  return {};
}

}  // namespace bw::host
