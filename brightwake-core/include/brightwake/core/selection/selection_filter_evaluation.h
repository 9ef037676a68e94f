// The filter chain of one log: twelve steps, each skipped in its neutral setting or narrowing the
// rows by intersection (or subtraction for the "remove" modes), so active filters combine with AND.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/selection/resolved_selection_log.h"
#include "brightwake/core/selection/selection_filter_settings.h"
#include "brightwake/core/selection/selection_rows.h"

namespace bw::core {

RowRanges evaluate_selection_filters(const SelectionRequest& request, const SelectionFilterSettings& settings,
                                     const ResolvedSelectionLog& log, RowRanges rows, const RowRanges& rounding_windows);

// Rows inside sequence segments of the wanted leg kind ("upwind", "downwind", "offset").
RowRanges leg_kind_segment_rows(const ResolvedSelectionLog& log, std::string_view wanted);
// Rows inside sequence segments of the wanted tack side ("starboard", "port").
RowRanges tack_segment_rows(const ResolvedSelectionLog& log, std::string_view wanted);

// Merged rows of the maneuver window records of the wanted types (trimmed, lower-cased type).
RowRanges maneuver_window_rows(std::span<const json::Value> records, const ResidentLog& log,
                               std::span<const std::string> wanted_types);
// The tack and gybe windows, or windows around the rows the maneuver detection flagged.
RowRanges maneuver_step_rows(const SelectionRequest& request, const ResolvedSelectionLog& log);

// Rows the polar window's speed filter accepts.
RowRanges polar_speed_filter_rows(const SelectionRequest& request, const ResidentLog& log);

}  // namespace bw::core
