// `SelectionRequest` ("BrightwakeSelectionRequest" version 1): which logs, time range, filters,
// wind direction and options the selection resolver is asked to resolve. The reader checks shape
// and types only; the resolver judges the values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/foundation/result.h"
#include "brightwake/json/record.h"
#include "brightwake/json/value.h"

namespace bw::core {

// An unset bound stays distinct from 0, which is itself a valid millisecond value, so test for
// presence rather than for zero.
struct SelectionTimeRange {
  std::optional<double> from_ts_ms;
  std::optional<double> to_ts_ms;
  std::string key;
  static const json::RecordSpec& json_record();
};

struct SelectionPolarFilter {
  std::string state_key;
  std::string angle_source;
  // Held as raw JSON, so its inner shape is not checked when the request is read; the polar speed
  // filter step has to interpret it.
  json::Value speed_filter;
  static const json::RecordSpec& json_record();
};

// Spans here are in seconds while the time range is in milliseconds: a pre_sec of 5 equals 5000 on
// that scale.
struct SelectionManeuverWindow {
  double pre_sec = 0;
  double post_sec = 0;
  double min_gap_sec = 0;
  static const json::RecordSpec& json_record();
};

struct SelectionManeuverFilter {
  std::string dataset_key;
  SelectionManeuverWindow tack;
  SelectionManeuverWindow gybe;
  static const json::RecordSpec& json_record();
};

struct SelectionFilters {
  std::string selected_race;
  std::string selected_leg;
  bool race_legs_only = false;
  std::string focus_log_id;
  // Stays untyped until parse_selection_filters turns it into SelectionFilterSettings, where a
  // missing or mistyped choice takes its default instead of refusing the request.
  json::Value advanced;
  SelectionPolarFilter polar;
  SelectionManeuverFilter maneuver;
  static const json::RecordSpec& json_record();
};

struct SelectionRevisions {
  std::uint64_t points_revision = 0;
  static const json::RecordSpec& json_record();
};

// Names its log by id, not by handle; resolve_selection_logs makes the join and leaves out ids
// that are not resident. A new field that can change rows must also enter
// selection_log_inputs_digest, or equal filter keys would stand for different rows.
struct SelectionRequestLog {
  std::string log_id;
  std::uint64_t length = 0;
  std::uint64_t derived_revision = 0;
  std::string active_leg_key;
  std::string active_leg_kind_key;
  std::string boat_key;
  std::vector<json::Value> maneuver_windows;
  static const json::RecordSpec& json_record();
};

struct SelectionLegTypeLabel {
  std::string value;
  std::string label;
  static const json::RecordSpec& json_record();
};

struct SelectionRoundingEventRef {
  std::string race_id;
  double from_leg = 0;
  double to_leg = 0;
  std::string kind;
  static const json::RecordSpec& json_record();
};

struct SelectionOptions {
  bool skip_filter_refresh = false;
  bool allow_filter_rebuild = false;
  bool intervals_only = false;
  std::optional<SelectionRoundingEventRef> exact_rounding_event;
  static const json::RecordSpec& json_record();
};

struct SelectionRequest {
  std::string contract_name;
  // The default 0 does not match version 1 of the contract, so code that builds a request itself
  // must set both name and version.
  std::uint32_t contract_version = 0;
  std::string reason;
  double wind_angle_deg = 0;
  SelectionTimeRange time_range;
  SelectionFilters filters;
  SelectionRevisions revisions;
  // Order matters: resolved logs and the inputs digest both follow it.
  std::vector<SelectionRequestLog> logs;
  std::vector<std::string> open_log_ids;
  std::vector<SelectionLegTypeLabel> leg_type_labels;
  SelectionOptions options;
  static const json::RecordSpec& json_record();
};

// One complete JSON text as a request; refusals end with the line and column of the fault.
Result<SelectionRequest> parse_selection_request_json(std::string_view text);

}  // namespace bw::core
