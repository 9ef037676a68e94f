// The maneuver track window: thin wind-frame tracks, one per maneuver, then the typical tracks,
// described by a record that points into packed 16-byte points.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/windows/fleet_role_scope.h"
#include "brightwake/core/windows/maneuver_visuals/maneuver_trace_kernels.h"
#include "brightwake/core/windows/maneuver_visuals/maneuver_visual_events.h"
#include "brightwake/core/windows/maneuver_visuals/maneuver_visual_request.h"
#include "brightwake/core/windows/maneuver_visuals/maneuver_window_records.h"
#include "brightwake/foundation/bytes.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"

namespace bw::core {

struct ResidentSession;

// `TrackBounds`, metres in the wind frame.
struct TrackBounds {
  double minimum_x = 0;
  double maximum_x = 0;
  double minimum_y = 0;
  double maximum_y = 0;
  static const json::RecordSpec& json_record();
  bool operator==(const TrackBounds&) const = default;
};

// `MeterGridPolicy`: fixed values of the core.
struct MeterGridPolicy {
  std::string kind = "meters";
  std::vector<double> preferred_steps_meters = {1, 2, 5};
  double minimum_visual_spacing_px = 60;
  bool show_origin_axes = true;
  static const json::RecordSpec& json_record();
};

struct ManeuverTrackSeries {
  std::string series_kind;
  std::string key;
  std::string event_id;
  std::string direction;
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
  std::uint64_t boat_count = 0;
  std::uint64_t minimum_support = 0;
  std::vector<PackedPointRange> ranges;
  static const json::RecordSpec& json_record();
};

// `ManeuverTrackWindowPayload`: the record ("BrightwakeManeuverTrackWindowPayload") and its points.
struct ManeuverTrackWindowPayload {
  std::string contract_name = "BrightwakeManeuverTrackWindowPayload";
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
  bool same_side = false;
  double relative_start_seconds = 0;
  double relative_end_seconds = 0;
  double focus_start_seconds = 0;
  double focus_end_seconds = 0;
  double grid_step_seconds = 0.25;
  std::uint64_t selected_count = 0;
  std::uint64_t maneuver_count = 0;
  std::uint64_t boat_count = 0;
  std::optional<TrackBounds> content_bounds;
  std::optional<TrackBounds> fit_bounds;
  MeterGridPolicy meter_grid_policy;
  std::uint64_t packed_point_stride_bytes = kTrackPointStride;
  std::uint64_t packed_byte_length = 0;
  std::vector<ManeuverTrackSeries> series;
  ManeuverVisualDiagnostics diagnostics;
  std::vector<std::string> messages;
  Bytes packed;  // not part of the record

  static const json::RecordSpec& json_record();
};

Result<ManeuverTrackWindowPayload, CoreError> validate_maneuver_track_request(ResidentSession& session,
                                                                             const ManeuverTrackWindowRequest& request);
ManeuverTrackWindowPayload build_maneuver_track_window_payload(const ResidentSession& session,
                                                              const ManeuverTrackWindowRequest& request,
                                                              const ManeuverVisualEventSet& events, bool cache_hit);

// Appends the grid points where x and y are finite as (seconds, x, y, support) f32 quadruples and
// widens `bounds` (none until a first point) to their positions; one range per unbroken run.
std::vector<PackedPointRange> pack_track_points(Bytes& packed, std::span<const double> grid, std::span<const double> x,
                                                std::span<const double> y, std::span<const std::uint64_t> support,
                                                std::optional<TrackBounds>& bounds);

}  // namespace bw::core
