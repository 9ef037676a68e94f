// Field tables of the host application's state records.
#include "brightwake/host/host_application/application_state_records.h"

#include "brightwake/json/record.h"

namespace bw::host {

using json::field;

const json::RecordSpec& OpenPreflightChoice::json_record() {
  static const json::RecordSpec record_spec = json::RecordSpec("OpenPreflightChoice", {
                                                                field("id", &OpenPreflightChoice::id),
                                                                field("label", &OpenPreflightChoice::label),
                                                                field("role", &OpenPreflightChoice::role),
                                                            }).wide_integers_as_integers();
  return record_spec;
}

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

const json::RecordSpec& FeatureSettingsState::json_record() {
  using S = FeatureSettingsState;
  static const json::RecordSpec record_spec = json::RecordSpec("FeatureSettingsState", {
                                                                 field("contractName", &S::contract_name),
                                                                 field("contractVersion", &S::contract_version),
                                                                 field("entries", &S::entries),
                                                                 field("diagnostics", &S::diagnostics).defaulted(),
                                                             }).wide_integers_as_integers();
  return record_spec;
}

const json::RecordSpec& ApplicationItemSuccess::json_record() {
  static const json::RecordSpec record_spec = json::RecordSpec("ApplicationItemSuccess", {
                                                                   field("itemId", &ApplicationItemSuccess::item_id),
                                                                   field("logId", &ApplicationItemSuccess::log_id),
                                                               }).wide_integers_as_integers();
  return record_spec;
}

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

const json::RecordSpec& ApplicationOperationState::json_record() {
  using O = ApplicationOperationState;
  static const json::RecordSpec record_spec = json::RecordSpec("ApplicationOperationState",
                                     {
                                         field("operationId", &O::operation_id),
                                         field("operationType", &O::operation_type),
                                         field("phase", &O::phase),
                                         field("itemIds", &O::item_ids),
                                         field("attachAfterCommit", &O::attach_after_commit).defaulted(),
                                         field("currentItemId", &O::current_item_id).defaulted().omit_when_absent(),
                                         field("successfulItems", &O::successful_items).defaulted(),
                                         field("failures", &O::failures).defaulted(),
                                     }).wide_integers_as_integers();
  return record_spec;
}

const json::RecordSpec& ApplicationSessionState::json_record() {
  using S = ApplicationSessionState;
  static const json::RecordSpec record_spec = json::RecordSpec("ApplicationSessionState",
                                     {
                                         field("contractName", &S::contract_name),
                                         field("contractVersion", &S::contract_version),
                                         field("openLogIds", &S::open_log_ids).defaulted(),
                                         field("activeLogId", &S::active_log_id).defaulted().omit_when_absent(),
                                         field("selectedLogIds", &S::selected_log_ids).defaulted(),
                                         field("operation", &S::operation).defaulted().omit_when_absent(),
                                         field("recoverableDiagnostic", &S::recoverable_diagnostic).defaulted().omit_when_absent(),
                                     }).wide_integers_as_integers();
  return record_spec;
}

}  // namespace bw::host
