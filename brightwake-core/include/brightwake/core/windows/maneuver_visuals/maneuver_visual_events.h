// The maneuvers both maneuver windows draw: every stored event of the active type in the open logs
// (after the SailGP mode filter, the selection and the draw mode), with its id, boat, colour and
// fleet role, the type's presentation and the relative time grid. The last set is kept in the
// session's one cache slot, so the two windows in turn walk the logs once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brightwake/core/maneuver/maneuver_detail_read_request.h"
#include "brightwake/core/maneuver_presentation/maneuvers_presentation.h"
#include "brightwake/core/windows/fleet_role_scope.h"
#include "brightwake/core/windows/maneuver_visuals/maneuver_visual_request.h"
#include "brightwake/json/value.h"

namespace bw::core {

struct ResidentLog;
struct ResidentSession;

// `ManeuverVisualEvent`.
struct ManeuverVisualEvent {
  std::string event_id;  // "<log id>|<event time in whole ms>"
  std::string direction;
  std::string log_id;
  std::vector<std::string> log_ids;
  std::string boat_identity_key;
  std::string team_name;
  json::Value event;
  double event_ts = 0;
  std::uint64_t log_handle = 0;
  std::uint64_t color_slot = 0;
  bool is_selected = false;
  bool alternate_color = false;
  FleetRole fleet_role = FleetRole::normal;
};

// `ManeuverVisualEventSet`; whether it came from the cache travels beside it.
struct ManeuverVisualEventSet {
  std::string active_type;
  ManeuverTypePresentation presentation;
  std::vector<double> relative_grid_seconds;
  std::vector<ManeuverVisualEvent> events;
  std::string sail_gp_filter_mode;
  std::string filter_label;
  std::uint64_t source_event_count = 0;
};

// `ManeuverVisualEventKey`: what a cached set was computed from.
struct ManeuverVisualEventKey {
  std::string active_type;
  std::vector<std::string> allowed_type_ids;
  std::vector<std::string> allowed_type_prefixes;
  std::string boat_filter_log_id;
  std::vector<std::string> selected_event_ids;
  std::vector<std::string> alternate_color_event_ids;
  std::string selected_draw_mode;
  ManeuverSailGpFilterConfig sail_gp_filter;
  std::uint64_t model_revision = 0;
  std::uint64_t selection_revision = 0;
  std::uint64_t wind_revision = 0;
  std::uint64_t maneuver_revision = 0;
  std::uint64_t fleet_role_revision = 0;
  double wind_angle_deg = 0;  // NaN never equals, so such a key never hits
  bool use_sail_gp_twa_crossing = false;

  bool operator==(const ManeuverVisualEventKey&) const = default;
};

// The session's cache slot: one key and the set computed for it.
struct ManeuverVisualEventCache {
  ManeuverVisualEventKey key;
  std::shared_ptr<const ManeuverVisualEventSet> set;
};

struct CollectedManeuverVisualEvents {
  std::shared_ptr<const ManeuverVisualEventSet> set;
  bool cache_hit = false;
};

ManeuverVisualEventKey build_maneuver_visual_cache_key(const ResidentSession& session,
                                                       const ManeuverVisualCommonRequest& request);
// Never fails; replaces the session's cache slot when the key changed.
CollectedManeuverVisualEvents collect_maneuver_visual_events(ResidentSession& session,
                                                             const ManeuverVisualCommonRequest& request);

// Quarter seconds from the smaller to the larger bound, both bounds and 0 (when inside) included.
std::vector<double> maneuver_relative_time_grid(double a, double b);

// The log services the windows read events through.
// The events stored under the lower-cased type, in stored order; empty without maneuver data.
std::vector<const json::Value*> maneuver_events_of_type(const ResidentLog& log, std::string_view type_id);
// The presentation a log's maneuver data stores for the type in the first log that has a readable one.
std::optional<ManeuverTypePresentation> resolve_dataset_type_presentation(const ResidentSession& session,
                                                                         std::string_view type_id);
// "S->P" from the tack letters; else the text of `transitionLabel` when the key is there, else of
// `label`; else empty. The maneuvers table's direction cells and the maneuver visuals share it.
std::string maneuver_direction_text(const json::Value& event);
// "<class>|boat:<n>", "team:<name>" or "log:<id>"; the default boat number 1 of a log without a
// team name identifies no boat, so that log is "log:<id>".
std::string maneuver_boat_identity_key(const ResidentLog& log);
bool maneuver_event_in_ranges(const ResidentLog& log, const json::Value& event,
                              std::span<const std::pair<std::uint64_t, std::uint64_t>> ranges);

// Fleet role ranks where the highest role of a group wins: hidden, normal, watch, focus.
int fleet_role_rank(FleetRole role);

// A new "thin" series (one maneuver) of either window takes the event's boat and role.
template <class Series>
Series& add_thin_series(std::vector<Series>& series, const ManeuverVisualEvent& event, const FleetRoleScope& scope) {
  Series& s = series.emplace_back();
  s.series_kind = "thin";
  s.key = event.event_id;
  s.event_id = event.event_id;
  s.log_id = event.log_id;
  s.log_ids = event.log_ids;
  s.boat_identity_key = event.boat_identity_key;
  s.team_name = event.team_name;
  s.color_slot = event.color_slot;
  s.fleet_role = event.fleet_role;
  s.fleet_role_order = fleet_role_order_index(scope, event.log_id);
  s.is_selected = event.is_selected;
  s.alternate_color = event.alternate_color;
  s.maneuver_count = 1;
  s.minimum_support = 1;
  return s;
}

}  // namespace bw::core
