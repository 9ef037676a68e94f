// The maneuver detail read request and the SailGP race-mode filter of the maneuver requests.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>
#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::core {

// `ManeuverSailGpFilterConfig`: every field defaulted; durations in seconds.
struct ManeuverSailGpFilterConfig {
  std::string mode = "off";
  // Maneuver type name in lower case to race mode, ordered by key bytes.
  std::map<std::string, std::string> mode_by_type;
  bool mode2_after_htw_only = true;
  double mode2_min_seconds = 1.0;
  double mode2_max_seconds = 3.0;
  double mode3_exit_seconds = 5.0;
  double quick_change_forgiveness_seconds = 1.0;

  static const json::RecordSpec& json_record();
  bool operator==(const ManeuverSailGpFilterConfig& other) const = default;
};

std::string default_race_mode_off();
ManeuverSailGpFilterConfig default_maneuver_sail_gp_filter_config();

// `ManeuverDetailReadRequest`; the time window is in Unix milliseconds, open where none.
struct ManeuverDetailReadRequest {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::uint64_t log_handle = 0;
  std::string resident_identity;
  std::uint64_t maneuver_revision = 0;
  std::string kind;
  std::vector<std::string> types;
  std::optional<double> from_ts_ms;
  std::optional<double> to_ts_ms;
  std::uint64_t offset = 0;
  std::uint64_t limit = 0;
  ManeuverSailGpFilterConfig sail_gp_filter;

  static const json::RecordSpec& json_record();
  bool operator==(const ManeuverDetailReadRequest& other) const = default;
};

Result<ManeuverDetailReadRequest> maneuver_detail_read_request_from_value(json::Value value);

}  // namespace bw::core
