// Import admission: whether an import output is new, already in the library, damaged there, a
// possible duplicate or being written by another operation, and the reservation that keeps two
// imports from writing the same output at once.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"

namespace bw::host {

inline constexpr std::string_view kImportAdmissionContractName = "BrightwakeImportAdmission";
inline constexpr std::uint32_t kImportAdmissionContractVersion = 1;

struct ImportOutputIdentity {
  std::string source_sha256;
  std::string interpretation_sha256;
  std::string output_key = "0";  // an import of one output names it "0"
  std::optional<std::string> canonical_source_sha256;

  static const json::RecordSpec& json_record();
  bool operator==(const ImportOutputIdentity& other) const = default;
};

enum class ImportPayloadState : std::uint8_t { valid, missing, corrupt };
constexpr auto json_names(ImportPayloadState) { return std::to_array<std::string_view>({"valid", "missing", "corrupt"}); }

// One library record that may hold the same output; records older than identities have none.
struct ImportCatalogEvidence {
  std::string log_id;
  std::optional<ImportOutputIdentity> identity;
  ImportPayloadState payload_state = ImportPayloadState::valid;
  bool archived = false;

  static const json::RecordSpec& json_record();
  bool operator==(const ImportCatalogEvidence& other) const = default;
};

enum class ImportAdmissionAction : std::uint8_t { import, reuse, repair, needs_review, busy };
constexpr auto json_names(ImportAdmissionAction) {
  return std::to_array<std::string_view>({"import", "reuse", "repair", "needs-review", "busy"});
}

struct ImportAdmissionDecision {
  std::string contract_name{kImportAdmissionContractName};
  std::uint32_t contract_version = kImportAdmissionContractVersion;
  ImportAdmissionAction action = ImportAdmissionAction::import;
  std::string reservation_key;
  std::string storage_key;
  std::optional<std::string> log_id;
  std::vector<std::string> matching_log_ids;

  static const json::RecordSpec& json_record();
  bool operator==(const ImportAdmissionDecision& other) const = default;
};

struct ImportReservation {
  std::string operation_id;
  std::string item_id;
  bool operator==(const ImportReservation& other) const = default;
};

// Runtime only: empty after a load, never persisted.
struct ImportAdmissionState {
  std::map<std::string, ImportReservation> reservations;
  // Reservation key -> the log the finished import was saved as; never removed.
  std::map<std::string, std::string> committed;
  bool operator==(const ImportAdmissionState& other) const = default;
};

Status check_import_identity(const ImportOutputIdentity& identity);

Result<ImportAdmissionDecision> reserve_import_output(ImportAdmissionState& state, std::string_view operation_id,
                                                      std::string_view item_id, const ImportOutputIdentity& identity,
                                                      std::span<const ImportCatalogEvidence> existing,
                                                      bool allow_distinct);
Status finish_import_output(ImportAdmissionState& state, std::string_view operation_id, std::string_view item_id,
                            std::string_view reservation_key, const std::optional<std::string>& log_id);

}  // namespace bw::host
