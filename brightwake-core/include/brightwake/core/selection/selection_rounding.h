// Mark roundings of a selection: the candidates found from leg changes, where each happened along
// the wind, and the rounding windows (with the fleet-wide cut positions in overall mode).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "brightwake/core/selection/resolved_selection_log.h"
#include "brightwake/core/selection/selection_filter_settings.h"
#include "brightwake/core/selection/selection_rows.h"
#include "brightwake/json/record.h"

namespace bw::core {

struct SelectionRoundingCandidate {
  std::string race_id;
  std::vector<double> offset_legs;  // offset legs passed between the two legs, each once
  std::string kind;                 // "windward" or "leeward"
  std::string transition_key;       // "<race>|<from>><to>|<kind>"
  std::uint64_t handle = 0;
  std::uint64_t change_row = 0;    // first row of the leg after fromLeg
  std::uint64_t rounding_row = 0;  // first row of toLeg
  double from_leg = 0;
  double to_leg = 0;
};

// Leg number text -> lower-cased label, the later entry winning.
LegTypeLabelMap leg_type_label_map(const SelectionRequest& request);

// In log order, then row order; reduced to one rounding event when the request names one.
std::vector<SelectionRoundingCandidate> find_rounding_candidates(const SelectionRequest& request,
                                                        const SelectionFilterSettings& settings,
                                                        const std::vector<ResolvedSelectionLog>& logs);
bool matches_rounding_event(const SelectionRoundingCandidate& candidate, const SelectionRoundingEventRef& event);

struct RoundingPosition {
  double y = 0;  // along the wind, metres
  double ts = 0;
  std::string log_id;
};
// Where the candidate rounded along the wind: the stored gate detection of the log, else the boat's
// own position at the change row.
std::optional<RoundingPosition> resolve_rounding_position(const SelectionRequest& request,
                                                          const std::vector<ResolvedSelectionLog>& logs,
                                                          const SelectionRoundingCandidate& candidate);

// The first run of consecutive rows whose time lies within t to t + s seconds (ms, inclusive).
std::optional<RowRange> first_rows_in_window(const ResidentLog& log, double t, double s);

struct RoundingWindows {
  std::vector<RoundingCutPosition> cut_positions;
  RowRangesByLog windows;  // every resolved log has an entry
};
RoundingWindows select_rounding_windows(const SelectionRequest& request, const SelectionFilterSettings& settings,
                                        const std::vector<ResolvedSelectionLog>& logs);

struct FilteredRows {
  std::vector<RoundingCutPosition> cut_positions;
  RowRangesByLog rows;
};
// The filter chain of every resolved log, with the rounding windows built first when needed.
FilteredRows select_rows_by_filters(const SelectionRequest& request, const SelectionFilterSettings& settings,
                                    const std::vector<ResolvedSelectionLog>& logs);

}  // namespace bw::core
