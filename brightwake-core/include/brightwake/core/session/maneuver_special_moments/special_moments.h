// Special moments: user definitions of a threshold crossing or a full travel between two levels,
// resolved into maneuver types of their own and detected over a log's columns.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/session/maneuver_detection/detection_config.h"
#include "brightwake/core/session/maneuver_detection/maneuver_dataset.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/json/value.h"

namespace bw::core {

struct SpecialMomentDefinition {
  std::string id;
  std::string type;
  std::string kind;
  bool enabled = true;
  std::string metric_key;
  std::string metric_label;
  std::string unit_label;
  std::string compare_mode;
  std::string compare_key;
  std::string direction;
  std::string travel_direction;
  double threshold = 0;
  std::optional<double> start_value;
  std::optional<double> end_value;
  std::optional<double> timeout_sec;
  std::string threshold_display;
  std::string start_value_display;
  std::string end_value_display;
  std::string wind_dependency;
  std::string label;
  std::string short_label;
  double pre_sec = 10;
  double post_sec = 10;
  bool guard_enabled = false;
  double guard_before_sec = 10;
  double guard_after_sec = 10;
  json::Value type_spec;
};

// `position` counts from 0 in the settings list; nothing for an unusable setting.
std::optional<SpecialMomentDefinition> resolve_special_moment_definition(const SpecialMomentDefinitionConfig& config,
                                                                         std::size_t position);
// In list order; a repeated id keeps the first definition.
std::vector<SpecialMomentDefinition> resolve_special_moment_definitions(
    std::span<const SpecialMomentDefinitionConfig> configs);
std::string format_definition_value(std::string_view display, double value);
// Sorted lines of the definitions of one wind dependency, joined with "|".
std::string special_moment_signature(std::span<const SpecialMomentDefinition> definitions,
                                     std::string_view wind_dependency);

// Strictly below ("below") or above ("above"); a non-finite value or threshold is on neither side.
bool value_on_side(double value, double threshold, std::string_view side);
double crossing_time(double ta, double va, double tb, double vb, double level);
// Leading sample times below `time`; a non-finite sample time counts as not below.
std::size_t lower_bound_time(std::span<const double> times, double time);
std::optional<double> value_at_time(const ResidentLog& log, std::span<const double> times, std::string_view key,
                                    double time);
bool guard_interval_holds(const ResidentLog& log, std::span<const double> times,
                          const SpecialMomentDefinition& definition, double from, double to, double threshold,
                          std::string_view side);
json::Value build_special_moment_event(const SpecialMomentDefinition& definition, double event_ts,
                                       std::uint64_t source_index, std::string_view transition_label);

std::vector<json::Value> detect_threshold_moments(const ResidentLog& log, std::span<const double> times,
                                                  const SpecialMomentDefinition& definition);
std::vector<json::Value> detect_travel_moments(const ResidentLog& log, std::span<const double> times,
                                               const SpecialMomentDefinition& definition);
// `wind_deg` is already in [0, 360).
SpecialMomentDetectionResult detect_special_moments(const ResidentLog& log, std::span<const double> times,
                                           std::span<const SpecialMomentDefinitionConfig> configs, double wind_deg);

}  // namespace bw::core
