// Field tables of the host application's state records.
#include "brightwake/host/host_application/application_state_records.h"

#include "brightwake/json/record.h"

namespace bw::host {

using json::field;

// Like the other tables here, this is a static built on the first call and returned by reference,
// so callers share one instance.
const json::RecordSpec& OpenPreflightChoice::json_record() {
  static const json::RecordSpec record_spec = json::RecordSpec("OpenPreflightChoice", {
                                                                field("id", &OpenPreflightChoice::id),
                                                                field("label", &OpenPreflightChoice::label),
                                                                field("role", &OpenPreflightChoice::role),
                                                            }).wide_integers_as_integers();
  return record_spec;
}

// The settings themselves stay a plain JSON value, with the contract name and version beside them
// to say how to read it. The revision is what clear_analysis_filters_settings compares to see
// whether a commit took place.
const json::RecordSpec& FeatureSettingsEntry::json_record() {
  using E = FeatureSettingsEntry;
  static const json::RecordSpec record_spec = json::RecordSpec("FeatureSettingsEntry",
                                     {
                                         field("settingsContractName", &E::settings_contract_name),
                                         field("settingsContractVersion", &E::settings_contract_version),
                                         field("revision", &E::revision),
                                         field("applied", &E::applied),
                                         field("value", &E::value),
                                     }).wide_integers_as_integers();
  return record_spec;
}

// The received and supported contract details are left out of the written record when absent, and
// marked defaulted so that a record written without them can be read back.
const json::RecordSpec& FeatureSettingsDiagnostic::json_record() {
  using D = FeatureSettingsDiagnostic;
  static const json::RecordSpec record_spec = json::RecordSpec(
      "FeatureSettingsDiagnostic", {
                                       field("code", &D::code),
                                       field("featureId", &D::feature_id),
                                       field("message", &D::message),
                                       field("receivedContractName", &D::received_contract_name).defaulted().omit_when_absent(),
                                       field("receivedContractVersion", &D::received_contract_version).defaulted().omit_when_absent(),
                                       field("supportedContractVersion", &D::supported_contract_version).defaulted().omit_when_absent(),
                                   }).wide_integers_as_integers();
  return record_spec;
}

// The two custom readers work at different levels: the one for entries reads the whole map, the
// one for diagnostics reads a single element of the list. The entries are not defaulted, unlike
// the diagnostics.
const json::RecordSpec& FeatureSettingsState::json_record() {
  using S = FeatureSettingsState;
  static const json::RecordSpec record_spec =
      json::RecordSpec("FeatureSettingsState",
                       {
                           field("contractName", &S::contract_name),
                           field("contractVersion", &S::contract_version),
                           field("entries", &S::entries).read_value_by<&feature_settings_entries_from_value>(),
                           field("diagnostics", &S::diagnostics)
                               .read_value_by<&feature_settings_diagnostic_from_value>()
                               .defaulted(),
                       })
          .wide_integers_as_integers();
  return record_spec;
}

// The state machine fills this type by position, item first and log second. Both are strings, so
// swapping the struct's members would compile and silently exchange them.
const json::RecordSpec& ApplicationItemSuccess::json_record() {
  static const json::RecordSpec record_spec = json::RecordSpec("ApplicationItemSuccess", {
                                                                   field("itemId", &ApplicationItemSuccess::item_id),
                                                                   field("logId", &ApplicationItemSuccess::log_id),
                                                               }).wide_integers_as_integers();
  return record_spec;
}

// A blank itemId is acceptable in a reported failure, since fail_application_operation puts the
// current item there. A blank code or message is refused by that function, not by this table.
const json::RecordSpec& ApplicationItemFailure::json_record() {
  using F = ApplicationItemFailure;
  static const json::RecordSpec record_spec = json::RecordSpec("ApplicationItemFailure", {
                                                                   field("itemId", &F::item_id),
                                                                   field("code", &F::code),
                                                                   field("message", &F::message),
                                                                   field("recoverable", &F::recoverable).defaulted(),
                                                               }).wide_integers_as_integers();
  return record_spec;
}

// Here recoverable is not defaulted, although it is in ApplicationItemFailure. The state machine
// builds this type by position, in the order of this table, so a new struct member belongs at the
// end.
const json::RecordSpec& ApplicationSessionDiagnostic::json_record() {
  using D = ApplicationSessionDiagnostic;
  static const json::RecordSpec record_spec = json::RecordSpec("ApplicationSessionDiagnostic", {
                                                                         field("code", &D::code),
                                                                         field("message", &D::message),
                                                                         field("recoverable", &D::recoverable),
                                                                         field("operationId", &D::operation_id).defaulted().omit_when_absent(),
                                                                         field("itemId", &D::item_id).defaulted().omit_when_absent(),
                                                                     }).wide_integers_as_integers();
  return record_spec;
}

// This is the operation's progress as it is stored with the session. The kind and the phase go
// through readers of their own, and the lists of successes and failures are read element by
// element.
const json::RecordSpec& ApplicationOperationState::json_record() {
  using O = ApplicationOperationState;
  static const json::RecordSpec record_spec =
      json::RecordSpec("ApplicationOperationState",
                       {
                           field("operationId", &O::operation_id),
                           field("operationType", &O::operation_type)
                               .read_value_by<&application_operation_kind_from_value>(),
                           field("phase", &O::phase).read_value_by<&application_operation_phase_from_value>(),
                           field("itemIds", &O::item_ids),
                           field("attachAfterCommit", &O::attach_after_commit).defaulted(),
                           field("currentItemId", &O::current_item_id).defaulted().omit_when_absent(),
                           field("successfulItems", &O::successful_items)
                               .read_value_by<&application_item_success_from_value>()
                               .defaulted(),
                           field("failures", &O::failures)
                               .read_value_by<&application_item_failure_from_value>()
                               .defaulted(),
                       })
          .wide_integers_as_integers();
  return record_spec;
}

// The table reads the contract name and version but doesn't compare them with the supported ones;
// normalize_application_session does that afterwards. A session without an operation or a
// diagnostic is written without those members.
const json::RecordSpec& ApplicationSessionState::json_record() {
  using S = ApplicationSessionState;
  static const json::RecordSpec record_spec =
      json::RecordSpec("ApplicationSessionState",
                       {
                           field("contractName", &S::contract_name),
                           field("contractVersion", &S::contract_version),
                           field("openLogIds", &S::open_log_ids).defaulted(),
                           field("activeLogId", &S::active_log_id).defaulted().omit_when_absent(),
                           field("selectedLogIds", &S::selected_log_ids).defaulted(),
                           field("operation", &S::operation)
                               .read_value_by<&application_operation_state_from_value>()
                               .defaulted()
                               .omit_when_absent(),
                           field("recoverableDiagnostic", &S::recoverable_diagnostic)
                               .read_value_by<&application_session_diagnostic_from_value>()
                               .defaulted()
                               .omit_when_absent(),
                       })
          .wide_integers_as_integers();
  return record_spec;
}

// Entry point for a choice of any JSON shape. It passes the object reader below as a template
// argument, so the pair is bound at compile time and both signatures must stay in step. The other
// record types follow the same pattern.
Result<OpenPreflightChoice> open_preflight_choice_from_value(json::Value value) {
  return json::record_from_value<OpenPreflightChoice, &open_preflight_choice_from_value_object>(std::move(value));
}
// Expects an object; callers that don't know the shape yet should use the reader above.
Result<OpenPreflightChoice> open_preflight_choice_from_value_object(json::Value object) {
  return json::record_from_value_object<OpenPreflightChoice>(std::move(object));
}
// ReadBy makes the elements go through open_preflight_choice_from_value, so an element of a list
// is read the same way as a choice on its own.
Result<std::vector<OpenPreflightChoice>> deserialize_open_preflight_choice_vec(json::Value array) {
  using Choice = json::ReadBy<OpenPreflightChoice, &open_preflight_choice_from_value>;
  return json::read_contract_from_value<std::vector<Choice>>(std::move(array));
}

// Used while an operation advances: when the last log closes, the stored settings are read through
// this function, and a failure here refuses the whole step. The argument is taken by value, so
// passing the snapshot's member leaves the snapshot intact.
Result<FeatureSettingsState> feature_settings_state_from_value(json::Value value) {
  return json::record_from_value<FeatureSettingsState, &feature_settings_state_from_value_object>(std::move(value));
}
Result<FeatureSettingsState> feature_settings_state_from_value_object(json::Value object) {
  return json::record_from_value_object<FeatureSettingsState>(std::move(object));
}

// Named as the reader of the map's members in feature_settings_entry_map_from_value_object, so a
// change here affects how whole settings states are read.
Result<FeatureSettingsEntry> feature_settings_entry_from_value(json::Value value) {
  return json::record_from_value<FeatureSettingsEntry, &feature_settings_entry_from_value_object>(std::move(value));
}
Result<FeatureSettingsEntry> feature_settings_entry_from_value_object(json::Value object) {
  return json::record_from_value_object<FeatureSettingsEntry>(std::move(object));
}

// The diagnostics field of FeatureSettingsState names this function as its element reader, which
// fixes its signature: one JSON value in, one Result out.
Result<FeatureSettingsDiagnostic> feature_settings_diagnostic_from_value(json::Value value) {
  return json::record_from_value<FeatureSettingsDiagnostic, &feature_settings_diagnostic_from_value_object>(
      std::move(value));
}
Result<FeatureSettingsDiagnostic> feature_settings_diagnostic_from_value_object(json::Value object) {
  return json::record_from_value_object<FeatureSettingsDiagnostic>(std::move(object));
}

// Reports a failure to its caller. normalize_application_session turns that failure into the
// default session, so use that function where a usable session is needed in any case.
Result<ApplicationSessionState> application_session_state_from_value(json::Value value) {
  return json::record_from_value<ApplicationSessionState, &application_session_state_from_value_object>(
      std::move(value));
}
Result<ApplicationSessionState> application_session_state_from_value_object(json::Value object) {
  return json::record_from_value_object<ApplicationSessionState>(std::move(object));
}

// Reads the operation nested in a session, through the operation field of ApplicationSessionState.
// It checks no links between the members, such as whether currentItemId occurs in itemIds.
Result<ApplicationOperationState> application_operation_state_from_value(json::Value value) {
  return json::record_from_value<ApplicationOperationState, &application_operation_state_from_value_object>(
      std::move(value));
}
Result<ApplicationOperationState> application_operation_state_from_value_object(json::Value object) {
  return json::record_from_value_object<ApplicationOperationState>(std::move(object));
}

// Serves the recoverableDiagnostic field of the session table.
Result<ApplicationSessionDiagnostic> application_session_diagnostic_from_value(json::Value value) {
  return json::record_from_value<ApplicationSessionDiagnostic, &application_session_diagnostic_from_value_object>(
      std::move(value));
}
Result<ApplicationSessionDiagnostic> application_session_diagnostic_from_value_object(json::Value object) {
  return json::record_from_value_object<ApplicationSessionDiagnostic>(std::move(object));
}

// Reads one element of successfulItems, not the list.
Result<ApplicationItemSuccess> application_item_success_from_value(json::Value value) {
  return json::record_from_value<ApplicationItemSuccess, &application_item_success_from_value_object>(std::move(value));
}
Result<ApplicationItemSuccess> application_item_success_from_value_object(json::Value object) {
  return json::record_from_value_object<ApplicationItemSuccess>(std::move(object));
}

// Reads one element of the operation's failures list. FailApplicationOperation lists its failure
// without naming a reader.
Result<ApplicationItemFailure> application_item_failure_from_value(json::Value value) {
  return json::record_from_value<ApplicationItemFailure, &application_item_failure_from_value_object>(std::move(value));
}
Result<ApplicationItemFailure> application_item_failure_from_value_object(json::Value object) {
  return json::record_from_value_object<ApplicationItemFailure>(std::move(object));
}

Result<std::map<std::string, FeatureSettingsEntry>> feature_settings_entries_from_value(json::Value value) {
  // Checks the type first, so that an array or a string fails with a message that asks for a map.
  // The value is still needed for that message, hence the move comes after the check.
  if (!value.is_object()) return fail(json::invalid_type_text(value, "a map"));
  return feature_settings_entry_map_from_value_object(std::move(value));
}
// Expects the caller to have checked that the value is an object, as the function above does.
Result<std::map<std::string, FeatureSettingsEntry>> feature_settings_entry_map_from_value_object(json::Value object) {
  // Each member is read with the entry's own entry point; the map keeps byte order of the ids.
  return json::read_contract_from_value<
      std::map<std::string, json::ReadBy<FeatureSettingsEntry, &feature_settings_entry_from_value>>>(std::move(object));
}

// A function of its own so that the operationType field can name it in read_value_by.
Result<ApplicationOperationKind> application_operation_kind_from_value(json::Value value) {
  return json::read_contract_from_value<ApplicationOperationKind>(std::move(value));
}
// The counterpart for the phase field. Any phase can be read back, including the terminal ones,
// since a finished operation stays in the session.
Result<ApplicationOperationPhase> application_operation_phase_from_value(json::Value value) {
  return json::read_contract_from_value<ApplicationOperationPhase>(std::move(value));
}

}  // namespace bw::host
