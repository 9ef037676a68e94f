// Field table of the windward visit.
#include "brightwake/core/legs/windward_visit.h"

namespace bw::core {

const json::RecordSpec& WindwardVisit::json_record() {
  using json::field;
  using R = WindwardVisit;
  // The gate is the one field left out of the output when it has no value, as happens for visits
  // without gate evidence. The pivots map each log id to a row of that log, and locate_gate_marks
  // may have moved that row from the turn to the gate crossing.
  static const json::RecordSpec record_spec("WindwardVisit",
                                            {
                                                field("id", &R::id),
                                                field("fleetKey", &R::fleet_key),
                                                field("visitOrdinal", &R::visit_ordinal),
                                                field("arrangement", &R::arrangement),
                                                field("source", &R::source),
                                                field("evidence", &R::evidence),
                                                field("unresolved", &R::unresolved),
                                                field("geometryUnresolved", &R::geometry_unresolved),
                                                field("offsetApplied", &R::offset_applied),
                                                field("boundary", &R::boundary),
                                                field("logIds", &R::log_ids),
                                                field("pivots", &R::pivots),
                                                field("gate", &R::gate).omit_when_absent(),
                                            });
  return record_spec;
}

// A visit becomes a generic JSON value through the shared contract conversion, so no second list
// of its fields has to be maintained here.
json::Value windward_visit_to_value(const WindwardVisit& visit) { return json::contract_to_value(visit); }

}  // namespace bw::core
