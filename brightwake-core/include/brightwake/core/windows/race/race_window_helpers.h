// Small helpers of the race window: the clean-up of the logs a request names, the description of
// one metric's column, and the order of the boats within a leg.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/windows/table_export/table_export_cells.h"
#include "brightwake/core/windows/window_requests.h"
#include "brightwake/core/windows/window_routines.h"
#include "brightwake/json/record_fwd.h"

namespace bw::core {

// Trims each id, drops empty and repeated ids (the first stays) and reports each id that is not
// open ("race_window_log_id"); unknown ids stay in the list.
std::vector<RaceWindowLogRequest> filter_race_window_logs(std::vector<RaceWindowLogRequest> logs,
                                                          std::span<const std::string> open_log_ids,
                                                          std::vector<SessionDiagnostic>& diagnostics);

// How a metric of the race window reads: the table window's column.
using RaceWindowColumn = table_export::TableWindowColumn;
RaceWindowColumn race_window_column_for_key(const ResidentSession& session, std::string_view key,
                                            std::string_view speed_unit);

// One boat of a race window leg: its log, its place in the builder's list and, per race (or leg)
// number, the sample that represents it there with a progress value of the builder's own.
struct RaceWindowRowEntry {
  std::uint64_t sample_index = 0;
  double stored_value = 0;
};
struct RaceWindowOrderRow {
  const ResidentLog* log = nullptr;
  std::uint64_t position = 0;
  std::map<std::int32_t, RaceWindowRowEntry> entries;
};
struct RaceWindowRowSort {
  std::int32_t race_number = 0;
  bool rank_by_target_distance = false;
  std::optional<PlanePoint> target;
  bool rank_by_upwind_distance = false;
};
// By the distance to the target (nearest first), the signed upwind distance (furthest first) or the
// stored value (smallest first); rows without a measure last; ties by position.
void sort_race_window_rows(std::vector<RaceWindowOrderRow>& rows, const RaceWindowRowSort& sort);

}  // namespace bw::core
