// Requests of the race, start, values, segments, maneuvers and XY windows, read from JSON values by key or by position; the
// readers put the defaults in place and check no value.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brightwake/core/metrics/span_statistics.h"
#include "brightwake/core/metrics/speed_units.h"
#include "brightwake/core/windows/fleet_role_scope.h"
#include "brightwake/core/windows/request_defaults.h"
#include "brightwake/json/record.h"

namespace bw::core {

// `RaceWindowLogRequest`: a log and the value keys of its leg columns.
struct RaceWindowLogRequest {
  std::string log_id;
  std::string leg_key = default_leg();
  std::string leg_kind_key = default_leg_kind();

  static const json::RecordSpec& json_record();
};

// `RaceWindowRequest` ("BrightwakeRaceWindowRequest" version 2).
struct RaceWindowRequest {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::vector<RaceWindowLogRequest> logs;
  std::vector<std::string> metric_keys;
  std::string race_filter = default_all();
  std::optional<double> wind_degrees;
  FleetRoleScope fleet_role_scope = default_fleet_role_scope();
  std::string speed_unit = "kn";
  std::string bearing_reference = default_true();
  std::optional<double> progress_race_start_ts;

  static const json::RecordSpec& json_record();
};

// `StartWindowRequest` ("BrightwakeStartWindowRequest" version 1); seconds relative to the gun.
struct StartWindowRequest {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  double wind_angle_deg = 0;
  std::string value_metric_key = default_sog();
  FleetRoleScope fleet_role_scope = default_fleet_role_scope();
  std::string sort_key = default_line_dist_at_gun();
  std::string sort_direction = default_asc();
  double path_from_gun_seconds = -10.0;
  double path_to_gun_seconds = 0.0;
  std::uint64_t max_path_points = 20000;
  std::string speed_unit = std::string(default_speed_unit());
  std::string bearing_reference = default_true();
  std::optional<double> fallback_start_time_ms;

  static const json::RecordSpec& json_record();
};

// `ValuesWindowRequest` ("BrightwakeValuesWindowRequest" version 3).
struct ValuesWindowRequest {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::string speed_unit = "kn";

  static const json::RecordSpec& json_record();
};

// `SegmentsWindowSort`: by "boat" or by the results of one "duration".
// The values the segments request's check accepts for its mode and its sort.
inline constexpr std::array<std::string_view, 2> kSegmentsModes = {"max", "min"};
inline constexpr std::array<std::string_view, 2> kSegmentsSortKinds = {"boat", "duration"};
inline constexpr std::array<std::string_view, 2> kSegmentsSortDirections = {"asc", "desc"};

struct SegmentsWindowSort {
  std::string kind;
  std::optional<std::uint64_t> duration_ms;
  std::string direction;

  bool operator==(const SegmentsWindowSort&) const = default;
  static const json::RecordSpec& json_record();
};

// `TableWindowSelectionLog`: the selected rows of one log.
struct TableWindowSelectionLog {
  std::string log_id;
  std::vector<MetricRowSpan> spans;

  static const json::RecordSpec& json_record();
};

// `SegmentsWindowRequest` ("BrightwakeSegmentsWindowRequest" version 1).
struct SegmentsWindowRequest {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::string metric_key;
  std::string mode;  // "max" or "min"
  std::vector<double> duration_seconds;
  SegmentsWindowSort sort;
  FleetRoleScope fleet_role_scope = default_fleet_role_scope();
  std::vector<TableWindowSelectionLog> selection_logs;
  std::string speed_unit = "kn";
  std::string bearing_reference = "true";

  static const json::RecordSpec& json_record();
};

// `ManeuversWindowRequest` ("BrightwakeManeuversWindowRequest" version 1).
struct ManeuversWindowRequest {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::vector<std::string> allowed_type_ids;
  std::vector<std::string> allowed_type_prefixes;
  std::string active_type = default_tack();
  std::string view_mode = default_detail();
  std::string aggregate_mode = default_median();
  std::string sort_key = default_time();
  std::string sort_direction = default_asc();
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
  std::string display_mode = default_dots();
  double render_cadence_hz = 2.0;
  std::uint64_t max_points = 60000;
  FleetRoleScope fleet_role_scope = default_fleet_role_scope();
  std::string speed_unit = "kn";
  std::string bearing_reference = "true";

  static const json::RecordSpec& json_record();
};

}  // namespace bw::core
