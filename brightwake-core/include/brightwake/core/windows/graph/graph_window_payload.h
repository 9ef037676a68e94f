// The graph window payload: one pane per metric with every visible boat's lines over time, packed
// as 8-byte points (seconds after the epoch, value) that the record's segment directory points into.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/windows/fleet_role_scope.h"
#include "brightwake/core/windows/graph/graph_markers.h"
#include "brightwake/core/windows/graph/graph_window_request.h"
#include "brightwake/core/windows/window_answer.h"
#include "brightwake/foundation/bytes.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"

namespace bw::core {

struct ResidentSession;

inline constexpr std::string_view kGraphWindowPayloadContract = "BrightwakeGraphWindowPayload";
inline constexpr std::uint32_t kGraphWindowPayloadVersion = 1;
// Bytes of one packed graph point: two little-endian 32-bit floats.
inline constexpr std::uint64_t kGraphPackedPointStride = 8;

// `GraphWindowState`.
struct GraphWindowState {
  std::string kind;
  std::optional<std::string> code;
  std::optional<std::string> message;

  bool operator==(const GraphWindowState&) const = default;
  static const json::RecordSpec& json_record();
};

// `GraphPane`.
struct GraphPane : WindowMetricLabels {
  std::string metric_key;
  std::vector<std::string> resolved_metric_keys;
  bool is_bearing = false;
  bool available = false;
  double minimum = 0;
  double maximum = 1;
  std::vector<double> ticks;
  std::optional<std::string> unavailable_reason;

  bool operator==(const GraphPane&) const = default;
  static const json::RecordSpec& json_record();
};

// `GraphLogEntry`.
struct GraphLogEntry {
  std::string log_id;
  std::uint64_t log_handle = 0;
  std::string title;
  std::string team_name;
  std::optional<std::int32_t> boat_number;
  std::uint64_t color_slot = 0;
  FleetRole fleet_role = FleetRole::normal;
  std::uint64_t fleet_role_order = 0;

  bool operator==(const GraphLogEntry&) const = default;
  static const json::RecordSpec& json_record();
};

// `GraphSegment`: where one run's points lie in the packed bytes, counted in points.
struct GraphSegment {
  std::uint64_t pane_index = 0;
  std::uint64_t log_index = 0;
  std::uint64_t point_offset = 0;
  std::uint64_t point_count = 0;
  std::uint64_t source_point_count = 0;

  bool operator==(const GraphSegment&) const = default;
  static const json::RecordSpec& json_record();
};

// `GraphAnalysisMarker`: a rounding or a maneuver of the marker-only mode.
struct GraphAnalysisMarker {
  std::string id;
  std::string log_id;
  double timestamp_ms = 0;
  std::string kind;  // "rounding" or "maneuver"
  std::optional<std::int64_t> label;
  std::optional<std::string> maneuver_type;
  std::optional<std::int64_t> updist_label;
  std::optional<std::int64_t> loss_label;

  bool operator==(const GraphAnalysisMarker&) const = default;
  static const json::RecordSpec& json_record();
};

// `BrightwakeGraphWindowPayload`.
struct GraphWindowPayload : WindowAnswer {
  GraphWindowPayload() : WindowAnswer(kGraphWindowPayloadContract, kGraphWindowPayloadVersion) {}
  GraphWindowState state;
  std::optional<double> epoch_origin_ms;
  std::optional<GraphTimeDomain> selected_time_domain;
  GraphSmoothingConfiguration smoothing;
  std::string speed_unit = "kn";
  std::uint64_t max_points = 0;
  std::uint64_t source_point_count = 0;
  std::uint64_t output_point_count = 0;
  std::uint64_t packed_point_stride_bytes = kGraphPackedPointStride;
  std::uint64_t packed_byte_length = 0;
  std::vector<GraphPane> panes;
  std::vector<GraphLogEntry> logs;
  std::vector<GraphSegment> segments;
  std::vector<GraphLegChangeMarker> leg_change_markers;
  std::vector<GraphManeuverMarker> maneuver_markers;
  std::vector<GraphStartEventMarker> start_event_markers;
  std::optional<std::vector<GraphAnalysisMarker>> analysis_markers;  // only in the marker mode

  Bytes packed;  // not part of the record

  static const json::RecordSpec& json_record();
};

// A visible log as the payload lists it; `position` is its place in the payload's logs.
GraphLogEntry build_graph_log_entry(const ResidentLog& log, std::uint64_t handle, std::uint64_t position,
                                    const FleetRoleScope& scope);

// Checks the request, loads the columns and builds the panes, lines and markers of every visible
// log, or the marker-only payload when the request carries analysis marker options.
Result<GraphWindowPayload, CoreError> build_graph_window_payload(ResidentSession& session,
                                                                 const GraphWindowRequest& request);

}  // namespace bw::core
