// The start window: the start line with its bias, every boat's distance to the line, speeds and
// path around the gun, ranked at the gun; paths and hull outlines travel as packed f32 points.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/lines/boat_scene_geometry.h"
#include "brightwake/core/windows/fleet_role_scope.h"
#include "brightwake/core/windows/start/start_geometry.h"
#include "brightwake/core/windows/window_answer.h"
#include "brightwake/core/windows/window_requests.h"
#include "brightwake/foundation/bytes.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::core {

struct ResidentSession;

inline constexpr std::string_view kStartWindowRequestContract = "BrightwakeStartWindowRequest";
inline constexpr std::string_view kStartWindowPayloadContract = "BrightwakeStartWindowPayload";
inline constexpr std::string_view kStartPackedKind = "start-local-xy-f32";
inline constexpr std::string_view kStartPackedOffsetUnit = "points";
// Bytes of one packed point: x then y as f32.
inline constexpr std::uint64_t kStartPackedPointStride = 8;

inline constexpr std::string_view kStartStatusReady = "ready";
inline constexpr std::string_view kStartStatusEmpty = "empty";
inline constexpr std::string_view kStartStatusMissingReference = "missing_start_reference";
inline constexpr std::string_view kStartStatusInvalidLine = "invalid_start_line";
inline constexpr std::string_view kStartEmptyMessage = "No selected boat has sufficient Start data.";
inline constexpr std::string_view kStartMissingReferenceMessage = "A complete Start line and gun time are required.";
inline constexpr std::string_view kStartInvalidLineMessage = "The selected Start line has no usable length.";

struct StartMetricFormatting {
  std::string key;
  std::string label;
  std::string abbreviation;
  std::string units;
  std::uint8_t digits = 0;

  static const json::RecordSpec& json_record();
  bool operator==(const StartMetricFormatting&) const = default;
};

struct StartReference {
  std::string source;
  double start_time_ms = 0;
  StartGeoPoint origin;
  StartGeoPoint port;
  StartGeoPoint starboard;
  BoatPoint port_local;
  BoatPoint starboard_local;
  std::vector<std::string> contributing_log_ids;
  std::vector<std::string> available_log_ids;

  static const json::RecordSpec& json_record();
  bool operator==(const StartReference&) const = default;
};

struct StartReachStart {
  bool enabled = true;
  BoatPoint m1_local;
  std::string source;
  bool manual = false;

  static const json::RecordSpec& json_record();
  bool operator==(const StartReachStart&) const = default;
};

// A run of points in the packed buffer, counted in points.
struct StartPackedRange {
  std::uint64_t point_offset = 0;
  std::uint64_t point_count = 0;

  static const json::RecordSpec& json_record();
  bool operator==(const StartPackedRange&) const = default;
};

struct StartSeries {
  std::string log_id;
  std::uint64_t log_handle = 0;
  std::string title;
  std::string team_name;
  std::optional<std::int32_t> boat_number;
  std::string sailing_class;
  std::string canonical_class_id;
  std::uint64_t color_slot = 0;
  FleetRole fleet_role = FleetRole::normal;
  std::uint64_t fleet_role_order = 0;
  StartPackedRange path;
  std::vector<StartPackedRange> hull_polygons;
  std::uint64_t source_path_point_count = 0;

  static const json::RecordSpec& json_record();
  bool operator==(const StartSeries&) const = default;
};

// One boat at the gun; distances in metres, times in seconds from the gun.
struct StartRankRow {
  std::uint64_t rank = 0;
  std::string log_id;
  std::string team_name;
  std::string short_label;
  std::optional<std::int32_t> boat_number;
  std::uint64_t color_slot = 0;
  FleetRole fleet_role = FleetRole::normal;
  std::string distance_basis;
  std::string distance_basis_label;
  std::optional<double> line_dist_at_gun;
  std::optional<double> line_dist_at_gun_cog;
  std::optional<double> line_dist_at_gun_hdg;
  std::optional<double> line_time_sec;
  std::optional<double> dtl_at0;
  std::optional<double> dtl_at0_time_sec;
  std::optional<double> dtl_at30s;
  std::optional<double> dtl_at30s_time_sec;
  std::optional<double> dtl_at60s;
  std::optional<double> dtl_at60s_time_sec;
  std::optional<double> bias_used_m;
  std::optional<double> sog_at_gun;
  std::optional<double> cog_at_gun;
  std::optional<double> heading_at_gun;
  std::optional<double> vmg_at_gun;
  std::optional<double> vmc_at_gun;
  std::optional<double> value_at_gun;
  BoatSceneGeometry boat_geometry;
  BoatPoint gun_point_local;
  bool reach_start = false;

  static const json::RecordSpec& json_record();
  bool operator==(const StartRankRow&) const = default;
};

// `BrightwakeStartWindowPayload`.
struct StartWindowPayload : WindowAnswer {
  StartWindowPayload() : WindowAnswer(kStartWindowPayloadContract, 1) {}
  std::string status;
  std::string empty_message;
  double wind_angle_deg = 0;
  std::string wind_label;
  StartMetricFormatting value_formatting;
  std::optional<StartReference> reference;
  std::optional<StartReachStart> reach_start;
  std::optional<StartLineGeometry> bias;
  std::vector<StartRankRow> rows;
  std::vector<StartSeries> series;
  std::string packed_kind{kStartPackedKind};
  std::string packed_offset_unit{kStartPackedOffsetUnit};
  std::uint64_t packed_point_stride_bytes = kStartPackedPointStride;
  std::uint64_t packed_byte_length = 0;
  double path_from_gun_seconds = 0;
  double path_to_gun_seconds = 0;
  std::uint64_t render_sample_step = 1;

  Bytes packed;  // not part of the record

  static const json::RecordSpec& json_record();
};

Result<StartWindowRequest> deserialize_start_window_request(std::string_view text);

// Every failed check of the request, in check order; empty when the request is acceptable.
CoreError validate_start_window_request(const StartWindowRequest& request);

// The bearing reference trimmed is exactly "true".
bool start_request_is_true_bearing(const StartWindowRequest& request);

// The payload of a start that cannot be shown: no reference, reach start or bias, no rows or series,
// no packed points, step 1.
StartWindowPayload build_empty_start_window_payload(const StartWindowRequest& request, std::uint64_t model_revision,
                                                    std::uint64_t selection_revision,
                                                    StartMetricFormatting value_formatting, std::string_view status,
                                                    std::string_view empty_message,
                                                    std::vector<SessionDiagnostic> diagnostics);

Result<StartWindowPayload, CoreError> build_start_window_payload(ResidentSession& session,
                                                                 const StartWindowRequest& request);

// The payload as a parsed JSON value, keys as in its text.
json::Value start_window_payload_to_value(const StartWindowPayload& payload);

}  // namespace bw::core
