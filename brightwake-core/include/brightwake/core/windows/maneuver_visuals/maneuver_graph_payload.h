// The maneuver graph window: one pane per metric, a thin trace per maneuver on the relative grid
// and a median typical curve per log, described by a record that points into packed 12-byte points.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/windows/fleet_role_scope.h"
#include "brightwake/core/windows/maneuver_visuals/maneuver_trace_kernels.h"
#include "brightwake/core/windows/maneuver_visuals/maneuver_visual_events.h"
#include "brightwake/core/windows/maneuver_visuals/maneuver_visual_request.h"
#include "brightwake/core/windows/maneuver_visuals/maneuver_window_records.h"
#include "brightwake/core/windows/window_answer.h"
#include "brightwake/foundation/bytes.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"

namespace bw::core {

// Describes a chart as two parts: a record of panes, sections and series, and one shared byte
// buffer holding the points. Each series names its pane by index and finds its points through
// ranges counted in points, so the record, the order of the panes and the buffer have to be built
// together. The checking function takes a mutable session and can return an error, while the
// building function reads a const session together with the events and metric entries its caller
// supplies.
struct ResidentSession;

// `MetricEntry`: a divider's title or a metric's normalised key.
struct MetricEntry {
  bool divider = false;
  std::string text;
  // The flag takes part in the comparison: a divider and a metric that both hold the text "speed"
  // are not equal.
  bool operator==(const MetricEntry&) const = default;
};

struct ManeuverGraphSection {
  std::uint64_t pane_index = 0;
  std::string metric_key;
  std::string title;
  static const json::RecordSpec& json_record();
};

struct ManeuverGraphPane : WindowMetricLabels {
  std::string metric_key;
  std::vector<std::string> resolved_metric_keys;
  std::string section_title;
  bool is_bearing = false;
  bool available = false;
  // The starting range 0 to 1 has a non-zero span, so a pane whose range is not set still has a
  // height to scale by.
  double minimum = 0;
  double maximum = 1;
  std::vector<double> ticks;
  double display_scale = 1.0;
  std::string scale_mode;
  std::uint64_t thin_fit_count = 0;
  std::uint64_t typical_fit_count = 0;
  std::optional<std::string> unavailable_reason;
  static const json::RecordSpec& json_record();
};

struct ManeuverGraphSeries {
  std::string series_kind;
  std::uint64_t pane_index = 0;
  std::string key;
  std::string event_id;
  std::string log_id;
  std::vector<std::string> log_ids;
  std::string boat_identity_key;
  std::string team_name;
  std::uint64_t color_slot = 0;
  FleetRole fleet_role = FleetRole::normal;
  std::uint64_t fleet_role_order = 0;
  bool is_selected = false;
  bool alternate_color = false;
  std::uint64_t maneuver_count = 0;
  // In a median curve, grid points with fewer contributing traces than this are NaN, which splits
  // the curve when it is packed.
  std::uint64_t minimum_support = 0;
  // Packing gives one range per unbroken run, so a gap in the data starts a new range and joining
  // ranges would draw a line across it. Offsets count points, not bytes: offset 100 with count 40
  // covers bytes 1200 up to 1680 at the 12-byte stride.
  std::vector<PackedPointRange> ranges;
  static const json::RecordSpec& json_record();
};

// `ManeuverGraphWindowPayload`: the record ("BrightwakeManeuverGraphWindowPayload") and its points.
struct ManeuverGraphWindowPayload {
  std::string contract_name = "BrightwakeManeuverGraphWindowPayload";
  std::uint32_t contract_version = 1;
  std::uint64_t model_revision = 0;
  std::uint64_t selection_revision = 0;
  std::uint64_t wind_revision = 0;
  std::uint64_t maneuver_revision = 0;
  std::uint64_t fleet_role_revision = 0;
  ManeuverWindowState state;
  std::string active_type;
  ManeuverWindowTypePresentation active_type_presentation;
  std::string sail_gp_filter_mode;
  std::string filter_label;
  double relative_start_seconds = 0;
  double relative_end_seconds = 0;
  double focus_start_seconds = 0;
  double focus_end_seconds = 0;
  double grid_step_seconds = 0.25;
  std::string speed_unit;
  std::uint64_t selected_count = 0;
  std::uint64_t maneuver_count = 0;
  std::uint64_t boat_count = 0;
  std::vector<ManeuverGraphSection> sections;
  std::vector<ManeuverGraphPane> panes;
  // Each point is three 32-bit floats: seconds, value and support. The plain graph window uses
  // 8-byte points without support, so a reader cannot share one stride between the two.
  std::uint64_t packed_point_stride_bytes = kGraphPointStride;
  std::uint64_t packed_byte_length = 0;
  std::vector<ManeuverGraphSeries> series;
  ManeuverVisualDiagnostics diagnostics;
  std::vector<SessionDiagnostic> messages;
  Bytes packed;  // not part of the record

  static const json::RecordSpec& json_record();
};

std::vector<MetricEntry> normalize_metric_entries(const std::vector<std::string>& texts);
std::map<std::string, std::string> section_titles_by_metric(const std::vector<MetricEntry>& entries,
                                                            const std::vector<std::string>& kept_keys);

Result<ManeuverGraphWindowPayload, CoreError> validate_maneuver_graph_request(ResidentSession& session,
                                                                             const ManeuverGraphWindowRequest& request);
// Returns a plain payload rather than a Result, so a caller gets no error from it and can learn of
// a problem only through the payload's own fields.
ManeuverGraphWindowPayload build_maneuver_graph_window_payload(const ResidentSession& session,
                                                               const ManeuverGraphWindowRequest& request,
                                                               const ManeuverVisualEventSet& events, bool cache_hit,
                                                               const std::vector<MetricEntry>& entries);

}  // namespace bw::core
