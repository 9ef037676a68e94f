// The graph window request as the page sends it, and its checks against the contract and the
// session, which hand the builder the normalised keys and the clamped budgets.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/maneuver/maneuver_detail_read_request.h"
#include "brightwake/core/session/metric_aggregate.h"
#include "brightwake/core/snapshot/revision_snapshot.h"
#include "brightwake/core/windows/fleet_role_scope.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"

namespace bw::core {

struct ResidentSession;

inline constexpr std::string_view kGraphWindowRequestContract = "BrightwakeGraphWindowRequest";
inline constexpr std::uint32_t kGraphWindowRequestVersion = 1;

// `GraphTimeDomain`: a time range in Unix ms.
struct GraphTimeDomain {
  double start_ms = 0;
  double end_ms = 0;

  bool operator==(const GraphTimeDomain&) const = default;
  static const json::RecordSpec& json_record();
};

// `GraphSmoothingConfiguration`: the centred smoothing window, 0 for none.
struct GraphSmoothingConfiguration {
  double window_seconds = 0;

  bool operator==(const GraphSmoothingConfiguration&) const = default;
  static const json::RecordSpec& json_record();
};

// `GraphAnalysisMarkerOptions`: the marker-only mode, pinned to the session state it was made for.
struct GraphAnalysisMarkerOptions {
  RevisionSnapshot revisions;
  std::vector<MetricAggregateSelectionLog> logs;
  double from_ts_ms = 0;
  double to_ts_ms = 0;
  std::string maneuver_type = "all_side_change";
  bool gybe_enabled = true;
  std::string label_metric_mode = "updist";
  ManeuverSailGpFilterConfig sail_gp_filter;
  bool include_maneuvers = true;
  bool include_leg_changes = true;
  std::map<std::string, std::vector<GraphTimeDomain>> selected_ts_ranges_by_log_id;

  static const json::RecordSpec& json_record();
};

// `GraphWindowRequest`.
struct GraphWindowRequest {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::vector<std::string> metric_keys;
  std::optional<GraphAnalysisMarkerOptions> analysis_marker_options;
  std::map<std::string, double> metric_display_scales;
  GraphSmoothingConfiguration smoothing;
  FleetRoleScope fleet_role_scope = default_fleet_role_scope();
  std::uint64_t max_points = 80000;
  std::uint64_t axis_tick_count = 6;
  std::optional<std::uint64_t> session_revision;
  std::optional<std::uint64_t> selection_revision;
  std::string bearing_reference = "true";
  std::string speed_unit = "kn";

  static const json::RecordSpec& json_record();
};

Result<GraphWindowRequest> deserialize_graph_window_request(std::string_view text);

// Bounds of the graph request; the checks refuse values outside them and the builder uses the clamps.
inline constexpr std::size_t kGraphMaxMetricPanes = 16;
inline constexpr double kGraphMaxSmoothingSeconds = 3600.0;
inline constexpr std::uint64_t kGraphMinPoints = 1000;
inline constexpr std::uint64_t kGraphMaxPoints = 500000;
inline constexpr std::uint64_t kGraphMinTickCount = 2;
inline constexpr std::uint64_t kGraphMaxTickCount = 12;

// The values the builder works with once the request passed.
struct GraphRequestCheck {
  std::vector<std::string> metric_keys;  // normalised, de-duplicated, in request order
  std::string bearing_reference;         // "true" or "magnetic"
  std::string_view speed_unit = "kn";    // canonical
  std::uint64_t max_points = kGraphMinPoints;
  std::uint64_t tick_count = kGraphMinTickCount;
  std::vector<SessionDiagnostic> diagnostics;  // every failed check, in check order
};

GraphRequestCheck validate_graph_window_request(const ResidentSession& session, const GraphWindowRequest& request);

}  // namespace bw::core
