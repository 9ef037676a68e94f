// The settings of one maneuver recompute: the record with its defaults, its 20 numeric entries,
// their validation and the normalisation into the settings every detection step uses.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/json/record.h"

namespace bw::core {

// One special moment definition, passed through to special moment detection.
struct SpecialMomentDefinitionConfig {
  std::string id;
  std::string kind = "threshold";
  bool enabled = true;
  std::string metric_key;
  std::string metric_label;
  std::string unit_label;
  std::string compare_mode = "original";
  std::string direction = "either";
  std::string travel_direction = "either";
  std::optional<double> threshold;
  std::string threshold_display;
  std::optional<double> start_value;
  std::string start_value_display;
  std::optional<double> end_value;
  std::string end_value_display;
  std::optional<double> timeout_sec;
  double pre_sec = 10;
  double post_sec = 10;
  bool guard_enabled = false;
  double guard_before_sec = 10;
  double guard_after_sec = 10;
  std::string compare_key;
  std::string wind_dependency;
  std::string label;
  std::string short_label;

  static const json::RecordSpec& json_record();
  bool operator==(const SpecialMomentDefinitionConfig&) const = default;
};

// When the object is present all six are required.
struct ManeuverDetectionTypeConfig {
  double min_angle_deg = 0;
  double min_lateral_dist_bl = 0;
  double pre_sec = 0;
  double post_sec = 0;
  double sail_before_sec = 0;
  double sail_after_sec = 0;

  static const json::RecordSpec& json_record();
  bool operator==(const ManeuverDetectionTypeConfig&) const = default;
};

inline constexpr ManeuverDetectionTypeConfig kDefaultTackConfig{45, 1, 5, 15, 20, 20};
inline constexpr ManeuverDetectionTypeConfig kDefaultGybeConfig{20, 1, 5, 15, 20, 20};

struct ManeuverDetectionConfig {
  bool enabled = true;
  double min_time_between_tacks_sec = 5;
  double min_time_between_gybes_sec = 5;
  ManeuverDetectionTypeConfig tack = kDefaultTackConfig;
  ManeuverDetectionTypeConfig gybe = kDefaultGybeConfig;
  bool gybe_enabled = true;
  double rounding_pre_sec = 10;
  double rounding_post_sec = 10;
  bool sail_gp_transitions_enabled = true;
  double sail_gp_transition_pre_sec = 5;
  double sail_gp_transition_post_sec = 5;
  double sail_gp_transition_pre_stable_sec = 5;
  double sail_gp_transition_pre_hiccup_max_sec = 3;
  std::string sail_gp_port_starboard_source = "twa_sgp_deg";
  std::vector<SpecialMomentDefinitionConfig> special_moments;

  static const json::RecordSpec& json_record();
  bool operator==(const ManeuverDetectionConfig&) const = default;
};

ManeuverDetectionConfig default_maneuver_detection_config();

struct ManeuverSettingsEntry {
  std::string_view key;
  double value = 0;
};

// The 20 numeric settings in their fixed order ("minTimeBetweenTacksSec", "tack.minAngleDeg", ...).
std::vector<ManeuverSettingsEntry> maneuver_settings_entries(const ManeuverDetectionConfig& config);

// One "maneuver_detection_config" diagnostic per setting that is NaN, infinite or below zero.
void validate_maneuver_settings(const ManeuverDetectionConfig& config, std::vector<SessionDiagnostic>& into);

// The effective settings of a validated record: every number clamped to its range.
ManeuverDetectionConfig normalize_maneuver_config(const ManeuverDetectionConfig& config);

}  // namespace bw::core
