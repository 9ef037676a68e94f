// The session's Lines state: its value in a new session and the refresh of its projection.
#include "brightwake/core/session/lines/lines_state.h"

#include <algorithm>

#include "brightwake/core/lines/race_file_lines.h"
#include "brightwake/core/session/resident_session.h"

namespace bw::core {
namespace {

// The smaller and the larger of a log's first and last time; only those two rows are read.
std::optional<LinesTimeRange> log_time_span(const ResidentSession& session, std::uint64_t handle) {
  const ResidentLog* log = session.log_for_handle(handle);
  // A handle without a log, a missing or empty ts column, or an end row without a value means no
  // span, and open_log_time_ranges leaves that log out.
  if (log == nullptr) return std::nullopt;
  const ResidentColumn* ts = find_column(*log, ColumnKind::core, "ts");
  if (ts == nullptr || ts->row_count == 0) return std::nullopt;
  const auto first = value_at(*ts, 0);
  if (!first) return std::nullopt;
  const auto last = value_at(*ts, ts->row_count - 1);
  if (!last) return std::nullopt;
  return LinesTimeRange{std::min(*first, *last), std::max(*first, *last)};
}

// The spans of the open logs that have one, in open order.
std::vector<LinesTimeRange> open_log_time_ranges(const ResidentSession& session) {
  std::vector<LinesTimeRange> ranges;
  for (std::uint64_t handle : session.log_order) {
    if (const auto span = log_time_span(session, handle)) ranges.push_back(*span);
  }
  return ranges;
}

// Keeps the entries inside an open log, drops the start slots and fills them from the observations
// nearest the earliest log start.
LinesResult<LineSelection> automatic_start(const LinesState& state, LineSelection copy,
                                           const std::vector<LinesTimeRange>& ranges) {
  for (LineSlot slot : kLineSlots) {
    std::optional<LineSelectionEntry>& entry = line_slot(copy, slot);
    if (!entry) continue;
    const double t = entry->value.ts_ms;
    // Both ends count as inside, but the gap between two logs does not: with logs at 100 to 200
    // and 500 to 600, an entry at 200 stays and one at 300 goes. With no ranges, every filled slot
    // is cleared.
    const bool inside = std::any_of(ranges.begin(), ranges.end(),
                                    [&](const LinesTimeRange& r) { return r.from_ts_ms <= t && t <= r.to_ts_ms; });
    if (!inside) BW_TRY_STATUS(set_line_slot_entry(copy, line_slot_name(slot), std::nullopt));
  }
  // This must come before the early return, so that a selection made without any log span leaves
  // with no start at all.
  for (LineSlot slot : {LineSlot::start_port, LineSlot::start_starboard, LineSlot::start_time}) line_slot(copy, slot).reset();
  if (ranges.empty()) return copy;
  double anchor = ranges.front().from_ts_ms;
  for (const LinesTimeRange& r : ranges) anchor = std::min(anchor, r.from_ts_ms);
  const LinesQuery query = lines_query(ranges, kMaxLinesPageSize, false);
  auto nearest = resolve_normalized_nearest_start(state.observations, query, copy, anchor, copy.saved_at_ms);
  if (!nearest) return nearest.failure();
  copy = std::move(nearest->selection);
  // The start time is looked up a second time, now near the line ends just found instead of the
  // log start. With both ends the earlier one counts, so 1200 and 1150 give 1150; with neither,
  // the start time of the first pass stays.
  if (copy.start_port || copy.start_starboard) {
    double end_anchor = copy.start_port ? copy.start_port->value.ts_ms : copy.start_starboard->value.ts_ms;
    if (copy.start_port && copy.start_starboard) end_anchor = std::min(end_anchor, copy.start_starboard->value.ts_ms);
    auto signal = resolve_normalized_nearest_start(state.observations, query, copy, end_anchor, copy.saved_at_ms);
    if (!signal) return signal.failure();
    // Only the start time is taken from the second pass, even when it is empty; the two ends keep
    // the entries of the first.
    copy.start_time = std::move(signal->selection.start_time);
  }
  return copy;
}

}  // namespace

void invalidate_line_state(LinesState& state) {
  if (state.context_open) state.open_log_ids.clear();
}

LinesState build_default_lines_projection() {
  LinesState state;
  // Built from no observations. The return type cannot carry a failure, so a failed build leaves
  // the projection as LinesState initialises it.
  auto projection = build_lines_projection({}, state.current_query, effective_line_selection(state), false);
  if (projection) state.projection = std::move(projection).value();
  return state;
}

RaceFileLinesResolution effective_line_selection(const LinesState& state) {
  return resolve_race_file_lines(state.session_selection, state.embedded_race_lines, state.persisted_selection);
}

CoreError lines_error_to_diagnostics(const LinesError& error) { return boxed_core_error_owned(error.code, error.message); }

Result<void, CoreError> run_lines_query(ResidentSession& session, bool allow_auto_start) {
  LinesState& state = session.lines;
  RaceFileLinesResolution effective = effective_line_selection(state);
  if (allow_auto_start && state.auto_start_pending) {
    // Cleared before the attempt, so one request gives one try: with no open log, with embedded
    // race lines or after a failure, later calls do not try again until the flag is set anew.
    state.auto_start_pending = false;
    if (!session.logs.empty() && state.embedded_race_lines.empty()) {
      auto picked = automatic_start(state, effective.selection, open_log_time_ranges(session));
      if (!picked) return fail(lines_error_to_diagnostics(picked.error()));
      // Pins and session selection change only after a successful pick. The effective selection
      // must then be resolved again, because the one read at the top predates the new session
      // selection.
      state.current_query.pinned_observation_ids.clear();
      state.session_selection = std::move(picked).value();
      effective = effective_line_selection(state);
    }
  }
  auto projection = build_normalized_lines_projection(state.observations, state.current_query, effective, false);
  if (!projection) return fail(lines_error_to_diagnostics(projection.error()));
  state.projection = std::move(projection).value();
  return {};
}

}  // namespace bw::core
