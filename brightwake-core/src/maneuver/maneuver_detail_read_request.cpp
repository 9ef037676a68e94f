// Field tables of the maneuver detail read request and its SailGP race-mode filter.
#include "brightwake/core/maneuver/maneuver_detail_read_request.h"

#include "brightwake/json/record.h"

namespace bw::core {

using json::field;

// Ties JSON member names to the members of the maneuver detail read request and of the filter
// nested in it. Each json_record builds its table once and hands out the same object afterwards;
// the request's sailGpFilter entry brings in the filter type.
// maneuver_detail_read_request_from_value is the way in, passing a whole JSON value to the json
// layer with the request as the target type.
std::string default_race_mode_off() { return "off"; }

// Value-initialises the struct, so the defaults live with its declaration and are not repeated
// here.
ManeuverSailGpFilterConfig default_maneuver_sail_gp_filter_config() { return ManeuverSailGpFilterConfig{}; }

const json::RecordSpec& ManeuverSailGpFilterConfig::json_record() {
  using C = ManeuverSailGpFilterConfig;
  // Every entry is marked defaulted, so a filter may give just the members it wants to change.
  // modeByType alone names its own reader, which takes a JSON object as a string map.
  static const json::RecordSpec record_spec(
      "ManeuverSailGpFilterConfig",
      {
          field("mode", &C::mode).defaulted(),
          field("modeByType", &C::mode_by_type).read_value_by<&json::string_map_from_value_object>().defaulted(),
          field("mode2AfterHtwOnly", &C::mode2_after_htw_only).defaulted(),
          field("mode2MinSeconds", &C::mode2_min_seconds).defaulted(),
          field("mode2MaxSeconds", &C::mode2_max_seconds).defaulted(),
          field("mode3ExitSeconds", &C::mode3_exit_seconds).defaulted(),
          field("quickChangeForgivenessSeconds", &C::quick_change_forgiveness_seconds).defaulted(),
      });
  return record_spec;
}

const json::RecordSpec& ManeuverDetailReadRequest::json_record() {
  using R = ManeuverDetailReadRequest;
  // types, offset, limit and sailGpFilter carry the defaulted mark; the identity, kind and time
  // bound entries do not.
  static const json::RecordSpec record_spec("ManeuverDetailReadRequest",
                                     {
                                         field("contractName", &R::contract_name),
                                         field("contractVersion", &R::contract_version),
                                         field("logHandle", &R::log_handle),
                                         field("residentIdentity", &R::resident_identity),
                                         field("maneuverRevision", &R::maneuver_revision),
                                         field("kind", &R::kind),
                                         field("types", &R::types).defaulted(),
                                         field("fromTsMs", &R::from_ts_ms),
                                         field("toTsMs", &R::to_ts_ms),
                                         field("offset", &R::offset).usize().defaulted(),
                                         field("limit", &R::limit).usize().defaulted(),
                                         field("sailGpFilter", &R::sail_gp_filter).defaulted(),
                                     });
  return record_spec;
}

Result<ManeuverDetailReadRequest> maneuver_detail_read_request_from_value(json::Value value) {
  // The value is taken by copy or move and then given up here; a failed read comes back in the
  // Result.
  return json::read_contract_from_value<ManeuverDetailReadRequest>(std::move(value));
}

}  // namespace bw::core
