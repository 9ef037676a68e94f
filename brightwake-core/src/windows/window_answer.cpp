// The field tables of what every window answers and of a metric's labels.
#include "brightwake/core/windows/window_answer.h"

namespace bw::core {

// Lists the JSON keys for the common part of a window's answer and for a metric's labels. Each
// table is built once, on the first call, and returned by reference from then on. The keys of
// WindowAnswer also appear in the video window payload's table with the same spelling, so a key
// renamed here has to be renamed there as well.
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

// None of these keys carries a marker such as omit_when_absent(), so the labels are declared as
// one fixed set. A member added to the struct stays out of the JSON until it is given a field
// here.
const json::RecordSpec& WindowMetricLabels::json_record() {
  using R = WindowMetricLabels;
  using json::field;
  static const json::RecordSpec record_spec("WindowMetricLabels", {
                                                                      field("label", &R::label),
                                                                      field("abbreviation", &R::abbreviation),
                                                                      field("units", &R::units),
                                                                      field("digits", &R::digits),
                                                                      field("pointMode", &R::point_mode),
                                                                      field("absolute", &R::absolute),
                                                                  });
  return record_spec;
}

}  // namespace bw::core
