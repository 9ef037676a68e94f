// Marker-only graph payloads: staleness checks, rounding and maneuver markers with their labels.
#include "brightwake/core/windows/graph/graph_analysis_markers.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "brightwake/core/numeric/civil_time.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/session/deferred_hydration.h"
#include "brightwake/core/session/maneuver_detection/sailgp_mode_filter.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/core/text/line_split.h"
#include "brightwake/core/windows/window_routines.h"
#include "brightwake/foundation/text.h"

namespace bw::core {
namespace {

// Builds a graph payload that carries only markers: leg roundings and maneuvers inside a time
// window, for the logs a request lists. The options are checked against the session first, so a
// stale or malformed request fails before columns are loaded. Then the needed columns are
// hydrated, each log that is not hidden is listed, and its markers are appended to one shared
// vector. That vector is sorted by time at the end. The JSON number helpers accept both numbers
// and numeric strings, because event members are read in either form.
constexpr std::uint64_t kMarkerColorSlots = 20;
// The order is a preference: htwTs is used only when eventTs gives no finite number.
constexpr std::string_view kEventTimeKeys[] = {"eventTs", "htwTs"};
constexpr std::string_view kCompletionKeys[] = {"specialMomentCompletionTs"};

// Returns a JSON number as it is and parses a string after trimming. Booleans, null, containers
// and blank strings give nothing. The result is not tested for being finite here, so both callers
// do that themselves.
std::optional<double> marker_trimmed_number(const json::Value& value) {
  double d = 0;
  if (value.is_number()) {
    if (!value.to_double(d)) return std::nullopt;
    return d;
  }
  if (!value.is_string()) return std::nullopt;
  const std::string_view text = trim(value.as_string());
  if (text.empty()) return std::nullopt;
  return parse_decimal_number(text);
}

// ⌊t + 0.5⌋ as a signed decimal; NaN writes 0.
std::string rounded_id_time(double t) { return std::to_string(saturating_i64(std::floor(t + 0.5))); }

CoreError marker_failure(std::string_view code, std::string_view message) {
  return boxed_core_error_owned(code, std::string(message));
}

// True when an entry of `logs` repeats an earlier one or no longer names the open log as it is.
bool marker_log_stale(const ResidentLog& log, const MetricAggregateSelectionLog& entry, bool repeated) {
  return repeated || log.log_id != entry.log_id || log.resident_identity != entry.resident_identity ||
         log.revisions.derived_revision != entry.derived_revision || log.length != entry.length;
}

std::optional<CoreError> check_marker_options(const ResidentSession& session, const GraphAnalysisMarkerOptions& o) {
  // Revisions are compared before anything else, so a request made against an older session state
  // is reported as stale rather than as a range or log error.
  if (o.revisions != session.revisions) return marker_failure("analysis_marker_stale", "Marker revisions are stale");
  // Equal bounds are refused too, so the window has a positive length from here on.
  if (!std::isfinite(o.from_ts_ms) || !std::isfinite(o.to_ts_ms) || o.from_ts_ms >= o.to_ts_ms) {
    return marker_failure("analysis_marker_range", "Marker bounds must be finite and increasing");
  }
  for (const auto& [field, ts] : {std::pair{"fromTsMs", o.from_ts_ms}, {"toTsMs", o.to_ts_ms}}) {
    if (!holds_page_time(ts)) return marker_failure("analysis_marker_range", time_out_of_range_message(field));
  }
  std::set<std::string_view> ids;
  for (const MetricAggregateSelectionLog& entry : o.logs) {
    const ResidentLog* log = resident_log_by_handle(session, entry.log_handle);
    if (log == nullptr) return marker_failure("analysis_marker_log", "Marker log is unavailable");
    // The insert runs while the arguments are evaluated, so the id is recorded for each entry and
    // a second entry with the same log id counts as stale.
    if (marker_log_stale(*log, entry, !ids.insert(entry.log_id).second)) {
      return marker_failure("analysis_marker_log_stale", "Marker log identity or revision is stale");
    }
  }
  for (const auto& [log_id, ranges] : o.selected_ts_ranges_by_log_id) {
    const bool bad_range = std::any_of(ranges.begin(), ranges.end(), [](const GraphTimeDomain& r) {
      return !std::isfinite(r.start_ms) || !std::isfinite(r.end_ms) || r.end_ms < r.start_ms;
    });
    // This needs the complete id set, so it must follow the loop over the logs. A selection for a
    // log that is not listed is refused. A range whose start equals its end is accepted.
    if (!ids.contains(log_id) || bad_range) {
      return marker_failure("analysis_marker_selection_range", "Marker Selection ranges are invalid");
    }
  }
  return std::nullopt;
}

// Turns the requested type into the event types to match, in lower case. An empty type means tack,
// and the combined names give tack plus gybe when gybes are enabled. Asking for gybe while it is
// disabled gives an empty list and so no maneuver markers. Other names pass through unchanged.
std::vector<std::string> marker_maneuver_types(const GraphAnalysisMarkerOptions& o) {
  const std::string type = to_lower(trim(o.maneuver_type));
  if (type.empty()) return {"tack"};
  if (type == "all" || type == "both" || type == "side_change" || type == "all_side_change") {
    return o.gybe_enabled ? std::vector<std::string>{"tack", "gybe"} : std::vector<std::string>{"tack"};
  }
  if (type == "gybe" && !o.gybe_enabled) return {};
  return {type};
}

// A missing member gives no label, while a member that is present but null gives 0 through
// json_value_rounded_label.
std::optional<std::int64_t> marker_event_label(const json::Value* values, std::string_view key) {
  if (values == nullptr) return std::nullopt;
  const json::Value* member = values->find(key);
  if (member == nullptr) return std::nullopt;
  return json_value_rounded_label(*member);
}

bool is_travel_moment(const json::Value& event) {
  const json::Value* kind = event.find("specialMomentKind");
  return kind != nullptr && kind->is_string() && ascii_lower(kind->as_string()) == "travel";
}

// Walks the types on the outside and the events inside, so with {"tack", "gybe"} all tacks are
// appended before the gybes. The later stable sort keeps that order for equal times.
void append_maneuver_markers(const ResidentLog& log, const GraphAnalysisMarkerOptions& o,
                             std::span<const std::string> types, std::vector<GraphAnalysisMarker>& out) {
  if (!log.maneuver_data) return;
  const json::Value* events = log.maneuver_data->find("events");
  if (events == nullptr || !events->is_array()) return;
  // These pointers refer to elements inside log.maneuver_data, which must stay unchanged until the
  // loop below has finished.
  std::vector<const json::Value*> all;
  for (const json::Value& e : events->as_array()) all.push_back(&e);
  const std::vector<const json::Value*> kept = filter_events_by_sailgp_mode(log, all, o.sail_gp_filter);
  const std::vector<GraphTimeDomain>* ranges = nullptr;
  // A log with no entry, or with an empty list of ranges, keeps ranges null and is limited only by
  // the marker window.
  if (auto found = o.selected_ts_ranges_by_log_id.find(log.log_id);
      found != o.selected_ts_ranges_by_log_id.end() && !found->second.empty()) {
    ranges = &found->second;
  }
  const std::string_view label_key = ascii_lower(trim(o.label_metric_mode)) == "loss" ? "lossm" : "updistm";
  std::set<std::string> seen;
  for (const std::string& type : types) {
    for (const json::Value* event : kept) {
      const json::Value* type_member = event->find("type");
      const std::string event_type =
          type_member != nullptr && type_member->is_string() ? to_lower(trim(type_member->as_string())) : "";
      if (event_type != type) continue;
      const std::optional<double> t = first_finite_json_number(*event, kEventTimeKeys);
      if (!t) continue;
      std::string id = log.log_id + "|" + type + "|" + rounded_id_time(*t);
      // The id holds the rounded time, so two tacks of log A at 999.5 and 1000.4 both become
      // "A|tack|1000" and the second is dropped. The id is claimed before the window and selection
      // tests, so the first event with an id settles it.
      if (!seen.insert(id).second) continue;
      if (*t < o.from_ts_ms || *t > o.to_ts_ms) continue;
      double end = *t;
      if (is_travel_moment(*event)) {
        const std::optional<double> completion = first_finite_json_number(*event, kCompletionKeys);
        // A travel moment needs a completion later than its start; without one it gets no marker.
        if (!completion || *completion <= *t) continue;
        end = *completion;
      }
      // One single range must hold the event from start to end. A travel moment from 100 to 300 is
      // left out when the ranges are 0 to 200 and 200 to 400, although together they cover it.
      if (ranges != nullptr && std::none_of(ranges->begin(), ranges->end(), [&](const GraphTimeDomain& r) {
            return r.start_ms <= *t && end <= r.end_ms;
          })) {
        continue;
      }
      const json::Value* values = event->find("values");
      out.push_back({std::move(id), log.log_id, *t, "maneuver", marker_event_label(values, label_key), type,
                     marker_event_label(values, "updistm"), marker_event_label(values, "lossm")});
    }
  }
}

}  // namespace

// Skips over keys that are absent or unusable instead of stopping at them. With eventTs null and
// htwTs 5, the result is 5.
std::optional<double> first_finite_json_number(const json::Value& object, std::span<const std::string_view> keys) {
  for (std::string_view key : keys) {
    const json::Value* member = object.find(key);
    if (member == nullptr) continue;
    if (const std::optional<double> v = marker_trimmed_number(*member); v && std::isfinite(*v)) return v;
  }
  return std::nullopt;
}

// Null counts as 0 and booleans as 0 or 1. Numbers and numeric strings round with halves going up,
// so 12.5 gives 13 and -2.5 gives -2. Other values give no label.
std::optional<std::int64_t> json_value_rounded_label(const json::Value& value) {
  if (value.is_null()) return 0;
  if (value.is_bool()) return value.as_bool() ? 1 : 0;
  const std::optional<double> x = marker_trimmed_number(value);
  if (!x || !std::isfinite(*x)) return std::nullopt;
  return saturating_i64(std::floor(*x + 0.5));
}

Result<GraphWindowPayload, CoreError> build_graph_analysis_marker_payload(ResidentSession& session,
                                                                          const GraphWindowRequest& request,
                                                                          const GraphAnalysisMarkerOptions& options) {
  if (std::optional<CoreError> failure = check_marker_options(session, options)) return fail(std::move(*failure));
  const std::string hydrated[] = {"leg", "sailgpmode"};
  // Must come before the loop over the logs, where the leg change times and the SailGP mode filter
  // are worked out.
  if (Status loaded = expand_requested_value_keys(session, hydrated); !loaded) {
    return fail(boxed_core_error_owned("analysis_marker_hydration", std::move(loaded).error()));
  }
  const std::vector<std::string> types = marker_maneuver_types(options);
  const FleetRoleScope& scope = request.fleet_role_scope;

  GraphWindowPayload p;
  p.analysis_markers.emplace();
  std::vector<GraphAnalysisMarker>& markers = *p.analysis_markers;
  for (const MetricAggregateSelectionLog& entry : options.logs) {
    if (is_fleet_role_hidden(scope, entry.log_id)) continue;
    // The dereference relies on check_marker_options having refused handles that find no log.
    const ResidentLog& log = *resident_log_by_handle(session, entry.log_handle);
    // Counts only the logs already listed, so a hidden log uses up neither a position nor a color
    // slot. The slots wrap after 20: position 21 gets slot 1.
    const std::uint64_t position = p.logs.size();
    GraphLogEntry listed = build_graph_log_entry(log, entry.log_handle, position, scope);
    listed.title = log.metadata.log_name;
    listed.color_slot = position % kMarkerColorSlots;
    p.logs.push_back(std::move(listed));
    if (options.include_leg_changes) {
      for (const GraphLegChangeMarker& m : graph_leg_change_times(log, position, options.from_ts_ms, options.to_ts_ms)) {
        markers.push_back({log.log_id + "|rounding|" + rounded_id_time(m.timestamp_ms), log.log_id, m.timestamp_ms,
                           "rounding", std::nullopt, std::nullopt, std::nullopt, std::nullopt});
      }
    }
    if (options.include_maneuvers) append_maneuver_markers(log, options, types, markers);
  }
  // The sort is stable, so markers with equal times keep the order in which they were appended: by
  // log, with roundings before maneuvers within a log.
  std::stable_sort(markers.begin(), markers.end(), [](const GraphAnalysisMarker& a, const GraphAnalysisMarker& b) {
    return compare_total(a.timestamp_ms, b.timestamp_ms) < 0;
  });

  const WindowRevisions revisions = window_revisions(session, scope);
  p.model_revision = revisions.model_revision;
  p.selection_revision = revisions.selection_revision;
  p.fleet_role_revision = revisions.fleet_role_revision;
  p.state = {"ready", std::nullopt, std::nullopt};
  p.epoch_origin_ms = options.from_ts_ms;
  p.selected_time_domain = GraphTimeDomain{options.from_ts_ms, options.to_ts_ms};
  return p;
}

}  // namespace bw::core
