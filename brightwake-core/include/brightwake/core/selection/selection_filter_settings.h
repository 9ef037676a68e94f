// The page's advanced filter choices (filters.advanced) as typed settings. Read leniently: anything
// missing, of another type or not a known spelling takes its default, so reading never fails.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "brightwake/json/value.h"

namespace bw::core {

struct SelectionValueFilter {
  std::string key;   // normalised value key
  std::string mode;  // "above", "below" or "between"
  std::optional<double> lower;
  std::optional<double> upper;
  bool operator==(const SelectionValueFilter&) const = default;
};

struct SelectionFilterSettings {
  std::string legs = "both";
  std::string tacks = "both";
  std::string maneuvers = "nofilter";
  std::string roundings = "nofilter";
  std::string rounding_mode = "individual";
  std::string rounding_side = "both";
  std::string sail_gp_mode = "none";
  std::vector<std::string> log_moments;
  std::vector<std::string> sail_gp_transitions;
  std::vector<SelectionValueFilter> value_filters;
  std::string common_polar_mode = "cluster_radius";
  std::string common_polar_grouping = "global";
  double common_polar_slider_pct = 25;
  bool common_polar_enabled = false;
  double round_before_m = 100;
  double round_after_m = 100;
  double round_time_sec = 20;
  bool sail_gp_in_race_only = false;
  bool operator==(const SelectionFilterSettings&) const = default;
};

SelectionFilterSettings parse_selection_filters(const json::Value& advanced);
std::optional<SelectionValueFilter> parse_value_filter(const json::Value& element);

}  // namespace bw::core
