// The XY window payload as the page and the export document receive it; the numbers travel packed
// beside it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/windows/fleet_role_scope.h"
#include "brightwake/core/windows/window_answer.h"
#include "brightwake/foundation/bytes.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::core {

inline constexpr std::string_view kXyWindowPayloadContract = "BrightwakeXyWindowPayload";
inline constexpr std::uint32_t kXyWindowPayloadVersion = 2;

// `XyAxisDefinition`: one axis of the plot.
struct XyAxisDefinition : WindowMetricLabels {
  std::string key;
  double minimum = 0;
  double maximum = 0;
  std::vector<double> ticks;

  bool operator==(const XyAxisDefinition&) const = default;
  static const json::RecordSpec& json_record();
};

// `XyRegressionStats`: least-squares line of y on x.
struct XyRegressionStats {
  std::uint64_t sample_count = 0;
  double slope = 0;
  double intercept = 0;
  std::optional<double> correlation;
  double x_min = 0;
  double x_max = 0;

  bool operator==(const XyRegressionStats&) const = default;
  static const json::RecordSpec& json_record();
};

// `XyDensityGrid`: the heatmap grid.
struct XyDensityGrid {
  std::uint64_t grid_width = 0;
  std::uint64_t grid_height = 0;
  std::uint64_t radius_cells = 0;
  std::uint64_t sample_count = 0;
  double max_density = 0;

  bool operator==(const XyDensityGrid&) const = default;
  static const json::RecordSpec& json_record();
};

// `XyFleetLog`: one log's row; offsets are in the payload's packedOffsetUnit.
struct XyFleetLog {
  std::string log_id;
  std::uint64_t log_handle = 0;
  std::string title;
  std::string team_name;
  std::optional<std::int32_t> boat_number;
  FleetRole fleet_role = FleetRole::normal;
  std::uint64_t fleet_role_order = 0;
  std::uint64_t source_point_count = 0;
  std::uint64_t cadence_point_count = 0;
  std::uint64_t point_offset = 0;
  std::uint64_t point_count = 0;
  std::uint64_t density_offset = 0;
  std::uint64_t density_count = 0;
  std::optional<XyRegressionStats> stats;

  bool operator==(const XyFleetLog&) const = default;
  static const json::RecordSpec& json_record();
};

// `BrightwakeXyWindowPayload`.
struct XyWindowPayload : WindowAnswer {
  XyWindowPayload() : WindowAnswer(kXyWindowPayloadContract, kXyWindowPayloadVersion) {}
  std::vector<std::string> available_metric_keys;
  XyAxisDefinition x_axis;
  XyAxisDefinition y_axis;
  double render_cadence_hz = 0;
  std::uint64_t render_cadence_source_points = 0;
  std::uint64_t render_cadence_used_points = 0;
  std::uint64_t render_cadence_skipped_points = 0;
  std::uint64_t render_sample_step = 0;
  std::string display_mode;          // "dots", "heatmap" or "boat_heatmap"
  std::string packed_kind;           // "xy-f32", "fleet-density-f32" or "boat-density-f32"
  std::string packed_scalar_type;    // "float32-le"
  std::string packed_offset_unit;    // "points" or "float32-scalars"
  std::uint64_t packed_point_stride_bytes = 0;
  std::uint64_t packed_scalar_stride_bytes = 0;
  std::uint64_t packed_byte_length = 0;
  std::optional<XyDensityGrid> heatmap;
  std::vector<XyFleetLog> series;
  std::optional<XyRegressionStats> overall_stats;
  Bytes packed;  // not part of the record: travels after it in the packed envelope

  bool operator==(const XyWindowPayload&) const = default;
  static const json::RecordSpec& json_record();
};

json::Value xy_window_payload_to_value(const XyWindowPayload& payload);
json::Value metric_axis_definition_to_value(const XyAxisDefinition& axis);
json::Value xy_fleet_log_to_value(const XyFleetLog& log);
json::Value regression_stats_to_value(const XyRegressionStats& stats);
json::Value density_grid_to_value(const XyDensityGrid& grid);

}  // namespace bw::core
