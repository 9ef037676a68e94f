// The track window request (`TrackWindowRequest`, "BrightwakeTrackWindowRequest" version 4) with its
// nested view, overlay and display-setting records. The readers put the defaults in place (most of
// the display settings from the built-in track presentation document) and judge no value.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/track/presentation/track_presentation.h"
#include "brightwake/core/windows/fleet_role_scope.h"
#include "brightwake/core/windows/request_defaults.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"

namespace bw::core {

inline constexpr std::string_view kTrackWindowRequestContract = "BrightwakeTrackWindowRequest";
inline constexpr std::uint32_t kTrackWindowRequestVersion = 4;

// The display-setting defaults of the built-in presentation document (plain values should it ever
// fail to load, which the build's own document test rules out).
const TrackPresentationDefaults& track_presentation_defaults();

// Fixed defaults of the request family.
inline constexpr std::string_view kTrackDefaultViewMode = "auto";
inline constexpr std::string_view kTrackDefaultSegmentWinnerMode = "auto";
inline constexpr std::uint64_t kTrackDefaultPointBudget = 80000;

// `TrackWindowFeatureSettings`: the 36 display settings, every one defaulted.
struct TrackWindowFeatureSettings {
  bool show_boat_shapes = track_presentation_defaults().show_boat_shapes;
  std::string boat_rotation_mode = track_presentation_defaults().boat_rotation_mode;
  std::string team_name_mode = track_presentation_defaults().team_name_mode;
  std::uint64_t team_name_abbreviation_min_chars = track_presentation_defaults().team_name_abbreviation_min_chars;
  std::uint64_t team_name_abbreviation_max_chars = track_presentation_defaults().team_name_abbreviation_max_chars;
  std::uint64_t team_name_full_max_chars = track_presentation_defaults().team_name_full_max_chars;
  bool show_values = track_presentation_defaults().show_values;
  bool show_values_along_track = false;
  std::string values_along_track_metric_key;
  std::string values_along_track_density = default_balanced();
  double values_along_track_density_percent = track_presentation_defaults().values_along_track_density_percent;
  std::string boat_label_style = track_presentation_defaults().boat_label_style;
  bool show_distance_lines = track_presentation_defaults().show_distance_lines;
  bool show_start_line_distance = false;
  bool show_offset_marks = false;
  std::string distance_line_scope = track_presentation_defaults().distance_line_scope;
  bool show_map = track_presentation_defaults().show_map;
  bool show_maneuver_numbers = track_presentation_defaults().show_maneuver_numbers;
  bool show_segment_winners = track_presentation_defaults().show_segment_winners;
  std::uint64_t segment_winners_segment_count = track_presentation_defaults().segment_winners_segment_count;
  bool show_leg_podium = track_presentation_defaults().show_leg_podium;
  bool show_podium_badges = track_presentation_defaults().show_podium_badges;
  std::string podium_halo_style = track_presentation_defaults().podium_halo_style;
  std::string gate_bias_mode = track_presentation_defaults().gate_bias_mode;
  std::string maneuver_number_metric_mode = track_presentation_defaults().maneuver_number_metric_mode;
  double line_thickness = track_presentation_defaults().line_thickness;
  double overlay_text_scale = track_presentation_defaults().overlay_text_scale;
  bool percentile_coloring_enabled = track_presentation_defaults().percentile_coloring_enabled;
  std::string percentile_palette = track_presentation_defaults().percentile_palette;
  std::string percentile_scope = track_presentation_defaults().percentile_scope;
  std::string percentile_rank_direction = track_presentation_defaults().percentile_rank_direction;
  std::uint64_t percentile_shades = track_presentation_defaults().percentile_shades;
  std::uint64_t percentile_smoothing = track_presentation_defaults().percentile_smoothing;
  std::string percentile_identity_mode = track_presentation_defaults().percentile_identity_mode;
  std::string map_provider = track_presentation_defaults().map_provider;
  std::string map_style = track_presentation_defaults().map_style;

  static const json::RecordSpec& json_record();
  bool operator==(const TrackWindowFeatureSettings&) const = default;
};

struct TrackWindowViewport {
  double width_px = 0;
  double height_px = 0;
  double scale_factor = 1.0;

  static const json::RecordSpec& json_record();
};

struct TrackWindowTimeWindow {
  std::optional<double> from_ts_ms;
  std::optional<double> to_ts_ms;

  static const json::RecordSpec& json_record();
};

struct TrackWindowViewState {
  std::string mode = std::string(kTrackDefaultViewMode);
  double zoom = track_presentation_defaults().zoom;
  std::optional<double> center_x_m;
  std::optional<double> center_y_m;
  std::optional<double> pixels_per_meter;

  static const json::RecordSpec& json_record();
};

struct TrackWindowAutoFramePolicy {
  bool include_start_line = false;
  double padding_meters = 0.0;

  static const json::RecordSpec& json_record();
};

struct TrackWindowRevisionGuards {
  std::optional<std::uint64_t> session_revision;
  std::optional<std::uint64_t> selection_revision;
  std::optional<std::int64_t> wind_revision;
  std::optional<std::uint64_t> settings_revision;

  static const json::RecordSpec& json_record();
};

struct TrackWindowGeoPointSource {
  double lat = 0;
  double lon = 0;

  static const json::RecordSpec& json_record();
};

struct TrackWindowGeoBoundarySource {
  std::string name;
  std::string color;
  std::vector<TrackWindowGeoPointSource> points;

  static const json::RecordSpec& json_record();
};

struct TrackWindowGeoMarkSource {
  std::string name;
  std::string label;
  std::string color;
  double lat = 0;
  double lon = 0;

  static const json::RecordSpec& json_record();
};

struct TrackWindowWorkspaceOverlays {
  std::vector<TrackWindowGeoBoundarySource> xml_boundaries;
  std::vector<TrackWindowGeoMarkSource> xml_marks;

  static const json::RecordSpec& json_record();
};

struct TrackWindowDeveloperOverlayRequest {
  bool enabled = false;
  bool board_movements_enabled = false;

  static const json::RecordSpec& json_record();
};

// Whether the tracks keep to the selection's filtered source ranges or use every sample.
enum class SourceRangeScope : std::uint8_t { filtered = 0, full_log = 1 };
constexpr auto json_names(SourceRangeScope) { return std::to_array<std::string_view>({"filtered", "full-log"}); }

// `TrackWindowRequest`: 26 fields; contractName, contractVersion, generation, sourceRangeScope and
// viewport are required.
struct TrackWindowRequest {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::string purpose = default_settled();
  std::uint64_t generation = 0;
  std::vector<std::string> visible_log_ids;
  FleetRoleScope fleet_role_scope = default_fleet_role_scope();
  SourceRangeScope source_range_scope = SourceRangeScope::filtered;
  std::optional<std::string> leg_preview_value;
  std::optional<std::string> leg_preview_selection_json;
  std::optional<std::string> leg_preview_kind;
  // Per log, [start, end) source row pairs.
  std::map<std::string, std::vector<std::int32_t>> selection_source_ranges_by_log;
  TrackWindowViewport viewport;
  std::optional<TrackWindowTimeWindow> time_window;
  TrackWindowViewState view_state;
  TrackWindowAutoFramePolicy auto_frame;
  std::uint64_t point_budget = kTrackDefaultPointBudget;
  TrackWindowFeatureSettings settings;
  std::string segment_winner_mode = std::string(kTrackDefaultSegmentWinnerMode);
  std::string value_metric_key = default_sog();
  std::string color_metric_key = default_vmg();
  double wind_angle_deg = 0;
  std::string speed_unit = "kn";
  std::string bearing_reference = "true";
  TrackWindowRevisionGuards revisions;
  TrackWindowWorkspaceOverlays workspace_overlays;
  TrackWindowDeveloperOverlayRequest developer_overlay;
  // Set by a leg preview, never read from JSON: the preview's own row ranges stand for the whole
  // log, so coverage counts every row they hold.
  bool whole_log_preview = false;

  static const json::RecordSpec& json_record();
};

// The request read from its JSON text; the failure carries the reader's message and position.
Result<TrackWindowRequest> deserialize_track_window_request(std::string_view text);

// The settings as the track window uses them: choices folded and checked against the document's
// options (retired spellings mapped first), numbers clamped to its bounds, unknowns defaulted.
TrackWindowFeatureSettings resolve_track_presentation_options(const TrackWindowFeatureSettings& settings);

}  // namespace bw::core
