// Collection of the maneuver windows' event set and the session's one-slot cache of it.
#include "brightwake/core/windows/maneuver_visuals/maneuver_visual_events.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "brightwake/core/metadata/boat_number.h"
#include "brightwake/core/session/committed_selection.h"
#include "brightwake/core/windows/maneuver_visuals/maneuver_trace_kernels.h"
#include "brightwake/core/session/maneuver_detection/sailgp_mode_filter.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/windows/window_context.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::core {
namespace {

// Colour slots cycle through this many boat colours.
constexpr std::uint64_t kColorSlotCount = 20;
// Points of the relative grid per second.
constexpr double kGridStepsPerSecond = 4.0;
// Longest window a stored type presentation may ask for. The core writes at most 120 s (a special
// moment's 60 s on each side); a longer one comes from a foreign snapshot and would size every grid.
constexpr double kMaxStoredWindowSeconds = 600.0;

// A reversed window passes, since the grid puts its ends in order. At the limit of 600 seconds the
// grid has 2401 points.
bool window_within_bounds(const ManeuverDefaultWindowSec& w) {
  return std::isfinite(w.start) && std::isfinite(w.end) && std::fabs(w.end - w.start) <= kMaxStoredWindowSeconds;
}

// Makes a list independent of order and repeats: b, a, b becomes a, b. The cache key compares
// equal for the same set of ids, and the binary searches during collection need the order.
std::vector<std::string> sorted_distinct(std::vector<std::string> values) {
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  return values;
}

// floor(t + 0.5), held inside the signed 64-bit range.
std::int64_t rounded_ms(double t) {
  const double r = std::floor(t + 0.5);
  // Converting a double outside the integer range is undefined, so both ends are caught first. NaN
  // would pass both tests and must be kept out by the caller, as the collection does with its
  // `isfinite` check.
  if (r >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

// Accepts a row index stored as any of the number kinds, as long as it is a whole number and not
// negative. Anything else gives nothing, and `maneuver_event_in_ranges` then goes by the event's
// time.
std::optional<std::uint64_t> source_index_of(const json::Value& event) {
  const json::Value* v = event.find("sourceIndex");
  if (v == nullptr) return std::nullopt;
  if (v->is_unsigned()) return v->as_unsigned();
  if (v->is_signed()) return v->as_signed() >= 0 ? std::optional<std::uint64_t>(v->as_signed()) : std::nullopt;
  if (v->is_float()) {
    const double d = v->as_float();
    // The limit lies below 2^64, so the conversion fits, and NaN already fails the first
    // comparison. 12.0 becomes 12, while 12.5 is refused.
    if (d >= 0 && d < 1.8e19 && std::floor(d) == d) return static_cast<std::uint64_t>(d);
  }
  return std::nullopt;
}

// The view points into `event` and is valid only as long as that value is unchanged.
std::optional<std::string_view> text_at(const json::Value& event, std::string_view key) {
  const json::Value* v = event.find(key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return std::string_view(v->as_string());
}

}  // namespace

int fleet_role_rank(FleetRole role) {
  switch (role) {
    case FleetRole::hidden: return 0;
    case FleetRole::normal: return 1;
    case FleetRole::watch: return 2;
    case FleetRole::focus: return 3;
  }
  // A value outside the named roles ranks like a normal one.
  return 1;
}

// Gives the quarter seconds between the two ends, plus the ends themselves and zero if it lies
// inside, ascending and without repeats. From -1.1 to 0.6 that is -1.1, then -1 to 0.5 in
// quarters, then 0.6. An end that is not finite gives an empty grid.
std::vector<double> maneuver_relative_time_grid(double a, double b) {
  if (!std::isfinite(a) || !std::isfinite(b)) return {};
  const double lo = std::min(a, b), hi = std::max(a, b);
  // Steps are counted from zero and not from the lower end, so windows of different lengths share
  // their inner points. The tiny slack keeps a quarter second that rounding has pushed just past
  // an end.
  const auto k0 = static_cast<std::int64_t>(std::ceil((lo - 1e-9) * kGridStepsPerSecond));
  const auto k1 = static_cast<std::int64_t>(std::floor((hi + 1e-9) * kGridStepsPerSecond));
  std::vector<double> values;
  if (k1 >= k0) values.reserve(static_cast<std::size_t>(k1 - k0) + 3);
  for (std::int64_t k = k0; k <= k1; ++k) values.push_back(static_cast<double>(k) / kGridStepsPerSecond);
  values.push_back(lo);
  values.push_back(hi);
  if (lo <= 0 && 0 <= hi) values.push_back(0.0);
  std::sort(values.begin(), values.end());
  std::vector<double> grid;
  grid.reserve(values.size());
  for (double v : values) {
    // Rounding makes values that differ only by arithmetic noise equal, and turns -0.0 or a near
    // zero into the plain 0.0 that serves as the anchor. Of values closer than 1e-8 only the first
    // is kept.
    v = std::fabs(v) < 1e-10 ? 0.0 : round_half_away(v * 1e9) / 1e9;
    if (grid.empty() || std::fabs(v - grid.back()) > 1e-8) grid.push_back(v);
  }
  return grid;
}

// The pointers lead into the log's own maneuver data and hold only while that is unchanged.
// Missing data, an unknown type or an entry that is not an array gives an empty list.
std::vector<const json::Value*> maneuver_events_of_type(const ResidentLog& log, std::string_view type_id) {
  std::vector<const json::Value*> out;
  if (!log.maneuver_data) return out;
  const json::Value* by_type = log.maneuver_data->find("eventsByType");
  const json::Value* list = by_type != nullptr ? by_type->find(type_id) : nullptr;
  if (list == nullptr || !list->is_array()) return out;
  const json::Array& items = list->as_array();
  out.reserve(items.size());
  for (const json::Value& e : items) out.push_back(&e);
  return out;
}

// The first log in session order with a usable entry decides for all logs. An entry that cannot be
// read or whose window is too long is passed over for the next log's; with none left, the
// collection falls back to the lookup by type.
std::optional<ManeuverTypePresentation> resolve_dataset_type_presentation(const ResidentSession& session,
                                                                         std::string_view type_id) {
  for (const std::uint64_t handle : session.log_order) {
    const ResidentLog* log = session.log_for_handle(handle);
    if (log == nullptr || !log->maneuver_data) continue;
    const json::Value* stored = log->maneuver_data->find("typeSpecs");
    const json::Value* entry = stored != nullptr ? stored->find(type_id) : nullptr;
    if (entry == nullptr) continue;
    auto read = maneuver_type_presentation_from_value_object(json::Value(*entry));
    if (read && window_within_bounds(read->default_window_sec)) return std::move(*read);
  }
  return std::nullopt;
}

// Both tacks must read as S or P after trimming and upper-casing, so "p " and "S" give "P->S".
// Otherwise the text comes from one label key, and is empty when that holds no string.
std::string maneuver_direction_text(const json::Value& event) {
  const auto letter = [&](std::string_view key) -> std::optional<std::string> {
    const auto t = text_at(event, key);
    if (!t) return std::nullopt;
    const std::string s = ascii_upper(trim(*t));
    return s == "S" || s == "P" ? std::optional<std::string>(s) : std::nullopt;
  };
  const auto from = letter("fromTack"), to = letter("toTack");
  if (from && to) return *from + "->" + *to;
  // `transitionLabel` when the key is there, even when it holds no text; else `label`.
  const std::string_view label_key = event.find("transitionLabel") != nullptr ? "transitionLabel" : "label";
  return std::string(text_at(event, label_key).value_or(""));
}

// The boat number with the class comes first, then the team name, then the log id. Class "Class A"
// with number 7 gives "class a|boat:7". The prefixes keep a team name from matching a log id of
// the same text.
std::string maneuver_boat_identity_key(const ResidentLog& log) {
  const LogMetadata& m = log.metadata;
  const std::string team = ascii_lower(trim(m.team_name));
  // Every log that names no boat is given boat number 1, which its saved metadata then keeps as if
  // the log carried it: without a team name that number names no boat, and logs of different boats
  // must not become one. Such a log is a boat of its own.
  const bool default_number = m.boat_number == kDefaultBoatNumber && team.empty();
  if (m.boat_number && !default_number) {
    return ascii_lower(trim(m.sailing_class)) + "|boat:" + std::to_string(*m.boat_number);
  }
  if (!team.empty()) return "team:" + team;
  return "log:" + log.log_id;
}

// Tells whether the event's row lies in one of the selected ranges, which include their first row
// but not their end. No ranges means that nothing is selected, so the answer is false.
bool maneuver_event_in_ranges(const ResidentLog& log, const json::Value& event,
                              std::span<const std::pair<std::uint64_t, std::uint64_t>> ranges) {
  if (ranges.empty()) return false;
  std::optional<std::uint64_t> index = source_index_of(event);
  if (!index) {
    const ResidentColumn* ts = resolve_value_column(log, "ts", std::nullopt);
    if (ts == nullptr) return false;
    const double t = maneuver_event_time(event).value_or(std::numeric_limits<double>::quiet_NaN());
    const std::uint64_t lo = first_row_not_below(*ts, log.length, t);
    // An event later than the last sample is placed on the last row: in a log of 500 rows, on row
    // 499.
    index = log.length == 0 ? 0 : std::min(lo, log.length - 1);
  }
  return std::any_of(ranges.begin(), ranges.end(), [&](const auto& r) { return *index >= r.first && *index < r.second; });
}

// An input that comes to affect the collection must be added here, or a change to it would go on
// returning the old set. Session state enters through its revision numbers, and texts and lists
// are normalised so that spacing, order and repeats cause no new collection.
ManeuverVisualEventKey build_maneuver_visual_cache_key(const ResidentSession& session,
                                                       const ManeuverVisualCommonRequest& request) {
  ManeuverVisualEventKey key;
  key.active_type = maneuver_visual_active_type(request.active_type);
  key.allowed_type_ids = sorted_distinct(request.allowed_type_ids);
  key.allowed_type_prefixes = sorted_distinct(request.allowed_type_prefixes);
  key.boat_filter_log_id = std::string(trim(request.boat_filter_log_id));
  key.selected_event_ids = sorted_distinct(request.selected_event_ids);
  key.alternate_color_event_ids = sorted_distinct(request.alternate_color_event_ids);
  key.selected_draw_mode = std::string(trim(request.selected_draw_mode));
  key.sail_gp_filter = request.sail_gp_filter;
  key.model_revision = session.revisions.model_revision;
  key.selection_revision = session.revisions.selection_revision;
  key.wind_revision = session.revisions.derived_revision;
  key.maneuver_revision = session.revisions.maneuver_revision;
  key.fleet_role_revision = request.fleet_role_scope.revision;
  key.wind_angle_deg = request.wind_angle_deg;
  key.use_sail_gp_twa_crossing = request.use_sail_gp_twa_crossing;
  return key;
}

// Returns the event set and whether it came from the cache. The session keeps one set, so a
// request with another key replaces it; callers still holding the old set keep it alive through
// their shared pointer.
CollectedManeuverVisualEvents collect_maneuver_visual_events(ResidentSession& session,
                                                             const ManeuverVisualCommonRequest& request) {
  ManeuverVisualEventKey key = build_maneuver_visual_cache_key(session, request);
  if (session.maneuver_visual_event_cache && session.maneuver_visual_event_cache->set &&
      session.maneuver_visual_event_cache->key == key) {
    return {session.maneuver_visual_event_cache->set, true};
  }

  auto set = std::make_shared<ManeuverVisualEventSet>();
  set->active_type = key.active_type;
  std::optional<ManeuverTypePresentation> stored = resolve_dataset_type_presentation(session, set->active_type);
  set->presentation = stored ? std::move(*stored) : lookup_maneuver_type_presentation(set->active_type);
  const ManeuverDefaultWindowSec& window = set->presentation.default_window_sec;
  set->relative_grid_seconds = maneuver_relative_time_grid(window.start, window.end);

  const bool every_log = key.boat_filter_log_id.empty() || key.boat_filter_log_id == kAllBoatsFilter;
  const bool selected_only = key.selected_draw_mode == "selected_only";
  bool any_sailgp = false;
  for (const WindowLog& open : window_logs(session, request.fleet_role_scope)) {
    const ResidentLog* log = open.log;
    if (!every_log && log->log_id != key.boat_filter_log_id) continue;
    // Noted before the events are filtered, so the filter label appears even when such a log adds
    // no event. Logs excluded by the boat filter do not count.
    any_sailgp = any_sailgp || is_sailgp_mode_log(log->metadata);
    const std::vector<const json::Value*> all = maneuver_events_of_type(*log, set->active_type);
    const std::vector<const json::Value*> kept = filter_events_by_sailgp_mode(*log, all, request.sail_gp_filter);
    // Counts the events left by the mode filter, before the selected ranges and the time check
    // drop more of them.
    set->source_event_count = saturating_add_u64(set->source_event_count, kept.size());
    if (kept.empty()) continue;
    const auto ranges = selected_row_ranges(session, open.handle, log->length);
    const std::string identity = maneuver_boat_identity_key(*log);
    const std::string team = display_name_or_unnamed(log->metadata.team_name);
    const std::int32_t boat = log->metadata.boat_number.value_or(0);
    // Boat 1 takes slot 0, and boat 21 takes it again. A log without a positive boat number uses
    // its position among the open logs.
    const std::uint64_t color_slot =
        (boat > 0 ? static_cast<std::uint64_t>(boat - 1) : open.position) % kColorSlotCount;
    for (const json::Value* e : kept) {
      if (!maneuver_event_in_ranges(*log, *e, ranges)) continue;
      const std::optional<double> t = maneuver_event_time(*e);
      if (!t || !std::isfinite(*t)) continue;
      // Selections refer to events by this text, so its form must match the ids in the request: a
      // time of 1499.6 in log "a" gives "a|1500". Events of one log that round to the same
      // millisecond share an id.
      std::string id = log->log_id + "|" + std::to_string(rounded_ms(*t));
      // Searches the copy in the key, which is sorted; the request's own list need not be.
      const bool selected = std::binary_search(key.selected_event_ids.begin(), key.selected_event_ids.end(), id);
      if (!selected && selected_only) continue;
      ManeuverVisualEvent& v = set->events.emplace_back();
      v.alternate_color =
          std::binary_search(key.alternate_color_event_ids.begin(), key.alternate_color_event_ids.end(), id);
      // The id is moved only now, after both searches have used it.
      v.event_id = std::move(id);
      v.direction = maneuver_direction_text(*e);
      v.log_id = log->log_id;
      v.log_ids = {log->log_id};
      v.boat_identity_key = identity;
      v.team_name = team;
      v.event = *e;
      v.event_ts = *t;
      v.log_handle = open.handle;
      v.color_slot = color_slot;
      v.is_selected = selected;
      v.fleet_role = open.role;
    }
  }
  set->sail_gp_filter_mode = std::string(effective_sailgp_filter_mode(set->active_type, request.sail_gp_filter));
  set->filter_label = any_sailgp ? std::string(sailgp_filter_label(set->active_type, request.sail_gp_filter)) : "";

  std::shared_ptr<const ManeuverVisualEventSet> shared = std::move(set);
  // The key is given away last, since the loop above still searches its id lists. Cache and caller
  // share the same set, which is const from here on.
  session.maneuver_visual_event_cache =
      std::make_shared<const ManeuverVisualEventCache>(ManeuverVisualEventCache{std::move(key), shared});
  return {std::move(shared), false};
}

}  // namespace bw::core
