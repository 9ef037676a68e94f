// Requests of the maneuvers and XY windows, read from JSON values by key or by position; the
// readers put the defaults in place and check no value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "brightwake/core/session/fleet_role_scope.h"
#include "brightwake/json/record.h"

namespace bw::core {

// `ManeuversWindowRequest` ("BrightwakeManeuversWindowRequest" version 1).
struct ManeuversWindowRequest {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::vector<std::string> allowed_type_ids;
  std::vector<std::string> allowed_type_prefixes;
  std::string active_type = "tack";
  std::string view_mode = "detail";
  std::string aggregate_mode = "median";
  std::string sort_key = "time";
  std::string sort_direction = "asc";
  std::vector<std::string> selected_event_ids;
  std::vector<std::string> alternate_color_event_ids;
  FleetRoleScope fleet_role_scope = default_fleet_role_scope();
  std::string speed_unit = "kn";

  static const json::RecordSpec& json_record();
};

// `XyWindowRequest` ("BrightwakeXyWindowRequest" version 2).
struct XyWindowRequest {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::string x_metric_key;
  std::string y_metric_key;
  double x_display_scale = 1.0;
  double y_display_scale = 1.0;
  std::string display_mode = "dots";
  double render_cadence_hz = 2.0;
  std::uint64_t max_points = 60000;
  FleetRoleScope fleet_role_scope = default_fleet_role_scope();
  std::string speed_unit = "kn";
  std::string bearing_reference = "true";

  static const json::RecordSpec& json_record();
};

}  // namespace bw::core
