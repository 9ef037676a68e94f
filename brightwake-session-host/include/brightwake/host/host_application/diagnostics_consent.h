// The user's consent to diagnostics: a versioned state the page stores, and the pure reducer that
// checks and changes it one command at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"

namespace bw::host {

inline constexpr std::string_view kDiagnosticsConsentContractName = "BrightwakeDiagnosticsConsent";
inline constexpr std::string_view kDiagnosticsConsentTransitionContractName = "BrightwakeDiagnosticsConsentTransition";
inline constexpr std::uint32_t kDiagnosticsConsentContractVersion = 1;
// Longest state or command text read, in bytes.
inline constexpr std::size_t kMaxDiagnosticsConsentJsonBytes = 16'384;

struct DiagnosticsConsentState {
  std::string contractName = std::string(kDiagnosticsConsentContractName);
  std::uint32_t contractVersion = kDiagnosticsConsentContractVersion;
  bool errorReports = false;
  bool usageSummaries = false;
  bool invitationSeen = false;
  std::uint64_t revision = 0;

  static const json::RecordSpec& json_record();
};

struct DiagnosticsConsentCommand {
  std::string command;
  std::optional<std::string> category;
  std::optional<std::uint64_t> expectedRevision;
  std::optional<bool> errorReports;
  std::optional<bool> usageSummaries;

  static const json::RecordSpec& json_record();
};

struct DiagnosticsConsentTransition {
  std::string contractName = std::string(kDiagnosticsConsentTransitionContractName);
  std::uint32_t contractVersion = kDiagnosticsConsentContractVersion;
  DiagnosticsConsentState state;
  bool changed = false;
  std::optional<bool> authorized;  // only for "authorize"
  std::vector<std::string> categoriesToPurge;

  static const json::RecordSpec& json_record();
};

DiagnosticsConsentState default_diagnostics_consent_state();
Result<DiagnosticsConsentState> read_diagnostics_consent_state(const std::optional<std::string>& state_json);
// The transition as JSON text, or one of the fixed consent messages.
Result<std::string> diagnostics_consent_reduce(const std::optional<std::string>& state_json,
                                               std::string_view command_json);

}  // namespace bw::host
