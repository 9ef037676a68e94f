// Race cut planning over the open logs of the session.
#include "brightwake/core/race_cut/race_cut_plan.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "brightwake/core/lines/race_file_lines.h"
#include "brightwake/core/numeric/civil_time.h"
#include "brightwake/core/race_cut/finish_gap_estimate.h"
#include "brightwake/core/race_cut/finish_gap_steps.h"
#include "brightwake/core/race_cut/race_cut_crossings.h"
#include "brightwake/core/session/deferred_hydration.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::core {

using json::field;

// endSource carries the request's finish method, or "last_available" when the plan fell back to
// the log's final sample.
const json::RecordSpec& RaceCutPlanLog::json_record() {
  using L = RaceCutPlanLog;
  static const json::RecordSpec record_spec("RaceCutPlanLog", {
                                                                  field("logHandle", &L::log_handle),
                                                                  field("logId", &L::log_id),
                                                                  field("label", &L::label),
                                                                  field("startTs", &L::start_ts),
                                                                  field("endTs", &L::end_ts),
                                                                  field("endSource", &L::end_source),
                                                                  field("crossingCount", &L::crossing_count),
                                                                  field("finishGap", &L::finish_gap).defaulted(),
                                                              });
  return record_spec;
}

// The reason is a short code; plan_race_cut uses "empty_columns", "end_not_found" and
// "end_before_start".
const json::RecordSpec& RaceCutSkippedLog::json_record() {
  using L = RaceCutSkippedLog;
  static const json::RecordSpec record_spec("RaceCutSkippedLog", {
                                                                     field("logHandle", &L::log_handle),
                                                                     field("logId", &L::log_id),
                                                                     field("label", &L::label),
                                                                     field("reason", &L::reason),
                                                                 });
  return record_spec;
}

// Which members are filled depends on the path through plan_race_cut: a start preview returns
// before any log is planned, and targetUpdistAbs is set only for the "reference_updist" method.
const json::RecordSpec& RaceCutPlanResult::json_record() {
  using R = RaceCutPlanResult;
  static const json::RecordSpec record_spec(
      "RaceCutPlanResult", {
                               field("contractName", &R::contract_name),
                               field("contractVersion", &R::contract_version),
                               field("reason", &R::reason),
                               field("startTsSelected", &R::start_ts_selected),
                               field("cutStartTs", &R::cut_start_ts),
                               field("anchorEndTs", &R::anchor_end_ts),
                               field("nearestStartEventTs", &R::nearest_start_event_ts),
                               field("targetUpdistAbs", &R::target_updist_abs),
                               field("resolvedStartLine", &R::resolved_start_line),
                               field("resolvedFinishLine", &R::resolved_finish_line),
                               field("raceLines", &R::race_lines),
                               field("perLog", &R::per_log),
                               field("skipped", &R::skipped),
                               field("diagnostics", &R::diagnostics),
                           });
  return record_spec;
}

namespace {

// Samples on each side of a finish crossing handed to the gap estimate.
constexpr std::size_t kGapWindow = 3;

// The flag tells a missing column from one without rows, since both give an empty vector.
// reference_level needs that difference for its refusals; plan_race_cut looks at the sizes
// instead.
std::vector<double> log_column(const ResidentLog& log, std::string_view key, bool& present) {
  const ResidentColumn* column = resolve_value_column(log, key, std::nullopt);
  present = column != nullptr;
  return column != nullptr ? column_values(*column, column->row_count) : std::vector<double>{};
}

// Returns a pointer into the observations, or null when none qualifies. plan_race_cut uses it
// again after hydrating columns, so nothing in between may reallocate or reorder that vector.
const LineObservation* nearest_start_event(const std::vector<LineObservation>& observations, double slider,
                                           double window) {
  const LineObservation* nearest = nullptr;
  for (const LineObservation& o : observations) {
    if (o.kind != kStartSignal || o.tombstone || !std::isfinite(o.ts_ms)) continue;
    const double d = std::fabs(o.ts_ms - slider);
    // The window is inclusive, and the negated form also drops a NaN distance or window.
    if (!(d <= window)) continue;
    if (nearest == nullptr) {
      nearest = &o;
      continue;
    }
    const double best = std::fabs(nearest->ts_ms - slider);
    // The smaller id breaks a tie, so the choice does not depend on the order of the observations.
    if (d < best || (d == best && o.id < nearest->id)) nearest = &o;
  }
  return nearest;
}

// The request's line when it is valid, else the selection's two ends when both carry a position.
std::optional<RaceCutLine> resolve_line(const std::optional<RaceCutLine>& requested,
                                        const std::optional<LineSelectionEntry>& port,
                                        const std::optional<LineSelectionEntry>& starboard) {
  if (requested && race_cut_line_is_valid(*requested)) return requested;
  if (port && starboard && port->value.lat && port->value.lon && starboard->value.lat && starboard->value.lon) {
    // This line is not checked for validity here, which is why plan_race_cut tests the end line
    // again before using it.
    return RaceCutLine{{*port->value.lat, *port->value.lon}, {*starboard->value.lat, *starboard->value.lon}};
  }
  return std::nullopt;
}

// Needs a non-empty vector. With no finite timestamp it returns the first, non-finite one, which
// the caller recognizes with isfinite.
double last_finite(const std::vector<double>& ts) {
  for (auto it = ts.rbegin(); it != ts.rend(); ++it) {
    if (std::isfinite(*it)) return *it;
  }
  return ts.front();
}

// The direction stays 0 unless the request compares directions with the reference boat;
// choose_crossing_by_reference then leaves the requested direction as it is.
struct ReferenceLevel {
  double target = 0;
  std::int8_t direction = 0;
};

// Reads the target level, and if needed the direction, from the reference boat's own track at the
// end slider. Each missing input has its own refusal code, so the user can be told what to change.
Result<ReferenceLevel, CoreError> reference_level(const ResidentSession& session, const RaceCutPlanRequest& request,
                                                  const std::vector<std::uint64_t>& handles) {
  if (!request.reference_log_handle) {
    return race_cut_refusal("race_cut_reference_missing", "Reference-boat finish requires a selected reference boat.");
  }
  // The reference must be among the planned handles because updistabs is requested for hydration
  // only for those.
  if (std::find(handles.begin(), handles.end(), *request.reference_log_handle) == handles.end()) {
    return race_cut_refusal("race_cut_reference_not_selected", "The reference boat must be included in the Race Cut plan.");
  }
  const ResidentLog& log = *session.log_for_handle(*request.reference_log_handle);
  bool present = false;
  const std::vector<double> ts = log_column(log, "ts", present);
  if (!present) return race_cut_refusal("race_cut_reference_ts_missing", "Reference boat has no valid Lean timestamp column.");
  const std::vector<double> updist = log_column(log, "updistabs", present);
  if (!present) {
    return race_cut_refusal("race_cut_reference_updist_missing", "Reference boat has no valid Lean updistabs column.");
  }
  ReferenceLevel level;
  // The direction is worked out only when the request depends on it, so a reference boat without a
  // usable direction still serves the other choices.
  if (request.line_direction == "same_reference" || request.line_direction == "opposite_reference") {
    const auto direction = reference_direction_at(ts, updist, request.slider_end_ts);
    if (!direction) {
      return race_cut_refusal("race_cut_reference_direction_unavailable",
                    "Reference boat direction is unavailable. Move the end slider or choose Any direction.");
    }
    level.direction = *direction;
  }
  const auto target = reference_target_updist(ts, updist, request.slider_end_ts);
  if (!target) {
    return race_cut_refusal("race_cut_reference_updist_unavailable",
                  "Reference boat has no finite Lean updistabs near the selected end time.");
  }
  level.target = *target;
  return level;
}

}  // namespace

RaceCutSkippedLog skipped_log_entry(const ResidentLog& log, std::string reason) {
  return {log.handle, log.log_id, display_name_or_unnamed(log.metadata.team_name), std::move(reason)};
}

// Asks for updistabs for every handle, whichever finish method the request uses.
std::vector<ValueColumnRequest> race_cut_hydration_requests(const std::vector<std::uint64_t>& handles) {
  std::vector<ValueColumnRequest> requests;
  requests.reserve(handles.size());
  for (std::uint64_t handle : handles) requests.push_back({handle, "updistabs", std::nullopt});
  return requests;
}

// Overwrites both ends of one line in the selection and leaves the other line alone. The time is
// rounded to a whole number.
void apply_race_cut_line_ends(LineSelection& selection, const RaceCutLine& line, bool start, double t) {
  const std::string kind(start ? kStartLineEnd : kFinishLineEnd);
  const double ts = std::round(t);
  (start ? selection.start_port : selection.finish_port) =
      LineSelectionEntry{std::nullopt, {kind, std::string(kPortSide), ts, line.port.lat, line.port.lon, "", ""}};
  (start ? selection.start_starboard : selection.finish_starboard) =
      LineSelectionEntry{std::nullopt, {kind, std::string(kStarboardSide), ts, line.stbd.lat, line.stbd.lon, "", ""}};
}

// Settles the start, picks and hydrates the logs, fixes the finish criterion, then finds an end
// for each log and builds the race lines. A refusal drops the whole plan, while trouble with a
// single log normally becomes a skipped entry or a diagnostic.
Result<RaceCutPlanResult, CoreError> plan_race_cut(ResidentSession& session, const RaceCutPlanRequest& request) {
  BW_TRY_STATUS(validate_race_cut_options(request));
  RaceCutPlanResult result;
  result.reason = std::string(trim(request.reason));
  const LineObservation* event =
      nearest_start_event(session.lines.observations, request.slider_start_ts, request.start_event_window_ms);
  // Reported even when the start comes from the slider, so the caller can see an event nearby.
  if (event != nullptr) result.nearest_start_event_ts = event->ts_ms;
  if (request.start_source == "event" && event == nullptr) {
    return race_cut_refusal("race_cut_start_event_unavailable",
                  "No Start event is within the configured snap window of the selected start time.");
  }
  // The event can be dereferenced because a missing one was refused just above.
  const double start = request.start_source == "event" ? event->ts_ms : request.slider_start_ts;
  const double anchor_end = request.slider_end_ts;
  result.start_ts_selected = start;
  result.anchor_end_ts = anchor_end;
  // A preview needs only the start, so it returns before logs are selected or hydrated. Its race
  // lines come from an empty selection, with 0 as the saved time.
  if (request.preview_start_selection) {
    result.cut_start_ts = start;
    result.race_lines = race_lines_for_selection(empty_line_selection(), start, 0);
    return result;
  }
  auto selected = select_race_cut_logs(session, request);
  if (!selected) return selected.failure();
  const std::vector<std::uint64_t>& handles = *selected;
  // Has to run before the log loop and reference_level, which both read updistabs.
  if (auto hydrated = hydrate_value_columns(session, race_cut_hydration_requests(handles)); !hydrated) {
    return race_cut_refusal("kf2_v4_hydration_failed", hydrated.error());
  }

  // A local copy: the resolved lines are written into it further down without changing the
  // session's own selection.
  LineSelection selection = effective_line_selection(session.lines).selection;
  result.resolved_start_line = resolve_line(request.start_line, selection.start_port, selection.start_starboard);
  result.resolved_finish_line = resolve_line(request.finish_line, selection.finish_port, selection.finish_starboard);
  // Binds to one of the two optionals inside result without copying, so neither may be reset while
  // the loop runs. Every method but "finish_line" gets the start line, though "reference_updist"
  // does not use it.
  const std::optional<RaceCutLine>& end_line =
      request.finish_method == "finish_line" ? result.resolved_finish_line : result.resolved_start_line;
  ReferenceLevel reference;
  if (request.finish_method == "reference_updist") {
    auto level = reference_level(session, request, handles);
    if (!level) return level.failure();
    reference = *level;
    result.target_updist_abs = reference.target;
  } else if (!end_line || !race_cut_line_is_valid(*end_line)) {
    return race_cut_refusal("race_cut_line_unavailable",
                  fmt::format("The selected {} line is not available.",
                              request.finish_method == "finish_line" ? "finish" : "start"));
  }
  // A negative prestart counts as zero and cannot move the cut later than the start. Five minutes
  // put it 300,000 ms earlier.
  const double cut_start = start - std::max(request.prestart_minutes, 0.0) * static_cast<double>(kMsPerMinute);
  result.cut_start_ts = cut_start;

  for (std::uint64_t handle : handles) {
    const ResidentLog& log = *session.log_for_handle(handle);
    const std::string label = display_name_or_unnamed(log.metadata.team_name);
    bool present = false;
    const std::vector<double> ts = log_column(log, "ts", present);
    // A crossing needs two samples, and last_finite needs at least one.
    if (ts.size() < 2) {
      result.skipped.push_back(skipped_log_entry(log, "empty_columns"));
      continue;
    }
    const double last = last_finite(ts);
    std::optional<RaceCutCrossing> chosen;
    std::uint64_t crossing_count = 0;
    bool reference_end = false;
    std::vector<double> lat, lon;
    if (request.finish_method == "reference_updist") {
      const std::vector<double> updist = log_column(log, "updistabs", present);
      if (std::min(ts.size(), updist.size()) < 2) {
        result.skipped.push_back(skipped_log_entry(log, "empty_columns"));
        continue;
      }
      // The target was read from this boat at the anchor, so its end is the anchor itself and no
      // crossing is searched; its crossing count stays 0.
      if (handle == *request.reference_log_handle) {
        reference_end = std::isfinite(last);
      } else {
        const auto crossings = find_level_crossings(ts, updist, reference.target);
        crossing_count = crossings.size();
        chosen = choose_crossing_by_reference(crossings, anchor_end, request.line_mode, request.line_direction,
                                              reference.direction);
      }
    } else {
      lat = log_column(log, "lat", present);
      lon = log_column(log, "lon", present);
      if (std::min({ts.size(), lat.size(), lon.size()}) < 2) {
        result.skipped.push_back(skipped_log_entry(log, "empty_columns"));
        continue;
      }
      const auto crossings = find_line_crossings(ts, lat, lon, *end_line, request.line_geometry_mode);
      crossing_count = crossings.size();
      chosen = choose_crossing(crossings, anchor_end, request.line_mode, request.line_direction);
    }
    // The end time of 0 is a placeholder; each branch below sets it or skips the log.
    RaceCutPlanLog entry{handle, log.log_id, label, cut_start, 0, request.finish_method, crossing_count, std::nullopt};
    if (reference_end) {
      // The cut cannot run past the recording: with the anchor at 1000 and the last sample at 900,
      // the end is 900.
      entry.end_ts = std::min(anchor_end, last);
    } else if (!chosen) {
      // No crossing passed the filters, so the log is kept up to its last finite sample and a
      // warning says so. Only a log without any finite timestamp is skipped.
      entry.end_source = "last_available";
      if (!std::isfinite(last)) {
        result.skipped.push_back(skipped_log_entry(log, "end_not_found"));
        continue;
      }
      result.diagnostics.push_back(core_warning_with_detail(
          "race_cut_finish_fallback", fmt::format("{} did not meet the finish criterion; using its final sample.", label)));
      entry.end_ts = last;
    } else {
      entry.end_ts = chosen->ts;
      // Row k is the later sample of the crossing's pair, so k is at least 1 and k - 1 is a valid
      // row.
      const std::size_t k = chosen->index;
      // A gap is considered only when the crossing was interpolated strictly between two samples
      // far enough apart. A crossing on a recorded sample already has an exact time.
      if (ts[k] - ts[k - 1] > kFinishGapMinMs && ts[k - 1] < chosen->ts && chosen->ts < ts[k] &&
          resolve_value_column(log, "lat", std::nullopt) != nullptr &&
          resolve_value_column(log, "lon", std::nullopt) != nullptr) {
        // Only the "reference_updist" path arrives here without positions; the line path loaded
        // them for its search.
        if (lat.empty()) {
          lat = log_column(log, "lat", present);
          lon = log_column(log, "lon", present);
        }
        // The end is exclusive. For k = 10 the window covers rows 7 to 12: three before the gap
        // and three from the sample after it.
        const std::size_t from = k > kGapWindow ? k - kGapWindow : 0;
        const std::size_t to = std::min(k + kGapWindow, ts.size());
        const auto window = [&](const std::vector<double>& column) {
          // Latitude and longitude may have fewer rows than the timestamps, and subspan has
          // undefined behaviour beyond the end, so both bounds are clamped to each column.
          return std::span(column).subspan(std::min(from, column.size()),
                                           std::min(to, column.size()) - std::min(from, column.size()));
        };
        // The index is rebased to the window: with k = 10 and from = 7, the sample after the gap
        // is element 3.
        entry.finish_gap = estimate_finish_gap(log.log_id, window(ts), window(lat), window(lon), k - from, chosen->ts,
                                               request.gap_decisions);
        if (entry.finish_gap) {
          if (entry.finish_gap->requires_decision) {
            // Until a boundary is chosen the estimate serves as the end, and the diagnostic asks
            // for the decision. The log stays in the plan.
            entry.end_ts = entry.finish_gap->estimated_ts;
            result.diagnostics.push_back(core_warning_with_detail(
                "race_cut_gap_decision_required",
                fmt::format("{}: choose a boundary for the {:.1f}s recording gap.", label,
                            (entry.finish_gap->after_ts - entry.finish_gap->before_ts) / 1000)));
          } else {
            entry.end_ts = chosen_finish_time(*entry.finish_gap);
          }
        }
      }
    }
    // A NaN end fails every ordering test, so it is let through explicitly instead of being
    // skipped as too early.
    if (cut_start < entry.end_ts || std::isnan(entry.end_ts)) {
      result.per_log.push_back(std::move(entry));
    } else if (entry.finish_gap && !entry.finish_gap->requires_decision) {
      // A boundary already settled for the gap stops the whole plan when it does not lie after the
      // cut start, because leaving the log out would quietly discard that choice. Other early ends
      // only skip their log.
      return race_cut_refusal("race_cut_gap_boundary_before_start",
                    fmt::format("The chosen finish boundary for {} is before the cut start. Choose another boundary "
                                "or move the start.",
                                label));
    } else {
      result.skipped.push_back(skipped_log_entry(log, "end_before_start"));
    }
  }

  // The resolved lines replace the ends in the copied selection, so the race lines carry the
  // geometry used for planning. The start line is stamped with the selected start, not the earlier
  // cut start.
  if (result.resolved_start_line) apply_race_cut_line_ends(selection, *result.resolved_start_line, true, start);
  if (result.resolved_finish_line) apply_race_cut_line_ends(selection, *result.resolved_finish_line, false, anchor_end);
  if (request.start_source == "event" && event != nullptr) selection.start_time = selection_entry_from_observation(*event);
  // Without a finite clock value from the request, the start time stands in, so the result depends
  // only on the inputs and not on the system clock.
  const double saved_at = request.now_ms && std::isfinite(*request.now_ms) ? *request.now_ms : start;
  result.race_lines = race_lines_for_selection(selection, start, saved_at);
  // An incomplete start line is no reason to refuse the plan; it only adds a warning.
  if (!result.race_lines.start_complete) {
    result.diagnostics.push_back(core_warning_with_detail(
        "race_cut_start_line_incomplete",
        "Race Cut will continue with an incomplete start line; the available end remains embedded in the race."));
  }
  return result;
}

}  // namespace bw::core
