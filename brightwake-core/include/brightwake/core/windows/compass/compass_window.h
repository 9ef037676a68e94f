// The compass window: how one log's recorded heading differs from its course over ground, heading
// sector by heading sector, and whether that difference looks the same on both tacks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/windows/compass/compass_runs.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"

namespace bw::core {

inline constexpr std::string_view kCompassWindowRequestContract = "BrightwakeCompassWindowRequest";
inline constexpr std::uint32_t kCompassWindowRequestVersion = 1;
inline constexpr std::string_view kCompassWindowPayloadContract = "BrightwakeCompassWindowPayload";
inline constexpr std::uint32_t kCompassWindowPayloadVersion = 1;
// The code under which the session host reports a refused compass request.
inline constexpr std::string_view kCompassRequestRejectedCode = "compass_request_rejected";

// `CompassWindowRequest`.
struct CompassWindowRequest {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::string log_id;
  std::string range_scope = "whole-log";  // or "current-selection"
  std::string sailing_mode = "all";       // or "upwind", "downwind"
  double minimum_speed_kn = 4.0;
  std::optional<double> wind_angle_deg;
  std::optional<std::string> wind_source;
  std::optional<bool> wind_independent;
  std::optional<std::string> heading_key;
  std::uint64_t max_points = 12000;

  static const json::RecordSpec& json_record();
};

Result<CompassWindowRequest> deserialize_compass_window_request(std::string_view text);

// `CompassPoint`: one thinned run sample.
struct CompassPoint {
  double timestamp_ms = 0;
  double cog_deg = 0;
  double heading_deg = 0;
  double speed_kn = 0;
  std::optional<double> cog_wind_angle_deg;
  std::optional<double> heading_wind_angle_deg;
  std::uint64_t run_id = 0;
  std::uint64_t sector_index = 0;

  bool operator==(const CompassPoint&) const = default;
  static const json::RecordSpec& json_record();
};

// `CompassChartPreparation`: the speed rings of the polar chart.
struct CompassChartPreparation {
  double top_scale_kn = 0;
  double ring_step_kn = 0;
  std::vector<double> ring_values_kn;

  bool operator==(const CompassChartPreparation&) const = default;
  static const json::RecordSpec& json_record();
};

// `BrightwakeCompassWindowPayload`.
struct CompassWindowPayload {
  std::string contract_name{kCompassWindowPayloadContract};
  std::uint32_t contract_version = kCompassWindowPayloadVersion;
  RevisionSnapshot revisions;
  LeanLogRevisions log_revisions;
  std::string resident_identity;
  std::uint64_t model_revision = 0;
  std::uint64_t selection_revision = 0;
  std::string log_id;
  std::string title;
  std::string range_scope;
  std::string sailing_mode;
  double minimum_speed_kn = 0;
  std::optional<std::string> heading_key;
  std::optional<double> wind_angle_deg;
  std::string wind_source;
  bool wind_independent = false;
  std::string assessment;
  std::string assessment_text;
  std::vector<std::string> reasons;
  double accepted_minutes = 0;
  std::uint64_t run_count = 0;
  std::uint64_t matched_pair_count = 0;
  double directional_coverage_deg = 0;
  std::vector<CompassSector> sectors;
  std::vector<CompassRunSummary> runs;
  std::vector<CompassPoint> points;
  TackSymmetry symmetry;
  CompassChartPreparation chart_preparation;
  std::vector<SessionDiagnostic> diagnostics;

  bool operator==(const CompassWindowPayload&) const = default;
  static const json::RecordSpec& json_record();
};

// The first failed check's message, or none.
std::optional<std::string> check_compass_window_request(const CompassWindowRequest& request);

// The payload, or the one message that refuses the request.
Result<CompassWindowPayload, std::string> build_compass_window_payload(ResidentSession& session,
                                                                       const CompassWindowRequest& request);

// The sorted, distinct times of the log's recorded maneuvers.
std::vector<double> collect_maneuver_timestamps(const ResidentLog& log);

}  // namespace bw::core
