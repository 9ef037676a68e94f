// The ordinary leg preview: the leg's time window from a detached selection over the eligible
// logs' whole time, then the rows around it from a second detached selection over every leg.
#include "brightwake/core/windows/track/request/track_leg_preview.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <utility>

#include "brightwake/core/legs/shared_day_state.h"
#include "brightwake/core/selection/selection_resolution.h"
#include "brightwake/core/text/line_split.h"
#include "brightwake/core/windows/fleet_role_scope.h"
#include "brightwake/core/windows/track/request/track_day_leg_preview.h"
#include "brightwake/json/record.h"

namespace bw::core {

using json::field;

const json::RecordSpec& TrackLegPreviewSpan::json_record() {
  using R = TrackLegPreviewSpan;
  // The spec is a function-local static: it is built on the first call and every later call
  // returns a reference to the same object. The quoted names are what the JSON carries, so
  // renaming a C++ member leaves the written text alone, while changing a quoted name changes it
  // for every reader.
  static const json::RecordSpec record_spec(
      "TrackLegPreviewMembership",
      {field("logId", &R::log_id), field("startIndex", &R::start_index), field("endIndex", &R::end_index),
       field("startTsMs", &R::start_ts_ms), field("endTsMs", &R::end_ts_ms), field("partial", &R::partial)});
  return record_spec;
}

const json::RecordSpec& TrackLegPreviewBoat::json_record() {
  using R = TrackLegPreviewBoat;
  static const json::RecordSpec record_spec(
      "TrackLegPreviewBoat", {field("logId", &R::log_id), field("name", &R::name), field("context", &R::context)});
  return record_spec;
}

const json::RecordSpec& TrackLegPreview::json_record() {
  using R = TrackLegPreview;
  static const json::RecordSpec record_spec(
      "TrackLegPreview", {field("value", &R::value), field("scopeLabel", &R::label), field("memberships", &R::spans),
                          field("boats", &R::boats), field("startTsMs", &R::from_ts_ms),
                          field("endTsMs", &R::to_ts_ms)});
  return record_spec;
}

// Cuts the rows [start, end) into runs whose times rise by no more than kLegPreviewSpanGapMs per
// step. A row without a time is skipped but does not end the run: times 1000, none, 1200 on rows
// 5, 6, 7 give one span, rows 5 to 8, when the limit is at least 200. A log without a "ts" column
// gives no spans.
std::vector<TrackLegPreviewSpan> row_range_time_spans(const ResidentLog& log, std::uint64_t start, std::uint64_t end) {
  std::vector<TrackLegPreviewSpan> spans;
  const ResidentColumn* ts = find_core_column(log, "ts");
  if (ts == nullptr) return spans;
  end = std::min(end, log.length);
  std::optional<TrackLegPreviewSpan> run;
  for (std::uint64_t row = start; row < end; ++row) {
    const std::optional<double> t = value_at(*ts, row);
    if (!t) continue;
    // The comparison is strict, so a repeated time closes the run just as a step backwards does.
    // Each span therefore has strictly rising times, and its last time is also its latest.
    if (run && *t > run->end_ts_ms && *t - run->end_ts_ms <= kLegPreviewSpanGapMs) {
      run->end_index = row + 1;
      run->end_ts_ms = *t;
      continue;
    }
    if (run) spans.push_back(std::move(*run));
    run = TrackLegPreviewSpan{log.log_id, row, row + 1, *t, *t, false};
  }
  // The loop stores a run when the next one begins, so the last run has to be stored here.
  if (run) spans.push_back(std::move(*run));
  return spans;
}

// Both failures carry the caller's code, which lets different preview kinds share this reader and
// still report under their own code.
Result<SelectionRequest, CoreError> read_preview_selection(const TrackWindowRequest& request, std::string_view code) {
  if (!request.leg_preview_selection_json) {
    return fail(boxed_core_error_owned(code, std::string(kLegPreviewNeedsFreshSelection)));
  }
  auto selection = parse_selection_request_json(*request.leg_preview_selection_json);
  if (!selection) return fail(boxed_core_error_owned(code, std::string(kLegPreviewInvalidSelection)));
  return std::move(selection).value();
}

// An empty visible list hides nothing; a filled one admits just the ids it names. The fleet role
// scope can still hide a log that the list admits.
bool preview_shows_log(const TrackWindowRequest& request, std::string_view log_id) {
  const auto& visible = request.visible_log_ids;
  if (!visible.empty() && std::find(visible.begin(), visible.end(), log_id) == visible.end()) return false;
  return !is_fleet_role_hidden(request.fleet_role_scope, log_id);
}

// The selection is taken by value, so the new time range and the forced options stay in this copy
// and the caller can reuse its own selection for a second pass. Any time range the selection came
// with is replaced.
Result<BrightwakeSelectionResult, CoreError> resolve_preview_window(ResidentSession& session, SelectionRequest selection,
                                                                   std::string key, double from_ts_ms,
                                                                   double to_ts_ms) {
  selection.time_range = SelectionTimeRange{from_ts_ms, to_ts_ms, std::move(key)};
  selection.options.skip_filter_refresh = false;
  selection.options.allow_filter_rebuild = true;
  selection.options.intervals_only = true;
  return resolve_selection_detached(session, selection);
}

// Caps the row before narrowing: row 3,000,000,000 becomes 2,147,483,647, where a bare cast would
// turn it negative.
std::int32_t source_row_i32(std::uint64_t row) {
  return static_cast<std::int32_t>(std::min<std::uint64_t>(row, std::numeric_limits<std::int32_t>::max()));
}

void restrict_request_to_preview(TrackWindowRequest& request, std::vector<std::string> log_ids, double from_ts_ms,
                                 double to_ts_ms) {
  request.visible_log_ids = std::move(log_ids);
  request.time_window = TrackWindowTimeWindow{from_ts_ms, to_ts_ms};
  // The request has no absent mode: "none" is the text that switches segment winners off.
  request.segment_winner_mode = "none";
  request.whole_log_preview = true;
}

namespace {

// Closed at both ends: a sample exactly at end still belongs to the pair.
struct TimePair {
  double start = 0;
  double end = 0;
};

// Half open: end is the row after the last one, so a run of the single row 7 is {7, 8}.
struct RowRun {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

// Sorted by start; a pair starting at or before the end of the last one extends it.
template <class Pair>
std::vector<Pair> merge_sorted_pairs(std::vector<Pair> pairs) {
  std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.start < b.start; });
  std::vector<Pair> merged;
  for (const Pair& p : pairs) {
    if (!merged.empty() && p.start <= merged.back().end) {
      // The larger end is kept because a pair may lie wholly inside the one before it: {10, 30}
      // followed by {15, 20} must stay {10, 30}.
      merged.back().end = std::max(merged.back().end, p.end);
    } else {
      merged.push_back(p);
    }
  }
  return merged;
}

// Needs the pairs sorted and disjoint, as merge_sorted_pairs leaves them, because it searches by
// end. With {10, 30} and {40, 50}, time 35 finds {40, 50}, whose start is later, so it is outside;
// time 30 finds {10, 30} and is inside.
bool inside_leg_window(std::span<const TimePair> window, double ts) {
  const auto at = std::lower_bound(window.begin(), window.end(), ts,
                                   [](const TimePair& p, double t) { return p.end < t; });
  return at != window.end() && at->start <= ts;
}

// The pointer refers into the result and is good for as long as the result lives unchanged. Null
// means the log has no entry, which differs from an entry with an empty list.
const std::vector<SelectionInterval>* intervals_of(const BrightwakeSelectionResult& result, std::string_view log_id) {
  for (const SelectionLogIntervals& entry : result.intervals_by_log) {
    if (entry.log_id == log_id) return &entry.intervals;
  }
  return nullptr;
}

bool shared_day_boat(const ResidentSession& session, std::string_view log_id) {
  const auto& state = session.leg_cache.shared_day;
  if (!state || !state->built_with_shared_day_legs) return false;
  return state->projection.detections.find(std::string(log_id)) != state->projection.detections.end();
}

bool is_race_log(const ResidentLog& log) {
  if (log.metadata.is_sail_gp_csv) return true;
  return !trimmed_or_default(log.metadata.race_type, "").empty();
}

CoreError leg_preview_error(std::string_view message) {
  return boxed_core_error_owned(kLegPreviewInvalidCode, std::string(message));
}

// Every failure returns before the request is changed, so a failed preview leaves the caller's
// request as it was. Keep new checks above the call to restrict_request_to_preview.
Result<TrackLegPreview, CoreError> build_ordinary_leg_preview(ResidentSession& session, TrackWindowRequest& request,
                                                              const std::string& value) {
  if (!parse_finite_decimal(value)) return fail(leg_preview_error(kLegPreviewNeedsNumericLeg));
  auto selection = read_preview_selection(request, kLegPreviewInvalidCode);
  if (!selection) return fail(std::move(selection).error());

  // A set drops duplicate ids and sorts them, and that order carries through to the boats and to
  // the request's visible logs.
  std::set<std::string> eligible;
  for (const std::string& id : selection->open_log_ids) {
    if (preview_shows_log(request, id) && !shared_day_boat(session, id)) eligible.insert(id);
  }
  if (eligible.empty()) return fail(leg_preview_error(kLegPreviewNoEligibleLogs));
  const auto open_log = [&](const std::string& id) -> const ResidentLog* {
    const auto handle = log_handle_for_id(session, id);
    return handle ? session.log_for_handle(*handle) : nullptr;
  };

  // The infinities remain if no eligible log has a single timestamp, and the finite test after the
  // loop turns that case into an error.
  double first_ts = std::numeric_limits<double>::infinity();
  double last_ts = -std::numeric_limits<double>::infinity();
  for (const std::string& id : eligible) {
    const ResidentLog* log = open_log(id);
    const ResidentColumn* ts = log ? find_core_column(*log, "ts") : nullptr;
    if (ts == nullptr) continue;
    for (std::uint64_t row = 0; row < log->length; ++row) {
      if (const auto t = value_at(*ts, row)) {
        first_ts = std::min(first_ts, *t);
        last_ts = std::max(last_ts, *t);
      }
    }
  }
  if (!std::isfinite(first_ts) || !std::isfinite(last_ts)) {
    return fail(leg_preview_error(kLegPreviewNoTimestampedContext));
  }

  // The value goes into the key text with a suffix for each pass: value "3" gives
  // "leg-preview:3:full" here and "leg-preview:3:context" for the second pass, so the two windows
  // never share a key.
  auto leg = resolve_preview_window(session, *selection, "leg-preview:" + value + ":full", first_ts, last_ts);
  if (!leg) return fail(std::move(leg).error());
  std::vector<TrackLegPreviewSpan> spans;
  for (const SelectionLogIntervals& entry : leg->intervals_by_log) {
    const ResidentLog* log = eligible.count(entry.log_id) ? open_log(entry.log_id) : nullptr;
    if (log == nullptr) continue;
    for (const SelectionInterval& interval : entry.intervals) {
      auto found = row_range_time_spans(*log, interval.start_index, interval.end_index_exclusive);
      spans.insert(spans.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
  }
  if (spans.empty()) return fail(leg_preview_error(kLegPreviewNoSamples));
  std::vector<TimePair> pairs;
  pairs.reserve(spans.size());
  for (const TrackLegPreviewSpan& s : spans) pairs.push_back({s.start_ts_ms, s.end_ts_ms});
  // Spans of different boats overlap in time, so their union is taken. The list is not empty here,
  // since spans was checked, and being sorted and disjoint its front holds the earliest time and
  // its back the latest.
  const std::vector<TimePair> window = merge_sorted_pairs(std::move(pairs));
  const double from_ts = window.front().start;
  const double to_ts = window.back().end;

  std::string label;
  if (selection->filters.selected_race == "all") {
    const bool races = std::any_of(eligible.begin(), eligible.end(), [&](const std::string& id) {
      const ResidentLog* log = open_log(id);
      return log != nullptr && is_race_log(*log);
    });
    label = races ? "All races" : "All logs";
  } else {
    label = "Race " + selection->filters.selected_race;
  }

  SelectionRequest context_selection = *selection;
  context_selection.filters.selected_leg = "all";
  auto context = resolve_preview_window(session, std::move(context_selection), "leg-preview:" + value + ":context",
                                        from_ts, to_ts);
  if (!context) return fail(std::move(context).error());

  std::map<std::string, std::vector<std::int32_t>> ranges;
  std::vector<TrackLegPreviewBoat> boats;
  for (const std::string& id : eligible) {
    const ResidentLog* log = open_log(id);
    if (log == nullptr) continue;
    // The entry is created before the checks below, so every eligible open log has a key in the
    // ranges, with an empty list when nothing is found for it.
    std::vector<std::int32_t>& entry = ranges[id];
    const ResidentColumn* ts = find_core_column(*log, "ts");
    const std::vector<SelectionInterval>* intervals = intervals_of(*context, id);
    if (ts == nullptr || intervals == nullptr) continue;
    std::vector<RowRun> runs;
    for (const SelectionInterval& interval : *intervals) {
      const std::uint64_t end = std::min(interval.end_index_exclusive, log->length);
      for (std::uint64_t row = interval.start_index; row < end; ++row) {
        const auto t = value_at(*ts, row);
        // The second selection covers from_ts to to_ts in one piece, but the leg window may have
        // gaps between its pairs. Rows that fall in such a gap are dropped here, one by one.
        if (!t || !inside_leg_window(window, *t)) continue;
        // Rows that follow on directly extend the run: kept rows 4, 5 and 7 give {4, 6} and {7,
        // 8}.
        if (!runs.empty() && runs.back().end == row) {
          runs.back().end = row + 1;
        } else {
          runs.push_back({row, row + 1});
        }
      }
    }
    // Written as [start, end) pairs: every reader of the request takes the ranges so.
    TrackLegPreviewBoat boat{id, log->metadata.team_name.empty() ? id : log->metadata.team_name, {}};
    // Selection intervals may overlap or touch, so the runs are merged before they are written and
    // no row is listed twice.
    for (const RowRun& run : merge_sorted_pairs(std::move(runs))) {
      entry.push_back(source_row_i32(run.start));
      entry.push_back(source_row_i32(run.end));
      for (const TrackLegPreviewSpan& span : row_range_time_spans(*log, run.start, run.end)) {
        boat.context.push_back(TrackWindowTimeWindow{span.start_ts_ms, span.end_ts_ms});
      }
    }
    // A boat without any context time is left out of the list, though its entry in the ranges
    // stays.
    if (!boat.context.empty()) boats.push_back(std::move(boat));
  }

  restrict_request_to_preview(request, std::vector<std::string>(eligible.begin(), eligible.end()), from_ts, to_ts);
  request.selection_source_ranges_by_log = std::move(ranges);
  return TrackLegPreview{value, std::move(label), std::move(spans), std::move(boats), from_ts, to_ts};
}

}  // namespace

// An empty optional is a success meaning that no preview was asked for, so callers have to tell it
// apart from an error.
Result<std::optional<TrackLegPreview>, CoreError> build_leg_preview(ResidentSession& session,
                                                                   TrackWindowRequest& request) {
  if (!request.leg_preview_value) return std::optional<TrackLegPreview>();
  const std::string value = *request.leg_preview_value;
  if (request.purpose != kLegPreviewPurpose && request.purpose != kDayLegPreviewPurpose) {
    return fail(leg_preview_error(kLegPreviewNeedsPreviewPurpose));
  }
  // A request without a kind counts as "day", so an ordinary leg has to name its kind or it fails
  // the identity check below. A day leg passes with either preview purpose, an ordinary one just
  // with kLegPreviewPurpose.
  const std::string_view kind = request.leg_preview_kind ? std::string_view(*request.leg_preview_kind) : "day";
  const bool day = value.starts_with(kDayLegPreviewValuePrefix);
  const bool identity_matches = day ? kind == "day" : (kind == "ordinary" && request.purpose == kLegPreviewPurpose);
  if (!identity_matches) return fail(leg_preview_error(kLegPreviewIdentityMismatch));
  if (!day) {
    auto preview = build_ordinary_leg_preview(session, request, value);
    if (!preview) return fail(std::move(preview).error());
    return std::optional<TrackLegPreview>(std::move(preview).value());
  }
  auto spans = build_day_leg_preview(session, request);
  if (!spans) return fail(std::move(spans).error());
  TrackLegPreview preview;
  preview.value = value;
  preview.label = "Shared all-day leg";
  preview.spans = std::move(spans).value();
  // Read after the day builder has run, since the builder receives the request as mutable. A bound
  // missing from the window is reported as 0.
  if (request.time_window) {
    preview.from_ts_ms = request.time_window->from_ts_ms.value_or(0);
    preview.to_ts_ms = request.time_window->to_ts_ms.value_or(0);
  }
  return std::optional<TrackLegPreview>(std::move(preview));
}

}  // namespace bw::core
