// Row spans of the table and segments windows: the request's selection logs checked and turned
// into each log's sorted, disjoint spans, their split by tack, and what leg the spans cover.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/metrics/span_statistics.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/windows/window_requests.h"

namespace bw::core {

// Every failure of the selection logs, in request order: "<prefix>_selection_log" for a log id
// (trimmed) that names no open log, "<prefix>_selection_span" once per log with an empty or
// inverted span; both with the log id as sent. `window` is the name the messages use ("Table").
CoreError check_selection_logs(const ResidentSession& session, std::span<const TableWindowSelectionLog> selection_logs,
                               std::string_view code_prefix, std::string_view window);

// The log's spans, sorted and merged: those of every selection log whose id equals the log's byte
// for byte, or the session's selected rows when the request lists no selection log at all.
std::vector<MetricRowSpan> log_row_spans(const ResidentSession& session,
                                         std::span<const TableWindowSelectionLog> selection_logs,
                                         std::uint64_t log_handle, const ResidentLog& log);

struct SideSpans {
  std::vector<MetricRowSpan> port;
  std::vector<MetricRowSpan> starboard;
};
// Each span cut into its runs of port and starboard rows (a row is starboard when "starboard" is
// exactly 1); runs are not joined across spans.
SideSpans split_spans_by_side(const ResidentLog& log, std::span<const MetricRowSpan> spans);

struct SpanLegSummary {
  bool is_whole_leg = false;
  std::int64_t leg = 0;               // meaningful only for a whole leg
  double duration_ms = 0;             // time of the spans less the time on leg kind 0
  double leg_kind_minus_one_ms = 0;   // time on leg kind -1
  bool operator==(const SpanLegSummary&) const = default;
};
// Whether the spans cover exactly one whole leg, and how long they last on which leg kinds.
SpanLegSummary span_leg_summary(const ResidentLog& log, std::span<const MetricRowSpan> spans);

}  // namespace bw::core
