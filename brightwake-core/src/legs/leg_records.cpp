// Field tables of the leg records.
#include "brightwake/core/legs/leg_records.h"

namespace bw::core {

using json::field;

// Gives leg locations and summaries their JSON form and reads a rounding leg back from a JSON
// value. LegSummary nests two LegLocation records, and the to_value functions work through these
// tables, as does the leg list annotation, so a renamed key changes that stored list too.
const json::RecordSpec& LegLocation::json_record() {
  using R = LegLocation;
  static const json::RecordSpec record_spec("LegLocation", {
                                                               field("lat", &R::lat),
                                                               field("lon", &R::lon),
                                                               field("x", &R::x),
                                                               field("y", &R::y),
                                                           });
  return record_spec;
}

// build_leg_list fills these records. startIndex and endIndex are both inclusive sample positions,
// so a leg of one sample has them equal.
const json::RecordSpec& LegSummary::json_record() {
  using R = LegSummary;
  static const json::RecordSpec record_spec("LegSummary", {
                                                              field("legNo", &R::leg_no),
                                                              field("kind", &R::kind),
                                                              field("startIndex", &R::start_index),
                                                              field("endIndex", &R::end_index),
                                                              field("startTsMs", &R::start_ts_ms),
                                                              field("endTsMs", &R::end_ts_ms),
                                                              field("startLocation", &R::start_location),
                                                              field("endLocation", &R::end_location),
                                                          });
  return record_spec;
}


// The field table alone decides the keys, so this needs no change when a field is added there.
json::Value leg_summary_to_value(const LegSummary& leg) { return json::contract_to_value(leg); }
json::Value leg_location_to_value(const LegLocation& location) { return json::contract_to_value(location); }

// Reads the value as AnnotatedRoundingLeg and hands on only the ManeuverRoundingLeg made from it.
// A read failure is returned unchanged, before any conversion.
Result<ManeuverRoundingLeg> maneuver_rounding_leg_from_value_object(json::Value value) {
  auto leg = json::read_contract_from_value<AnnotatedRoundingLeg>(std::move(value));
  if (!leg) return leg.failure();
  return static_cast<ManeuverRoundingLeg>(std::move(*leg));
}

}  // namespace bw::core
