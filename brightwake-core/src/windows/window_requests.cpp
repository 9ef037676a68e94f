// Field tables of the maneuvers and XY window requests.
#include "brightwake/core/windows/window_requests.h"

#include "brightwake/core/bearing_reference/bearing_conversion.h"
#include "brightwake/core/metrics/speed_units.h"

namespace bw::core {

using json::field;

// Describes how the JSON requests of the race, start, values, segments, maneuvers and XY windows
// map onto their C++ records. Each json_record builds one table of fields, tying a JSON name to a
// pointer to the member that holds it, and returns the same table on later calls. The tables hold
// no request data themselves. They settle names, defaults and, for some fields, a list of accepted
// texts; comparing the contract name and version with the expected ones is left to
// WindowRequestChecks::check_contract.
const json::RecordSpec& RaceWindowLogRequest::json_record() {
  using R = RaceWindowLogRequest;
  // A function-local static is built on the first call, and C++ makes that safe when several
  // threads arrive together. It also avoids depending on the order in which source files set up
  // their globals. Of the three fields only logId is not marked defaulted.
  static const json::RecordSpec record_spec("RaceWindowLogRequest", {
                                                                        field("logId", &R::log_id),
                                                                        field("legKey", &R::leg_key).defaulted(),
                                                                        field("legKindKey", &R::leg_kind_key).defaulted(),
                                                                    });
  // The reference stays valid until the program's statics are destroyed, so callers can hold it
  // without copying the table.
  return record_spec;
}

// The quoted names are the wire format and the member pointers are the C++ side. Renaming a member
// breaks the build here until the pointer follows, while changing a quoted name compiles and
// silently changes what clients have to send.
const json::RecordSpec& RaceWindowRequest::json_record() {
  using R = RaceWindowRequest;
  // Besides the two contract fields, metricKeys is the one field not marked defaulted. speedUnit
  // and bearingReference are tied to fixed lists, so a unit added to the program has to be in
  // kWindowSpeedUnits before this request can carry it.
  static const json::RecordSpec record_spec = json::RecordSpec(
      "RaceWindowRequest", {
                               field("contractName", &R::contract_name),
                               field("contractVersion", &R::contract_version),
                               field("logs", &R::logs).defaulted(),
                               field("metricKeys", &R::metric_keys),
                               field("raceFilter", &R::race_filter).defaulted(),
                               field("windDegrees", &R::wind_degrees).defaulted(),
                               field("fleetRoleScope", &R::fleet_role_scope).defaulted(),
                               field("speedUnit", &R::speed_unit).defaulted().one_of(kWindowSpeedUnits),
                               field("bearingReference", &R::bearing_reference).defaulted().one_of(kWindowBearingReferences),
                               field("progressRaceStartTs", &R::progress_race_start_ts).defaulted(),
                           }).minus_zero_as_float();
  return record_spec;
}

// Unlike the race table, this one puts no list on speedUnit, bearingReference, sortKey or
// sortDirection, so unknown text in them is not turned away by the table and has to be dealt with
// by whoever reads the record. For the speed unit, window_speed_unit does so by falling back to
// the default.
const json::RecordSpec& StartWindowRequest::json_record() {
  using R = StartWindowRequest;
  // Apart from the contract fields, windAngleDeg alone lacks a default. maxPathPoints is a count
  // and is the only field here marked usize; the two gun-second bounds beside it are plain fields,
  // and nothing in the table requires the first to lie before the second.
  static const json::RecordSpec record_spec = json::RecordSpec(
      "StartWindowRequest", {
                                field("contractName", &R::contract_name),
                                field("contractVersion", &R::contract_version),
                                field("windAngleDeg", &R::wind_angle_deg),
                                field("valueMetricKey", &R::value_metric_key).defaulted(),
                                field("fleetRoleScope", &R::fleet_role_scope).defaulted(),
                                field("sortKey", &R::sort_key).defaulted(),
                                field("sortDirection", &R::sort_direction).defaulted(),
                                field("pathFromGunSeconds", &R::path_from_gun_seconds).defaulted(),
                                field("pathToGunSeconds", &R::path_to_gun_seconds).defaulted(),
                                field("maxPathPoints", &R::max_path_points).usize().defaulted(),
                                field("speedUnit", &R::speed_unit).defaulted(),
                                field("bearingReference", &R::bearing_reference).defaulted(),
                                field("fallbackStartTimeMs", &R::fallback_start_time_ms).defaulted(),
                            }).minus_zero_as_float();
  return record_spec;
}

const json::RecordSpec& ValuesWindowRequest::json_record() {
  using R = ValuesWindowRequest;
  // Options such as count_skipped_nesting are set on the whole record, not on a field, and are
  // chained to the finished spec. That is why this table is initialised from an expression, where
  // the tables without options are constructed directly.
  static const json::RecordSpec record_spec = json::RecordSpec("ValuesWindowRequest", {
                                                                       field("contractName", &R::contract_name),
                                                                       field("contractVersion", &R::contract_version),
                                                                       field("speedUnit", &R::speed_unit).defaulted(),
                                                                   }).count_skipped_nesting();
  return record_spec;
}

// kind and direction have to come from their lists and are not marked defaulted, while durationMs
// is. The table does not link the three, so a kind that needs a duration can arrive without one
// having been sent.
const json::RecordSpec& SegmentsWindowSort::json_record() {
  using R = SegmentsWindowSort;
  static const json::RecordSpec record_spec("SegmentsWindowSort", {
                                                                      field("kind", &R::kind).one_of(kSegmentsSortKinds),
                                                                      field("durationMs", &R::duration_ms).defaulted(),
                                                                      field("direction", &R::direction).one_of(kSegmentsSortDirections),
                                                                  });
  return record_spec;
}

const json::RecordSpec& TableWindowSelectionLog::json_record() {
  using R = TableWindowSelectionLog;
  // Neither field is marked defaulted: an entry is expected to name its log and to carry its
  // spans.
  static const json::RecordSpec record_spec("TableWindowSelectionLog", {
                                                                           field("logId", &R::log_id),
                                                                           field("spans", &R::spans),
                                                                       });
  return record_spec;
}

// mode is limited to kSegmentsModes, and the two unit fields to the same lists the race request
// uses, so those lists are shared: a change to either reaches both requests.
const json::RecordSpec& SegmentsWindowRequest::json_record() {
  using R = SegmentsWindowRequest;
  // sort is not marked defaulted, so the order of the segments is part of what a client must
  // state, whereas selectionLogs can be left to its default. durationSeconds is in seconds, but
  // the durationMs of SegmentsWindowSort is in milliseconds; the two must not be compared
  // unscaled.
  static const json::RecordSpec record_spec = json::RecordSpec(
      "SegmentsWindowRequest", {
                                   field("contractName", &R::contract_name),
                                   field("contractVersion", &R::contract_version),
                                   field("metricKey", &R::metric_key),
                                   field("mode", &R::mode).one_of(kSegmentsModes),
                                   field("durationSeconds", &R::duration_seconds),
                                   field("sort", &R::sort),
                                   field("fleetRoleScope", &R::fleet_role_scope).defaulted(),
                                   field("selectionLogs", &R::selection_logs).defaulted(),
                                   field("speedUnit", &R::speed_unit).defaulted().one_of(kWindowSpeedUnits),
                                   field("bearingReference", &R::bearing_reference).defaulted().one_of(kWindowBearingReferences),
                               }).count_skipped_nesting();
  return record_spec;
}

// Of the two ways to name maneuver types, allowedTypeIds is not marked defaulted but
// allowedTypePrefixes is. A client filtering by prefix alone therefore still sends the id list.
const json::RecordSpec& ManeuversWindowRequest::json_record() {
  using R = ManeuversWindowRequest;
  // viewMode, aggregateMode, sortKey and sortDirection have no one_of list, so the table passes on
  // whatever text arrives. This request has no bearingReference field, unlike the race, start,
  // segments and XY ones.
  static const json::RecordSpec record_spec = json::RecordSpec(
      "ManeuversWindowRequest", {
                                    field("contractName", &R::contract_name),
                                    field("contractVersion", &R::contract_version),
                                    field("allowedTypeIds", &R::allowed_type_ids),
                                    field("allowedTypePrefixes", &R::allowed_type_prefixes).defaulted(),
                                    field("activeType", &R::active_type).defaulted(),
                                    field("viewMode", &R::view_mode).defaulted(),
                                    field("aggregateMode", &R::aggregate_mode).defaulted(),
                                    field("sortKey", &R::sort_key).defaulted(),
                                    field("sortDirection", &R::sort_direction).defaulted(),
                                    field("selectedEventIds", &R::selected_event_ids).defaulted(),
                                    field("alternateColorEventIds", &R::alternate_color_event_ids).defaulted(),
                                    field("fleetRoleScope", &R::fleet_role_scope).defaulted(),
                                    field("speedUnit", &R::speed_unit).defaulted(),
                                }).count_skipped_nesting();
  return record_spec;
}

// Both axis keys are needed, and the table does not ask that they differ. The scales, cadence and
// point limit are marked defaulted, and no range is set on them here, so code that divides by the
// cadence or sizes a buffer from the limit has to check it first.
const json::RecordSpec& XyWindowRequest::json_record() {
  using R = XyWindowRequest;
  static const json::RecordSpec record_spec = json::RecordSpec("XyWindowRequest",
                                            {
                                                field("contractName", &R::contract_name),
                                                field("contractVersion", &R::contract_version),
                                                field("xMetricKey", &R::x_metric_key),
                                                field("yMetricKey", &R::y_metric_key),
                                                field("xDisplayScale", &R::x_display_scale).defaulted(),
                                                field("yDisplayScale", &R::y_display_scale).defaulted(),
                                                field("displayMode", &R::display_mode).defaulted(),
                                                field("renderCadenceHz", &R::render_cadence_hz).defaulted(),
                                                field("maxPoints", &R::max_points).usize().defaulted(),
                                                field("fleetRoleScope", &R::fleet_role_scope).defaulted(),
                                                field("speedUnit", &R::speed_unit).defaulted(),
                                                field("bearingReference", &R::bearing_reference).defaulted(),
                                            }).minus_zero_as_float();
  return record_spec;
}

}  // namespace bw::core
