// Records both maneuver window payloads share: the render state, the active type's presentation as
// the windows write it, and the preparation counters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/maneuver_presentation/maneuvers_presentation.h"
#include "brightwake/json/record_fwd.h"

namespace bw::core {

// `ManeuverWindowState`.
struct ManeuverWindowState {
  std::string kind;
  std::optional<std::string> code;
  std::optional<std::string> message;

  static const json::RecordSpec& json_record();
  bool operator==(const ManeuverWindowState&) const = default;
};

// The presentation without its window seconds, which the payloads carry as fields of their own.
struct ManeuverWindowTypePresentation {
  std::string type;
  std::string family;
  std::string label;
  std::string short_label;
  std::string cross_label;
  std::vector<std::string> default_graph_values;
  std::vector<std::string> list_column_order;
  bool supports_typical_track = false;
  bool supports_same_side_mirror = false;

  static const json::RecordSpec& json_record();
};

ManeuverWindowTypePresentation window_type_presentation(const ManeuverTypePresentation& p);

// `ManeuverVisualDiagnostics`.
struct ManeuverVisualDiagnostics {
  bool cache_hit = false;
  std::uint64_t source_event_count = 0;
  std::uint64_t prepared_event_count = 0;
  std::uint64_t complete_focus_event_count = 0;
  std::uint64_t rejected_no_samples = 0;
  std::uint64_t rejected_anchor = 0;
  std::uint64_t rejected_focus_coverage = 0;
  std::uint64_t source_sample_count = 0;
  std::uint64_t output_point_count = 0;
  std::optional<double> median_cadence_seconds;
  std::optional<double> median_maximum_gap_seconds;

  static const json::RecordSpec& json_record();
};

inline constexpr std::string_view kManeuverGraphWindowName = "Maneuver Graph";
inline constexpr std::string_view kManeuverTrackWindowName = "Maneuver Track";

// "ready" with maneuvers and points, "unavailable" with maneuvers and no point, else "empty".
ManeuverWindowState maneuver_window_render_state(std::uint64_t maneuver_count, std::uint64_t point_count,
                                                 std::string_view window_name);

}  // namespace bw::core
