// The shared all-day leg preview: the episode's window with its margin, the day boats recorded
// on the episode's day, and one span per boat entry and selected row range.
#include "brightwake/core/windows/track/request/track_day_leg_preview.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "brightwake/core/legs/shared_day_state.h"
#include "brightwake/core/selection/selection_utilities.h"

namespace bw::core {
namespace {

CoreError day_preview_error(std::string_view message) {
  return boxed_core_error_owned(kDayLegPreviewInvalidCode, std::string(message));
}

// Floor, not truncation, keeps days equally long around zero: one millisecond before it belongs to
// day -1, not day 0.
double day_of(double ts_ms) { return std::floor(ts_ms / kDayLegPreviewDayMs); }

// A recording span of the boat reaches into [from, to] and its days include the episode's day.
bool recorded_on_episode_day(const SharedDayDetection& boat, double from, double to, double episode_day) {
  return std::any_of(boat.recording.begin(), boat.recording.end(), [&](const SharedDayTimeSpan& span) {
    return span.start_ts_ms <= to && span.end_ts_ms >= from && day_of(span.start_ts_ms) <= episode_day &&
           episode_day <= day_of(span.end_ts_ms);
  });
}

}  // namespace

// Without a preview value this succeeds with no spans and leaves the request alone. Otherwise it
// finds the episode, picks the eligible boats, resolves the window's selection and cuts each
// boat's entries to the selected rows.
Result<std::vector<TrackLegPreviewSpan>, CoreError> build_day_leg_preview(ResidentSession& session,
                                                                          TrackWindowRequest& request) {
  if (!request.leg_preview_value) return std::vector<TrackLegPreviewSpan>();
  const std::string& value = *request.leg_preview_value;
  // Held across the resolution, which may replace the session's leg cache.
  const std::shared_ptr<const SharedDayLegState> state = session.leg_cache.shared_day;
  // Points into the projection owned by state, so it stays valid only while state is held.
  const SharedDayEpisode* episode = nullptr;
  if (state) {
    for (const SharedDayEpisode& e : state->projection.episodes) {
      if (e.id == value) {
        episode = &e;
        break;
      }
    }
  }
  if (episode == nullptr) return fail(day_preview_error(kDayLegPreviewEpisodeMissing));
  auto selection = read_preview_selection(request, kDayLegPreviewInvalidCode);
  if (!selection) return fail(std::move(selection).error());

  const double from = episode->start_ts_ms - kDayLegPreviewMarginMs;
  const double to = episode->end_ts_ms + kDayLegPreviewMarginMs;
  const double episode_day = day_of(episode->start_ts_ms);
  std::vector<std::string> eligible;  // the detections are keyed, so in id order
  for (const auto& [log_id, boat] : state->projection.detections) {
    if (preview_shows_log(request, log_id) && recorded_on_episode_day(boat, from, to, episode_day)) {
      eligible.push_back(log_id);
    }
  }
  if (eligible.empty()) return fail(day_preview_error(kDayLegPreviewNoBoats));

  // Set before the selection is moved into the resolution, so that a single chosen leg does not
  // narrow the all-day window.
  selection->filters.selected_leg = "all";
  std::string key = "day-preview:" + value + ":" + number_text(from) + ":" + number_text(to);
  auto resolved = resolve_preview_window(session, std::move(selection).value(), std::move(key), from, to);
  if (!resolved) return fail(std::move(resolved).error());

  std::map<std::string, std::vector<std::int32_t>> ranges;
  // Creates an empty list for each eligible boat, so one without selected rows still has an entry
  // in the request's ranges. The lookup below then drops intervals of other logs.
  for (const std::string& id : eligible) ranges[id];
  for (const SelectionLogIntervals& entry : resolved->intervals_by_log) {
    const auto at = ranges.find(entry.log_id);
    if (at == ranges.end()) continue;
    for (const SelectionInterval& interval : entry.intervals) {
      // Ranges are flat: start and exclusive end alternate, so [10, 20) and [30, 40) become 10,
      // 20, 30, 40. The span loop relies on that pairing.
      at->second.push_back(source_row_i32(interval.start_index));
      at->second.push_back(source_row_i32(interval.end_index_exclusive));
    }
  }

  std::vector<TrackLegPreviewSpan> spans;
  for (const EpisodeMembership& member : episode->memberships) {
    const auto at = ranges.find(member.log_id);
    if (at == ranges.end()) continue;
    const auto handle = log_handle_for_id(session, member.log_id);
    const ResidentLog* log = handle ? session.log_for_handle(*handle) : nullptr;
    const ResidentColumn* ts = log ? find_core_column(*log, "ts") : nullptr;
    const auto ts_at = [&](std::uint64_t row, double fallback) {
      const std::optional<double> t = ts ? value_at(*ts, row) : std::nullopt;
      return t.value_or(fallback);
    };
    const std::vector<std::int32_t>& pairs = at->second;
    for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
      // Negative rows are raised to 0 before the cast, which would otherwise wrap them to huge
      // unsigned values.
      const auto a = static_cast<std::uint64_t>(std::max(pairs[i], 0));
      const auto b = static_cast<std::uint64_t>(std::max(pairs[i + 1], 0));
      const std::uint64_t start = std::max(member.start_index, a);
      const std::uint64_t end = std::min(member.end_index, b);
      // Also guarantees end is at least 1, so end - 1 below cannot wrap.
      if (start >= end) continue;
      // An entry of rows [100, 500) with the selected range [200, 400) gives the span [200, 400)
      // and counts as cut. Its end time is read at row 399, the last row inside.
      const bool cut = start > member.start_index || end < member.end_index;
      spans.push_back(TrackLegPreviewSpan{member.log_id, start, end, ts_at(start, member.start_ts_ms),
                                          ts_at(end - 1, member.end_ts_ms), cut || member.partial});
    }
  }

  // Comes after the last failing return and after the spans are built, because eligible and ranges
  // are moved from here.
  restrict_request_to_preview(request, std::move(eligible), from, to);
  request.selection_source_ranges_by_log = std::move(ranges);
  return spans;
}

}  // namespace bw::core
