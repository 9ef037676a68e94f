// The track window's leg preview: one leg of the current race (or a shared all-day leg) drawn alone.
// Its time window is worked out through detached selections, so the committed selection never
// changes, and the request is rewritten to that leg's logs, rows and time window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/selection/selection_request.h"
#include "brightwake/core/selection/selection_result.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/windows/track/request/track_window_request.h"
#include "brightwake/foundation/result.h"

namespace bw::core {

inline constexpr std::string_view kLegPreviewNeedsPreviewPurpose = "Leg preview requires a detached preview purpose";
inline constexpr std::string_view kLegPreviewIdentityMismatch = "Preview identity kind does not match its Selection value";
inline constexpr std::string_view kDayLegPreviewEpisodeMissing = "Episode no longer exists";
inline constexpr std::string_view kLegPreviewPurpose = "leg-preview";
inline constexpr std::string_view kDayLegPreviewPurpose = "day-leg-preview";
inline constexpr std::string_view kDayLegPreviewValuePrefix = "day:";
// A larger step between two timestamped rows ends a time span.
inline constexpr double kLegPreviewSpanGapMs = 10000;

// One stretch of a log within the previewed leg: rows [start_index, end_index).
struct TrackLegPreviewSpan {
  std::string log_id;
  std::uint64_t start_index = 0;
  std::uint64_t end_index = 0;
  double start_ts_ms = 0;
  double end_ts_ms = 0;
  bool partial = false;

  static const json::RecordSpec& json_record();
  bool operator==(const TrackLegPreviewSpan&) const = default;
};

// One boat of an ordinary preview: the time ranges of its rows drawn around the leg.
struct TrackLegPreviewBoat {
  std::string log_id;
  std::string name;
  std::vector<TrackWindowTimeWindow> context;

  static const json::RecordSpec& json_record();
};

// `TrackLegPreview`, written under the payload's keys.
struct TrackLegPreview {
  std::string value;
  std::string label;                       // "scopeLabel"
  std::vector<TrackLegPreviewSpan> spans;  // "memberships"
  std::vector<TrackLegPreviewBoat> boats;  // empty for a shared all-day leg
  double from_ts_ms = 0;                   // "startTsMs"
  double to_ts_ms = 0;                     // "endTsMs"

  static const json::RecordSpec& json_record();
};

// The runs of rows of [start, end) whose "ts" is finite and grows by more than 0 and at most
// 10 s from one such row to the next; none without a "ts" column.
std::vector<TrackLegPreviewSpan> row_range_time_spans(const ResidentLog& log, std::uint64_t start, std::uint64_t end);

// Checks the preview and rewrites the request to the previewed leg (only on success): none when
// the request asks for no preview.
Result<std::optional<TrackLegPreview>, CoreError> build_leg_preview(ResidentSession& session,
                                                                   TrackWindowRequest& request);

// Steps both previews share.
// The preview's Selection request, or the failure under `code`.
Result<SelectionRequest, CoreError> read_preview_selection(const TrackWindowRequest& request, std::string_view code);
// Visible (when the request lists visible logs) and not hidden by its fleet role.
bool preview_shows_log(const TrackWindowRequest& request, std::string_view log_id);
// The detached resolution of the selection over [from, to] under `key`, intervals only.
Result<BrightwakeSelectionResult, CoreError> resolve_preview_window(ResidentSession& session, SelectionRequest selection,
                                                                   std::string key, double from_ts_ms, double to_ts_ms);
// A source row as the request's i32 row ranges hold it (saturating).
std::int32_t source_row_i32(std::uint64_t row);
// Draws only the given logs in the given time window, segment winners off, the preview's ranges
// standing for whole logs.
void restrict_request_to_preview(TrackWindowRequest& request, std::vector<std::string> log_ids, double from_ts_ms,
                                 double to_ts_ms);

}  // namespace bw::core
