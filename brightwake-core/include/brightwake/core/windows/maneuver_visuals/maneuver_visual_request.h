// The requests of the maneuver graph and maneuver track windows: the common part both carry at their
// own level, each window's own fields, and the common check that runs before either is built.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/maneuver/maneuver_detail_read_request.h"
#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/windows/fleet_role_scope.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::core {

struct ResidentSession;

inline constexpr std::string_view kManeuverGraphWindowRequestName = "BrightwakeManeuverGraphWindowRequest";
inline constexpr std::string_view kManeuverTrackWindowRequestName = "BrightwakeManeuverTrackWindowRequest";
// The boat filter that keeps every log.
inline constexpr std::string_view kAllBoatsFilter = "__all";

// `ManeuverVisualCommonRequest`: read flattened into both window requests.
struct ManeuverVisualCommonRequest {
  std::vector<std::string> allowed_type_ids;
  std::vector<std::string> allowed_type_prefixes;
  std::string active_type;
  FleetRoleScope fleet_role_scope = default_fleet_role_scope();
  std::string boat_filter_log_id = std::string(kAllBoatsFilter);
  std::vector<std::string> selected_event_ids;
  std::vector<std::string> alternate_color_event_ids;
  std::string selected_draw_mode = "emphasize";
  double wind_angle_deg = 0.0;
  bool use_sail_gp_twa_crossing = false;
  ManeuverSailGpFilterConfig sail_gp_filter;
  std::optional<std::uint64_t> model_revision;
  std::optional<std::uint64_t> selection_revision;
  std::optional<std::uint64_t> wind_revision;
  std::optional<std::uint64_t> maneuver_revision;
};

// `ManeuverGraphWindowRequest`.
struct ManeuverGraphWindowRequest : ManeuverVisualCommonRequest {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::vector<std::string> metric_entries;
  std::map<std::string, double> metric_display_scales;
  bool include_thin = true;
  bool include_typical = true;
  bool clip_travel_span = false;
  double thin_smoothing_seconds = 0.0;
  double typical_smoothing_seconds = 0.0;
  std::uint64_t axis_tick_count = 6;
  std::string bearing_reference = "true";
  std::string speed_unit = "kn";

  static const json::RecordSpec& json_record();
};

// `ManeuverTrackWindowRequest`.
struct ManeuverTrackWindowRequest : ManeuverVisualCommonRequest {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  bool include_thin = true;
  bool include_per_boat_typical = true;
  bool include_fleet_typical = true;
  bool include_checked_typical = true;
  bool same_side = false;
  double thin_smoothing_seconds = 0.0;
  double typical_smoothing_seconds = 0.0;

  static const json::RecordSpec& json_record();
};

// The common part from the members a window request's reader held back, in text order; members of
// other names are left alone. A failure ends the reading of the whole request.
Result<ManeuverVisualCommonRequest> deserialize_maneuver_visual_filter_config(std::vector<json::Member> held);

Result<ManeuverGraphWindowRequest> deserialize_maneuver_graph_window_request(std::string_view text);
Result<ManeuverTrackWindowRequest> deserialize_maneuver_track_window_request(std::string_view text);

// The active type as the windows compare it: trimmed of Unicode white space, A-Z lower-cased.
std::string maneuver_visual_active_type(std::string_view text);

// Every problem of the common part, in check order; empty when the request passes.
std::vector<SessionDiagnostic> validate_maneuver_visual_request(const ResidentSession& session,
                                                                const ManeuverVisualCommonRequest& request,
                                                                std::string_view contract_name,
                                                                std::uint32_t contract_version,
                                                                std::string_view expected_name);

// True for a smoothing span both windows accept: finite, 0 to 30 seconds.
bool maneuver_visual_smoothing_valid(double seconds);

}  // namespace bw::core
