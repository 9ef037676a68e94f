// The selection step of an analysis control intent: the selection request over every resident log,
// the time view of a newly chosen leg, and the selection committed or, detached, only evaluated.
#include <charconv>
#include <cmath>
#include <limits>

#include "brightwake/core/selection/analysis_control_intent.h"
#include "brightwake/core/selection/selection_log_records.h"
#include "brightwake/core/selection/selection_resolution.h"
#include "brightwake/core/selection/selection_rows.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// The spelling for no limit to one leg. selection_choice_or_all returns exactly this lower-case
// form for blank text and for "ALL" or "All", which is why its result can be compared with a plain
// ==.
constexpr std::string_view kAllLegs = "all";
// Both action names leave this code twice: as the directive's action and, behind "time-view:", in
// the operations list.
constexpr std::string_view kRestoreFull = "restore_full_preserving_selection";
constexpr std::string_view kFitLeg = "fit_leg";
// The default gap between two maneuvers of a selection's maneuver windows, in seconds.
constexpr double kDefaultManeuverGapSec = 5;

// Time range keys carry each bound in plain fixed-point notation with three decimals: correctly
// rounded from the double (ties to even) and keeping the sign of -0, as printf's "%.3f" writes it,
// not the display rounding of format_numeric_presentation.
std::string fixed3(double value) {
  // The longest finite text is a sign, 309 digits, a point and three decimals, 314 characters, so
  // the buffer always holds a finite bound.
  char buf[320];  // the largest finite double has 309 integer digits
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 3);
  // to_chars writes no terminating zero, so the end of the text comes from r.ptr. A value of 1500
  // gives "1500.000".
  return std::string(buf, r.ptr);
}

// The first and last finite time over the resident logs.
std::pair<double, double> time_extent(const ResidentSession& session) {
  // The inverted infinities mark that nothing was found: if no log yields a time they are returned
  // unchanged, and the caller detects this with isfinite.
  double start = std::numeric_limits<double>::infinity(), end = -std::numeric_limits<double>::infinity();
  for (std::uint64_t handle : session.log_order) {
    const ResidentLog* log = session.log_for_handle(handle);
    if (log == nullptr) continue;
    const SelectionColumn ts = SelectionColumn::of(*log, "ts");
    if (!ts.present()) continue;
    // Stops at the first row that has a time, stepping over leading gaps. Rows between the two
    // ends are not read, so the extent relies on times rising within a log.
    for (std::uint64_t r = 0; r < log->length; ++r) {
      if (auto t = ts.at(r)) {
        start = std::min(start, *t);
        break;
      }
    }
    // The decrement inside the condition lets an unsigned index count down to 0: length 3 visits
    // 2, 1, 0, and length 0 visits nothing instead of wrapping.
    for (std::uint64_t r = log->length; r-- > 0;) {
      if (auto t = ts.at(r)) {
        end = std::max(end, *t);
        break;
      }
    }
  }
  return {start, end};
}

// The span of each log's longest interval of the fit selection (the earlier one on a tie), joined.
std::pair<double, double> fit_window(const ResidentSession& session, const BrightwakeSelectionResult& fit) {
  double start = std::numeric_limits<double>::infinity(), end = -std::numeric_limits<double>::infinity();
  for (const SelectionLogIntervals& entry : fit.intervals_by_log) {
    const std::optional<std::uint64_t> handle = log_handle_for_id(session, entry.log_id);
    const ResidentLog* log = handle ? session.log_for_handle(*handle) : nullptr;
    if (log == nullptr) continue;
    const SelectionColumn ts = SelectionColumn::of(*log, "ts");
    if (!ts.present()) continue;
    std::optional<std::pair<double, double>> best;
    for (const SelectionInterval& i : entry.intervals) {
      // Both ends are clamped to the rows the log has. With 200 rows, 10 to 250 becomes 10 to 200,
      // while 220 to 250 collapses to 200 to 200 and is skipped.
      const std::uint64_t s = std::min(i.start_index, log->length), e = std::min(i.end_index_exclusive, log->length);
      if (s >= e) continue;
      // The end is exclusive, so the last row of the interval is e - 1; the test above guarantees
      // that it exists.
      const std::optional<double> ts0 = ts.at(s), ts1 = ts.at(e - 1);
      if (!ts0 || !ts1 || *ts0 > *ts1) continue;
      // The strict comparison is what keeps the earlier interval when two have the same duration.
      // Length is measured in time, not in rows.
      if (!best || *ts1 - *ts0 > best->second - best->first) best = std::pair{*ts0, *ts1};
    }
    // Logs with best spans of 100 to 400 and 350 to 900 give 100 to 900. A log without a usable
    // interval leaves the window as it was.
    if (best) {
      start = std::min(start, best->first);
      end = std::max(end, best->second);
    }
  }
  return {start, end};
}

}  // namespace

// Any other choice keeps its letter case and loses only the surrounding blanks.
std::string selection_choice_or_all(std::string_view text) {
  const std::string_view t = trim(text);
  if (t.empty() || ascii_iequals(t, kAllLegs)) return std::string(kAllLegs);
  return std::string(t);
}

// Serves two callers' needs: the filters of an intent that brings none, and the neutral base on
// which a leg is fitted.
SelectionFilters default_selection_filters(std::string_view focus_log_id) {
  SelectionFilters f;
  f.focus_log_id = std::string(focus_log_id);
  f.selected_race = "all";
  f.selected_leg = "all";
  // No advanced filter: the member stays null.
  f.polar.state_key = "off";
  f.polar.angle_source = "atw";
  // An object without a "filters" list makes polar_speed_filter_rows accept the whole log.
  f.polar.speed_filter = json::Value(json::Object{});
  f.maneuver.tack = {0, 0, kDefaultManeuverGapSec};
  f.maneuver.gybe = {0, 0, kDefaultManeuverGapSec};
  return f;
}

std::vector<SelectionRequestLog> build_selection_request_logs(const ResidentSession& session) {
  std::vector<SelectionRequestLog> out;
  out.reserve(session.log_order.size());
  for (std::uint64_t handle : session.log_order) {
    // Handles without a request entry are left out, so the result can be shorter than log_order
    // but keeps its order.
    if (auto entry = selection_request_log_for_handle(session, handle)) out.push_back(std::move(*entry));
  }
  return out;
}

// Appends to operations as it goes: the projection, then a time view if there is one, then the
// selection. On failure the entries already added stay in the caller's list.
Result<AnalysisControlSelection, CoreError> run_analysis_control_selection(ResidentSession& session,
                                                                           const AnalysisControlIntent& intent,
                                                                           std::string_view reason, double wind_deg,
                                                                           std::vector<std::string>& operations) {
  operations.push_back("session:project");
  const std::string focus = intent.focus_log_id.value_or(std::string());
  SelectionRequest request;
  request.contract_name = std::string(kSelectionRequestContractName);
  request.contract_version = kSelectionRequestContractVersion;
  request.reason = std::string(reason);
  request.wind_angle_deg = wind_deg;
  // Filters are taken whole or not at all; supplied ones are not merged with the defaults. Only a
  // blank focus log is filled in afterwards.
  request.filters = intent.filters ? *intent.filters : default_selection_filters(focus);
  if (trim(request.filters.focus_log_id).empty()) request.filters.focus_log_id = focus;
  // A range needs both bounds; with one alone the request covers all time. Reversed bounds are put
  // in order: 9000 and 4000 give the key "4000.000:9000.000".
  if (intent.from_ts_ms && intent.to_ts_ms) {
    const double from = std::min(*intent.from_ts_ms, *intent.to_ts_ms), to = std::max(*intent.from_ts_ms, *intent.to_ts_ms);
    request.time_range = {from, to, fixed3(from) + ":" + fixed3(to)};
  } else {
    request.time_range = {std::nullopt, std::nullopt, "all"};
  }
  request.revisions.points_revision = session.revisions.model_revision;
  request.logs = build_selection_request_logs(session);
  // Copied from the finished log list because check_selection_request compares the two lists
  // position by position.
  for (const SelectionRequestLog& log : request.logs) request.open_log_ids.push_back(log.log_id);
  request.leg_type_labels = intent.leg_type_labels;
  if (intent.selection_options) {
    request.options = *intent.selection_options;
  } else {
    request.options.allow_filter_rebuild = true;
    // Needed for the request to pass, since check_selection_request refuses options without it.
    request.options.intervals_only = true;
  }

  AnalysisControlSelection out;
  // Only the presence of the previous leg matters here; its value is not compared with the new
  // one.
  if (intent.previous_selected_leg) {
    if (selection_choice_or_all(request.filters.selected_leg) == kAllLegs) {
      out.directive = TimeViewDirective{std::string(kRestoreFull), std::nullopt, std::nullopt};
    } else if (const auto [first, last] = time_extent(session); std::isfinite(first) && std::isfinite(last)) {
      // The probe starts as a copy, so logs, wind and options match the real request. Only the leg
      // and the focus log survive from the filters, and the time range is widened, so that race,
      // polar or current time limits cannot shorten the leg being fitted.
      SelectionRequest fit = request;
      fit.reason = std::string(reason) + ":leg-time-view";
      fit.filters = default_selection_filters(request.filters.focus_log_id);
      fit.filters.selected_leg = request.filters.selected_leg;
      fit.time_range = {first, last, "all"};
      // Evaluated detached even when the intent itself will commit, because this result serves
      // only to find the window.
      auto fitted = resolve_selection_detached(session, fit);
      if (!fitted) return fail(std::move(fitted).error());
      const auto [start, end] = fit_window(session, *fitted);
      // Without a window of positive width there is no directive and the requested time range
      // stays. The selection below still runs.
      if (std::isfinite(start) && std::isfinite(end) && start < end) {
        out.directive = TimeViewDirective{std::string(kFitLeg), start, end};
        // The main selection must cover the window that the view will show, so this has to happen
        // before it is resolved.
        request.time_range = {start, end, fixed3(start) + ":" + fixed3(end)};
      }
    }
  }
  if (out.directive) operations.push_back("time-view:" + out.directive->action);
  auto resolved = intent.detached ? resolve_selection_detached(session, request) : resolve_selection(session, request);
  if (!resolved) return fail(std::move(resolved).error());
  // Recorded only after the error check, so a failed selection never appears as evaluated or
  // committed.
  operations.push_back(intent.detached ? "selection:evaluate" : "selection:commit");
  out.result = std::move(*resolved);
  return out;
}

}  // namespace bw::core
