// Field tables of the rounding events.
#include "brightwake/core/maneuver/maneuver_rounding_records.h"

namespace bw::core {

using json::field;

// Lists the JSON names of a rounding event and of the measurements inside it, and turns either one
// into a JSON value. The event's table refers to the measurements through its values entry, so
// converting an event covers both, while maneuver_rounding_values_to_value serves the measurements
// alone. The tables are function-local statics, built on first use and shared by later calls.
const json::RecordSpec& ManeuverRoundingValues::json_record() {
  using R = ManeuverRoundingValues;
  // sog, vmg and updistabs are samples at the event time. The three distm entries are metres
  // worked out over the windows and stay empty when no wind direction was found.
  static const json::RecordSpec record_spec("ManeuverRoundingValues", {
                                                                          field("legFrom", &R::leg_from),
                                                                          field("legTo", &R::leg_to),
                                                                          field("sog", &R::sog),
                                                                          field("vmg", &R::vmg),
                                                                          field("updistabs", &R::updistabs),
                                                                          field("preupdistm", &R::preupdistm),
                                                                          field("postupdistm", &R::postupdistm),
                                                                          field("updistm", &R::updistm),
                                                                      });
  return record_spec;
}

const json::RecordSpec& ManeuverRoundingEvent::json_record() {
  using R = ManeuverRoundingEvent;
  // keep_maneuver_event looks events up by the names type, eventTs, windowStartTs and windowEndTs.
  // If windowStartTs were renamed here, an event without maneuverStartTs would be dropped in the
  // "intervals" mode.
  static const json::RecordSpec record_spec("ManeuverRoundingEvent",
                                            {
                                                field("type", &R::type),
                                                field("family", &R::family),
                                                field("eventTs", &R::event_ts),
                                                field("sourceIndex", &R::source_index),
                                                field("prevLegKind", &R::prev_leg_kind),
                                                field("nextLegKind", &R::next_leg_kind),
                                                field("prevLegNo", &R::prev_leg_no),
                                                field("nextLegNo", &R::next_leg_no),
                                                field("transitionLabel", &R::transition_label),
                                                field("roundingClass", &R::rounding_class),
                                                field("windowStartTs", &R::window_start_ts),
                                                field("windowEndTs", &R::window_end_ts),
                                                field("values", &R::values),
                                            });
  return record_spec;
}

json::Value maneuver_rounding_event_to_value(const ManeuverRoundingEvent& event) {
  // Reads the event through a const reference, so the caller can go on using it.
  return json::contract_to_value(event);
}
json::Value maneuver_rounding_values_to_value(const ManeuverRoundingValues& values) {
  return json::contract_to_value(values);
}

}  // namespace bw::core
