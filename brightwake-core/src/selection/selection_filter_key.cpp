// Building the filter key.
#include "brightwake/core/selection/selection_filter_key.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "brightwake/core/numeric/angles.h"
#include "brightwake/core/numeric/hashes.h"
#include "brightwake/core/numeric/number_text.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/selection/selection_utilities.h"

namespace bw::core {

namespace {

// Builds the text that identifies a filter result, so that requests with equal keys can share
// cached rows. The per-log inputs are first reduced to a digest, which the caller then passes in
// when building the key. The key is a run of labelled fields parted by bars, holding the parsed
// settings and the request's own filters. Values that cannot affect the result in a given state
// are replaced by fixed words or floored, so that they do not split the cache needlessly.
constexpr std::string_view kOff = "off";
constexpr std::string_view kNotApplicable = "na";

// Two decimals set how finely a value splits the cache: angles or slider values that agree after
// rounding share a key.
std::string fixed2(double value) { return format_numeric_presentation(value, 2, false); }

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    out += items[i];
  }
  return out;
}

// Mode, grouping and slider are left out while the filter is off, so moving the slider of a
// disabled filter keeps the same key.
std::string common_polar_text(const SelectionFilterSettings& s, bool with_common_polar) {
  if (!with_common_polar || !s.common_polar_enabled) return std::string(kOff);
  return s.common_polar_mode + ":" + s.common_polar_grouping + ":" + fixed2(s.common_polar_slider_pct);
}

// A missing bound leaves its place empty: key "sog", mode "above" and lower bound 5 give
// "sog:above:5:". The filters keep their given order, so the same filters in another order give
// another key.
std::string value_filter_text(const SelectionFilterSettings& s) {
  std::string out;
  for (std::size_t i = 0; i < s.value_filters.size(); ++i) {
    const SelectionValueFilter& f = s.value_filters[i];
    if (i > 0) out += ',';
    out += f.key + ":" + f.mode + ":" + (f.lower ? number_text(*f.lower) : "") + ":" +
           (f.upper ? number_text(*f.upper) : "");
  }
  return out;
}

// True as soon as one filter leaves its neutral value. Rounding mode, side and distances do not
// count, since they shape a rounding filter but do not switch one on.
bool any_filter_active(const SelectionRequest& r, const SelectionFilterSettings& s, std::string_view common_polar) {
  const SelectionFilters& f = r.filters;
  return !(f.polar.state_key == kOff && common_polar == kOff && f.selected_race == "all" && f.selected_leg == "all" &&
           !f.race_legs_only && s.legs == "both" && s.tacks == "both" && s.maneuvers == "nofilter" &&
           s.roundings == "nofilter" && !s.sail_gp_in_race_only && s.sail_gp_mode == "none" && s.log_moments.empty() &&
           s.sail_gp_transitions.empty() && s.value_filters.empty());
}

// Each text with its length first, so that no two lists of texts hash alike by concatenation.
void hash_text(Fnv1a64& h, std::string_view text) {
  // With the length first, "ab" then "c" differs from "a" then "bc".
  h.update_u64_le(text.size());
  h.update(text);
}

// The fields of a maneuver window record that the window filters read.
void hash_maneuver_window(Fnv1a64& h, const json::Value& record) {
  if (!record.is_object()) {
    // The leading 0 or 1 keeps a record that is not an object apart from an object with empty
    // fields.
    h.update_u64_le(0);
    return;
  }
  h.update_u64_le(1);
  const json::Value* type = record.find("type");
  // The type as written: a spelling that reads alike only costs a cache miss.
  hash_text(h, type != nullptr && type->is_string() ? std::string_view(type->as_string()) : std::string_view());
  for (std::string_view key : {"maneuverStartTs", "maneuverEndTs"}) {
    const json::Value* v = record.find(key);
    double d = 0;
    const bool number = v != nullptr && v->is_number() && v->to_double(d);
    // The exact bits of the time are hashed, so even the smallest change shows. The fixed pattern
    // marks a missing or unreadable time and keeps it apart from a real time of 0.
    h.update_u64_le(number ? std::bit_cast<std::uint64_t>(d) : 0x7ff8dead00000000ull);
  }
}

}  // namespace

// Must be given the same settings as the key itself, because they decide whether window records
// enter the digest. The logs are hashed in request order, so reordering them changes the result.
std::string selection_log_inputs_digest(const SelectionRequest& request, const SelectionFilterSettings& settings) {
  // Thousands of window records are costly to hash on every request, so only when a step reads them.
  const bool windows_read =
      settings.maneuvers != "nofilter" || !settings.log_moments.empty() || !settings.sail_gp_transitions.empty();
  Fnv1a64 h;
  h.update_u64_le(request.logs.size());
  for (const SelectionRequestLog& log : request.logs) {
    hash_text(h, log.log_id);
    hash_text(h, log.active_leg_key);
    hash_text(h, log.active_leg_kind_key);
    hash_text(h, log.boat_key);
    if (!windows_read) continue;
    // The record count goes first, so the end of one log's records cannot be confused with the
    // start of the next log.
    h.update_u64_le(log.maneuver_windows.size());
    for (const json::Value& record : log.maneuver_windows) hash_maneuver_window(h, record);
  }
  return fnv1a64_text(h.value());
}

// Any input that starts to influence the selected rows needs a field here, or two requests with
// different rows would share a key.
std::string selection_filter_key(const SelectionRequest& request, const SelectionFilterSettings& s,
                                 bool with_common_polar, std::string_view log_digest) {
  const SelectionFilters& f = request.filters;
  const SelectionManeuverFilter& m = f.maneuver;
  const std::string common_polar = common_polar_text(s, with_common_polar);
  // Takes the common polar text rather than the flag in the settings, so a key built without the
  // common polar step does not count that step as active.
  const bool active = any_filter_active(request, s, common_polar);
  std::string key;
  key.reserve(256);
  key += "v:" + std::to_string(request.revisions.points_revision);
  // With no filter active the wind angle is left out, so changing it reuses the same key.
  // Otherwise it is brought into one turn first, which makes 370 and 10 degrees equal.
  key += "|w:" + (active ? fixed2(norm360(request.wind_angle_deg)) : std::string(kNotApplicable));
  key += "|ps:" + (active ? f.polar.angle_source : std::string(kNotApplicable));
  key += "|f:" + (active ? f.polar.state_key : std::string(kOff));
  key += "|r:" + f.selected_race;
  key += "|l:" + f.selected_leg;
  key += std::string("|rl:") + (f.race_legs_only ? "1" : "0");
  key += "|af:legs:" + s.legs;
  key += "|tacks:" + s.tacks;
  key += "|man:" + s.maneuvers;
  key += "|lm:" + joined(s.log_moments);
  key += "|sgt:" + joined(s.sail_gp_transitions);
  key += "|rnd:" + s.roundings;
  key += "|rm:" + s.rounding_mode;
  key += "|rs:" + s.rounding_side;
  key += "|rb:" + number_text(s.round_before_m);
  key += "|ra:" + number_text(s.round_after_m);
  key += "|rt:" + number_text(s.round_time_sec);
  key += std::string("|ir:") + (s.sail_gp_in_race_only ? "1" : "0");
  key += "|sgm:" + s.sail_gp_mode;
  // Gaps below the minimum are raised to it, so two requests that both ask for less share one key.
  key += "|tg:" + number_text(std::max(m.tack.min_gap_sec, kMinManeuverGapSec));
  key += "|gg:" + number_text(std::max(m.gybe.min_gap_sec, kMinManeuverGapSec));
  key += "|tp:" + number_text(m.tack.pre_sec);
  key += "|tq:" + number_text(m.tack.post_sec);
  key += "|gp:" + number_text(m.gybe.pre_sec);
  key += "|gq:" + number_text(m.gybe.post_sec);
  key += "|mdk:" + m.dataset_key;
  key += "|vf:" + value_filter_text(s);
  // The per-log inputs decide rows as much as the filters do: without them a request that changes
  // only a log's leg keys, boat or maneuver windows, or the set of logs, would reuse stale rows.
  key += "|lg:";
  key += log_digest;
  key += "|cp:" + common_polar;
  // Added only when an exact event is requested. Its legs are rounded, so 2 and 3 appear as "2>3".
  if (const auto& e = request.options.exact_rounding_event) {
    key += "|exact:" + e->race_id + ":" + number_text(round_half_away(e->from_leg)) + ">" +
           number_text(round_half_away(e->to_leg)) + ":" + e->kind;
  }
  return key;
}

}  // namespace bw::core
