// The field table of what every window answers.
#include "brightwake/core/windows/window_answer.h"

namespace bw::core {

const json::RecordSpec& WindowAnswer::json_record() {
  using R = WindowAnswer;
  using json::field;
  static const json::RecordSpec record_spec("WindowAnswer", {
                                                                field("contractName", &R::contract_name),
                                                                field("contractVersion", &R::contract_version),
                                                                field("modelRevision", &R::model_revision),
                                                                field("selectionRevision", &R::selection_revision),
                                                                field("fleetRoleRevision", &R::fleet_role_revision),
                                                                field("diagnostics", &R::diagnostics),
                                                            });
  return record_spec;
}

}  // namespace bw::core
