// Reading the advanced filter object.
#include "brightwake/core/selection/selection_filter_settings.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <string_view>

#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/selection/selection_rows.h"
#include "brightwake/core/columns/value_key.h"

namespace bw::core {

namespace {

// Turns the untyped advanced filter object into settings that hold accepted values. Each field
// starts at its default and is overwritten only by input of the right type, so a malformed field
// is ignored instead of failing the request. Small readers handle choices, flags and numbers, and
// list elements are checked one by one so that a bad one does not discard its neighbours.
constexpr std::string_view kMomentPrefix = "moment:";
constexpr std::array<std::string_view, 3> kSailGpTransitionTypes = {"h1f", "h2f", "h2h1"};
constexpr double kSliderMaxPct = 100;

// The match is exact, including letter case. On a missing, non-string or unknown value out is left
// untouched, so the caller's default survives.
void read_choice(const json::Value& object, std::string_view key, std::initializer_list<std::string_view> accepted,
                 std::string& out) {
  const json::Value* v = object.find(key);
  if (v == nullptr || !v->is_string()) return;
  if (std::find(accepted.begin(), accepted.end(), v->as_string()) != accepted.end()) out = v->as_string();
}

// Only a JSON true counts; the number 1 or the string "true" reads as false.
bool read_flag(const json::Value& object, std::string_view key) {
  const json::Value* v = object.find(key);
  return v != nullptr && v->is_bool() && v->as_bool();
}

// The one gate for numbers here: infinities and NaN are turned away, so later clamping and
// comparison work on ordinary values.
std::optional<double> finite_number(const json::Value* v) {
  double d = 0;
  if (v == nullptr || !v->is_number() || !v->to_double(d) || !std::isfinite(d)) return std::nullopt;
  return d;
}

// Not negative, then rounded to a whole number.
double read_whole_distance(const json::Value& object, std::string_view key, double fallback) {
  const std::optional<double> v = finite_number(object.find(key));
  // -5 becomes 0 and 12.6 becomes 13. An unreadable value gives the fallback, not 0.
  return v ? round_half_away(std::max(*v, 0.0)) : fallback;
}

}  // namespace

// Returns nothing when the element cannot form a usable filter: no key, or no bound that its mode
// can use.
std::optional<SelectionValueFilter> parse_value_filter(const json::Value& element) {
  if (!element.is_object()) return std::nullopt;
  const json::Value* key = element.find("key");
  if (key == nullptr || !key->is_string()) return std::nullopt;
  SelectionValueFilter out;
  out.key = normalize_value_key(key->as_string());
  // Checked after normalizing, since a key that was not empty as written may be empty afterwards.
  if (out.key.empty()) return std::nullopt;
  const json::Value* mode = element.find("mode");
  out.mode = mode != nullptr && mode->is_string() ? mode->as_string() : std::string("above");
  const std::optional<double> min = finite_number(element.find("min"));
  const std::optional<double> max = finite_number(element.find("max"));
  if (out.mode == "between") {
    if (!min || !max) return std::nullopt;
    // The two ends may come in either order: min 8 and max 3 give 3..8.
    out.lower = std::min(*min, *max);
    out.upper = std::max(*min, *max);
  } else if (out.mode == "below") {
    if (!min && !max) return std::nullopt;
    // "below" prefers max but accepts a lone min as its upper bound, so {min: 12} means at most
    // 12.
    out.upper = max ? max : min;
  } else {
    if (!min) return std::nullopt;
    // An unknown mode ends up here and is rewritten, so the stored mode is one of "between",
    // "below" or "above". A max given with it is ignored.
    out.mode = "above";
    out.lower = min;
  }
  return out;
}

// Input that is not an object yields the plain defaults, which is also what an empty object gives.
SelectionFilterSettings parse_selection_filters(const json::Value& advanced) {
  SelectionFilterSettings s;
  if (!advanced.is_object()) return s;
  read_choice(advanced, "legs", {"both", "upwind", "downwind", "offset"}, s.legs);
  read_choice(advanced, "tacks", {"both", "starboard", "port"}, s.tacks);
  read_choice(advanced, "maneuvers", {"only", "remove", "nofilter"}, s.maneuvers);
  read_choice(advanced, "roundings", {"only", "remove", "nofilter"}, s.roundings);
  read_choice(advanced, "roundingMode", {"individual", "time", "overall"}, s.rounding_mode);
  read_choice(advanced, "roundingSide", {"both", "windward", "leeward"}, s.rounding_side);
  read_choice(advanced, "sailGpMode", {"none", "h1", "h2", "foiling"}, s.sail_gp_mode);
  s.log_moments = read_filter_string_list(advanced, "logMoments", kMomentPrefix);
  for (std::string& t : read_filter_string_list(advanced, "sailGpTransitions")) {
    // Unknown transition names are dropped. If none remain the list is empty, and an empty list
    // means no transition filter at all.
    if (std::find(kSailGpTransitionTypes.begin(), kSailGpTransitionTypes.end(), t) != kSailGpTransitionTypes.end()) {
      s.sail_gp_transitions.push_back(std::move(t));
    }
  }
  if (const json::Value* list = advanced.find("valueFilters"); list != nullptr && list->is_array()) {
    for (const json::Value& element : list->as_array()) {
      if (auto f = parse_value_filter(element)) s.value_filters.push_back(std::move(*f));
    }
  }
  if (const json::Value* polar = advanced.find("commonPolar"); polar != nullptr && polar->is_object()) {
    read_choice(*polar, "mode", {"cluster_radius", "density_threshold", "top_percentage"}, s.common_polar_mode);
    read_choice(*polar, "grouping", {"global", "boat"}, s.common_polar_grouping);
    // Clamped to 0..100, so 150 is stored as 100. A missing or non-finite value keeps the default.
    if (auto pct = finite_number(polar->find("sliderPct"))) s.common_polar_slider_pct = std::clamp(*pct, 0.0, kSliderMaxPct);
    s.common_polar_enabled = read_flag(*polar, "enabled");
  }
  // The current field value is passed as the fallback, so the defaults are defined in the settings
  // type alone.
  s.round_before_m = read_whole_distance(advanced, "roundBeforeM", s.round_before_m);
  s.round_after_m = read_whole_distance(advanced, "roundAfterM", s.round_after_m);
  s.round_time_sec = read_whole_distance(advanced, "roundTimeSec", s.round_time_sec);
  s.sail_gp_in_race_only = read_flag(advanced, "sailGpInRaceOnly");
  return s;
}

}  // namespace bw::core
