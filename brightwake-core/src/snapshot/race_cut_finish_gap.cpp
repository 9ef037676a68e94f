// Field tables of the race-cut finish gap and its points. A coordinate or time written as null (not
// finite) reads back as NaN, so a stored boundary always reads back.
#include "brightwake/core/snapshot/race_cut_finish_gap.h"

#include "brightwake/json/record.h"

namespace bw::core {

using json::field;

// Describes the race-cut finish gap, the points it refers to and their conversion to JSON values.
// The point tables accept null for their own coordinates, so the gap table needs that marker just
// for its three times. One of the functions also looks up a gap field by its JSON name in the same
// table that serves reading and writing.
const json::RecordSpec& RaceCutLinePoint::json_record() {
  static const json::RecordSpec record_spec("RaceCutLinePoint", {
                                                             field("lat", &RaceCutLinePoint::lat).null_as_nan(),
                                                             field("lon", &RaceCutLinePoint::lon).null_as_nan(),
                                                         });
  return record_spec;
}

// A route point has a time besides its position, and that time accepts null just as the
// coordinates do. Line points have no time field, so the two types are not interchangeable in
// JSON.
const json::RecordSpec& RaceCutRoutePoint::json_record() {
  static const json::RecordSpec record_spec("RaceCutRoutePoint", {
                                                              field("ts", &RaceCutRoutePoint::ts).null_as_nan(),
                                                              field("lat", &RaceCutRoutePoint::lat).null_as_nan(),
                                                              field("lon", &RaceCutRoutePoint::lon).null_as_nan(),
                                                          });
  return record_spec;
}

// The null rule is set per field. The three Ts entries have it, while the point, route,
// recommendation and choice entries do not; a new floating-point member that may be non-finite
// needs its own null_as_nan().
const json::RecordSpec& RaceCutFinishGap::json_record() {
  using G = RaceCutFinishGap;
  static const json::RecordSpec record_spec("RaceCutFinishGap", {
                                                             field("key", &G::key),
                                                             field("beforeTs", &G::before_ts).null_as_nan(),
                                                             field("afterTs", &G::after_ts).null_as_nan(),
                                                             field("estimatedTs", &G::estimated_ts).null_as_nan(),
                                                             field("beforePoint", &G::before_point),
                                                             field("afterPoint", &G::after_point),
                                                             field("estimatedPoint", &G::estimated_point),
                                                             field("route", &G::route),
                                                             field("recommendation", &G::recommendation),
                                                             field("choice", &G::choice),
                                                             field("requiresDecision", &G::requires_decision),
                                                         });
  return record_spec;
}

// The result follows the table, so reordering or inserting entries can change the number for a
// key. Callers should ask again by name and not store the number across versions.
std::size_t race_cut_finish_gap_field_from_key(std::string_view key) {
  return RaceCutFinishGap::json_record().position_of(key);
}

json::Value race_cut_line_point_to_value(const RaceCutLinePoint& point) { return json::contract_to_value(point); }
json::Value race_cut_route_point_to_value(const RaceCutRoutePoint& point) { return json::contract_to_value(point); }
// Writes the complete gap record, choice and requiresDecision included, despite the narrower
// function name.
json::Value race_cut_gap_estimate_to_value(const RaceCutFinishGap& gap) { return json::contract_to_value(gap); }

}  // namespace bw::core
