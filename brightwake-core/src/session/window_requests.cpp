// Field tables of the maneuvers and XY window requests.
#include "brightwake/core/session/window_requests.h"

namespace bw::core {

using json::field;

// Builds the tables that tie the JSON names of two window requests to the C++ members that hold
// them. Each json_record() constructs its table on the first call and returns the same object from
// then on, so callers share one description per type. Names and members are paired by hand: a
// member renamed without its entry fails to compile, while a changed string alters the JSON form
// with no compiler error.
const json::RecordSpec& ManeuversWindowRequest::json_record() {
  using R = ManeuversWindowRequest;
  // A function-local static is initialised once, even if several threads make the first call
  // together. The contract name, its version and allowedTypeIds are not marked defaulted; the ten
  // fields from allowedTypePrefixes on are. A new field needs the same decision, since requests
  // written before it existed will not carry it.
  static const json::RecordSpec record_spec(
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
                                });
  return record_spec;
}

const json::RecordSpec& XyWindowRequest::json_record() {
  using R = XyWindowRequest;
  // Both metric keys stand with the contract fields in not being defaulted, while the scale,
  // display, cadence and scope settings are. maxPoints also goes through usize(), which marks it
  // as a size.
  static const json::RecordSpec record_spec("XyWindowRequest",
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
                                            });
  return record_spec;
}

}  // namespace bw::core
