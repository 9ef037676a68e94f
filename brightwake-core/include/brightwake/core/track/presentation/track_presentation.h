// The built-in track presentation document ("BrightwakeTrackPresentationContract" version 7): the
// track window's setting defaults, option values and bounds, rendering constants and value aliases.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/foundation/result.h"
#include "brightwake/json/record.h"

namespace bw::core {

// `TrackPresentationChoice`: one allowed value of a setting (its label is the page's).
struct TrackPresentationChoice {
  std::string value;

  static const json::RecordSpec& json_record();
  bool operator==(const TrackPresentationChoice&) const = default;
};

// `TrackPresentationNumericOption`: bounds of a numeric setting, minimum <= maximum.
struct TrackPresentationNumericOption {
  double minimum = 0;
  double maximum = 0;

  static const json::RecordSpec& json_record();
  bool operator==(const TrackPresentationNumericOption&) const = default;
};

// `TrackPresentationOptions`.
struct TrackPresentationOptions {
  TrackPresentationNumericOption values_along_track_density_percent;
  std::vector<TrackPresentationChoice> boat_rotation_modes;
  std::vector<TrackPresentationChoice> team_name_modes;
  std::vector<TrackPresentationChoice> boat_label_styles;
  std::vector<TrackPresentationChoice> distance_line_scopes;
  std::vector<TrackPresentationChoice> podium_halo_styles;
  std::vector<TrackPresentationChoice> gate_bias_modes;
  std::vector<TrackPresentationChoice> maneuver_number_metric_modes;
  std::vector<TrackPresentationChoice> percentile_palettes;
  std::vector<TrackPresentationChoice> percentile_scopes;
  std::vector<TrackPresentationChoice> percentile_rank_directions;
  std::vector<TrackPresentationChoice> percentile_identity_modes;
  TrackPresentationNumericOption line_thickness;
  TrackPresentationNumericOption zoom;
  TrackPresentationNumericOption overlay_text_scale;
  TrackPresentationNumericOption segment_winners_segment_count;
  TrackPresentationNumericOption percentile_shades;
  TrackPresentationNumericOption percentile_smoothing;
  TrackPresentationNumericOption team_name_abbreviation_min_chars;
  TrackPresentationNumericOption team_name_abbreviation_max_chars;
  TrackPresentationNumericOption team_name_full_max_chars;

  static const json::RecordSpec& json_record();
};

// `TrackPresentationDefaults`: the initial value of every display setting of the track window.
struct TrackPresentationDefaults {
  bool show_boat_shapes = false;
  std::string boat_rotation_mode;
  std::string team_name_mode;
  std::uint64_t team_name_abbreviation_min_chars = 0;
  std::uint64_t team_name_abbreviation_max_chars = 0;
  std::uint64_t team_name_full_max_chars = 0;
  bool show_values = false;
  double values_along_track_density_percent = 0;
  std::string boat_label_style;
  bool show_distance_lines = false;
  std::string distance_line_scope;
  bool show_map = false;
  bool show_maneuver_numbers = false;
  bool show_segment_winners = false;
  std::uint64_t segment_winners_segment_count = 0;
  bool show_leg_podium = false;
  bool show_podium_badges = false;
  std::string podium_halo_style;
  std::string gate_bias_mode;
  std::string maneuver_number_metric_mode;
  double line_thickness = 0;
  double overlay_text_scale = 0;
  bool percentile_coloring_enabled = false;
  std::string percentile_palette;
  std::string percentile_scope;
  std::string percentile_rank_direction;
  std::uint64_t percentile_shades = 0;
  std::uint64_t percentile_smoothing = 0;
  std::string percentile_identity_mode;
  std::string map_provider;
  std::string map_style;
  double zoom = 0;

  static const json::RecordSpec& json_record();
};

// `LandSeaMapStyle`: the land-and-sea map tiles.
struct LandSeaMapStyle {
  std::string land_color;
  std::string coast_color;
  float coast_width_px = 0;
  std::uint32_t tile_size_px = 0;
  std::uint32_t tile_gutter_px = 0;
  std::string style_revision;

  static const json::RecordSpec& json_record();
};

// `ValuesAlongTrackRendering`: label spacing at density 0 % and 100 %.
struct ValuesAlongTrackRendering {
  double sparse_spacing_px = 0;
  double crowded_spacing_px = 0;

  static const json::RecordSpec& json_record();
};

// `TrackPresentationRendering`.
struct TrackPresentationRendering {
  std::string sea_background;
  double fit_scale = 0;
  LandSeaMapStyle land_sea_map;
  ValuesAlongTrackRendering values_along_track;

  static const json::RecordSpec& json_record();
};

// `TrackPresentationMigration`: setting -> old value (lower case) -> current value.
struct TrackPresentationMigration {
  std::map<std::string, std::map<std::string, std::string>> value_aliases;

  static const json::RecordSpec& json_record();
};

// `TrackPresentationContract`: the fields of the document the core reads.
struct TrackPresentationContract {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  TrackPresentationDefaults defaults;
  TrackPresentationOptions options;
  TrackPresentationRendering rendering;
  TrackPresentationMigration migration;

  static const json::RecordSpec& json_record();
};

// One record read from its JSON text, object or array form.
Result<TrackPresentationDefaults> deserialize_track_presentation_defaults(std::string_view text);
Result<TrackPresentationNumericOption> deserialize_track_presentation_numeric_option(std::string_view text);

// Reads a document text as one object and checks its name and version.
Result<TrackPresentationContract> load_track_presentation_contract(std::string_view text);
// Reads and checks the built-in text, anew on every call: readers go through
// `ensure_track_presentation_contract`.
Result<TrackPresentationContract> track_presentation_contract();
// The once-only load step behind `ensure_track_presentation_contract`.
Result<TrackPresentationContract> track_presentation_contract_once_init();
// The built-in document, loaded once per process from any thread and shared read-only. A document
// that fails to load or to pass its checks is a broken build: the process stops with the load's message.
const TrackPresentationContract& ensure_track_presentation_contract();
std::string_view track_presentation_text();

// A requested value trimmed and ASCII lower-cased, replaced by its current value when the document
// lists it as an old value of `setting` (matched exactly).
std::string resolve_track_value_alias(std::string_view setting, std::string_view value);

}  // namespace bw::core
