// The host application's own state records: open-preflight choices, feature settings and the
// application session state.
#pragma once

#include <cstdint>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::host {

// `OpenPreflightChoice`: one choice offered when an opening needs confirmation.
struct OpenPreflightChoice {
  std::string id;
  std::string label;
  std::string role;

  static const json::RecordSpec& json_record();
  bool operator==(const OpenPreflightChoice& other) const = default;
};

// `FeatureSettingsEntry`: the stored settings of one feature; `value` may be a JSON null.
struct FeatureSettingsEntry {
  std::string settings_contract_name;
  std::uint32_t settings_contract_version = 0;
  std::uint64_t revision = 0;
  bool applied = false;
  json::Value value;

  static const json::RecordSpec& json_record();
  bool operator==(const FeatureSettingsEntry& other) const = default;
};

// `FeatureSettingsDiagnostic`: a remark about one entry of the feature settings.
struct FeatureSettingsDiagnostic {
  std::string code;
  std::string feature_id;
  std::string message;
  std::optional<std::string> received_contract_name;
  std::optional<std::uint32_t> received_contract_version;
  std::optional<std::uint32_t> supported_contract_version;

  static const json::RecordSpec& json_record();
  bool operator==(const FeatureSettingsDiagnostic& other) const = default;
};

// `FeatureSettingsState`: entries keyed by feature id, ordered by key bytes.
struct FeatureSettingsState {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::map<std::string, FeatureSettingsEntry> entries;
  std::vector<FeatureSettingsDiagnostic> diagnostics;

  static const json::RecordSpec& json_record();
  bool operator==(const FeatureSettingsState& other) const = default;
};

struct ApplicationItemSuccess {
  std::string item_id;
  std::string log_id;

  static const json::RecordSpec& json_record();
  bool operator==(const ApplicationItemSuccess& other) const = default;
};

struct ApplicationItemFailure {
  std::string item_id;
  std::string code;
  std::string message;
  bool recoverable = false;

  static const json::RecordSpec& json_record();
  bool operator==(const ApplicationItemFailure& other) const = default;
};

struct ApplicationSessionDiagnostic {
  std::string code;
  std::string message;
  bool recoverable = false;
  std::optional<std::string> operation_id;
  std::optional<std::string> item_id;

  static const json::RecordSpec& json_record();
  bool operator==(const ApplicationSessionDiagnostic& other) const = default;
};

enum class ApplicationOperationKind : std::uint8_t { open, close, import, restore };
constexpr auto json_names(ApplicationOperationKind) {
  return std::to_array<std::string_view>({"open", "close", "import", "restore"});
}

enum class ApplicationOperationPhase : std::uint8_t {
  acquiring,
  reading,
  staging,
  verifying,
  committing,
  attaching,
  detaching,
  rolling_back,
  initializing_analysis,
  persisting,
  refreshing,
  completed,
  cancelled,
  failed,
};
constexpr auto json_names(ApplicationOperationPhase) {
  return std::to_array<std::string_view>({"acquiring", "reading", "staging", "verifying", "committing", "attaching",
                                          "detaching", "rolling-back", "initializing-analysis", "persisting",
                                          "refreshing", "completed", "cancelled", "failed"});
}

// `ApplicationOperationState`: the opening, closing, import or restoration in progress.
struct ApplicationOperationState {
  std::string operation_id;
  ApplicationOperationKind operation_type = ApplicationOperationKind::open;
  ApplicationOperationPhase phase = ApplicationOperationPhase::acquiring;
  std::vector<std::string> item_ids;
  bool attach_after_commit = true;
  std::optional<std::string> current_item_id;
  std::vector<ApplicationItemSuccess> successful_items;
  std::vector<ApplicationItemFailure> failures;

  static const json::RecordSpec& json_record();
  bool operator==(const ApplicationOperationState& other) const = default;
};

// `ApplicationSessionState`: open, active and selected logs and the running operation.
struct ApplicationSessionState {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::vector<std::string> open_log_ids;
  std::optional<std::string> active_log_id;
  std::vector<std::string> selected_log_ids;
  std::optional<ApplicationOperationState> operation;
  std::optional<ApplicationSessionDiagnostic> recoverable_diagnostic;

  static const json::RecordSpec& json_record();
  bool operator==(const ApplicationSessionState& other) const = default;
};

// Readers from parsed values: each takes the value over and gives the record or the reader's error.
// The entries read an object by key, an array by position and refuse any other kind with
// "struct <Name>"; the object readers take one object. No reader compares a contract name or
// version: the callers do.
Result<OpenPreflightChoice> open_preflight_choice_from_value(json::Value value);
Result<OpenPreflightChoice> open_preflight_choice_from_value_object(json::Value object);
// An array of choices, each by its entry point, in order; the first failing element fails the list.
Result<std::vector<OpenPreflightChoice>> deserialize_open_preflight_choice_vec(json::Value array);
Result<FeatureSettingsState> feature_settings_state_from_value(json::Value value);
Result<FeatureSettingsState> feature_settings_state_from_value_object(json::Value object);
Result<FeatureSettingsEntry> feature_settings_entry_from_value(json::Value value);
Result<FeatureSettingsEntry> feature_settings_entry_from_value_object(json::Value object);
Result<FeatureSettingsDiagnostic> feature_settings_diagnostic_from_value(json::Value value);
Result<FeatureSettingsDiagnostic> feature_settings_diagnostic_from_value_object(json::Value object);
// The "entries" of a feature settings state: an object of feature id to entry; anything else is
// refused as "a map".
Result<std::map<std::string, FeatureSettingsEntry>> feature_settings_entries_from_value(json::Value value);
Result<std::map<std::string, FeatureSettingsEntry>> feature_settings_entry_map_from_value_object(json::Value object);
Result<ApplicationSessionState> application_session_state_from_value(json::Value value);
Result<ApplicationSessionState> application_session_state_from_value_object(json::Value object);
Result<ApplicationOperationState> application_operation_state_from_value(json::Value value);
Result<ApplicationOperationState> application_operation_state_from_value_object(json::Value object);
Result<ApplicationSessionDiagnostic> application_session_diagnostic_from_value(json::Value value);
Result<ApplicationSessionDiagnostic> application_session_diagnostic_from_value_object(json::Value object);
Result<ApplicationItemSuccess> application_item_success_from_value(json::Value value);
Result<ApplicationItemSuccess> application_item_success_from_value_object(json::Value object);
Result<ApplicationItemFailure> application_item_failure_from_value(json::Value value);
Result<ApplicationItemFailure> application_item_failure_from_value_object(json::Value object);
// A name as a string, or an object of that one member holding null.
Result<ApplicationOperationKind> application_operation_kind_from_value(json::Value value);
Result<ApplicationOperationPhase> application_operation_phase_from_value(json::Value value);

}  // namespace bw::host
