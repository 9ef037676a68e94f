// Request clean-up, metric columns and the boat order of the race window.
#include "brightwake/core/windows/race/race_window_helpers.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "brightwake/core/metrics/speed_units.h"
#include "brightwake/core/windows/race/race_span_measurements.h"
#include "brightwake/core/windows/table/table_columns.h"
#include "brightwake/core/windows/window_context.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::core {

// Prepares the input and the row order of the race window: it tidies the requested logs, builds a
// metric column with its units and sorts the boats. The functions share no state and work only on
// what they are given. Sorting reads each row's entry for the selected race and, for target
// ranking, measures with distance_to_point_m.
inline constexpr std::string_view kRaceWindowLogIdCode = "race_window_log_id";

std::vector<RaceWindowLogRequest> filter_race_window_logs(std::vector<RaceWindowLogRequest> logs,
                                                          std::span<const std::string> open_log_ids,
                                                          std::vector<SessionDiagnostic>& diagnostics) {
  std::set<std::string> seen;
  std::size_t kept = 0;
  for (RaceWindowLogRequest& log : logs) {
    log.log_id = std::string(trim(log.log_id));
    // Ids are compared after trimming, so " a" and "a" are duplicates; the first request wins and
    // keeps its place.
    if (log.log_id.empty() || !seen.insert(log.log_id).second) continue;
    if (std::find(open_log_ids.begin(), open_log_ids.end(), log.log_id) == open_log_ids.end()) {
      diagnostics.push_back(
          core_error_with_detail(kRaceWindowLogIdCode, "Race log " + log.log_id + " is not open in this Core session"));
    }
    // Kept requests slide forward over dropped ones. The address test avoids moving an element
    // onto itself.
    if (&logs[kept] != &log) logs[kept] = std::move(log);
    ++kept;
  }
  logs.resize(kept);
  return logs;
}

RaceWindowColumn race_window_column_for_key(const ResidentSession& session, std::string_view key,
                                            std::string_view speed_unit) {
  RaceWindowColumn column = metric_table_column(session, key, speed_unit);
  // Replaces the units from the table column with those of the by-row speed conversion.
  column.units =
      metric_speed_by_row_units(session, key, window_value_definition(session, key), speed_unit, KmhKeys::converted)
          .units;
  return column;
}

// Target distance takes precedence when both ranking flags are set, and is sorted ascending,
// nearest first. Upwind distance alone sorts descending.
void sort_race_window_rows(std::vector<RaceWindowOrderRow>& rows, const RaceWindowRowSort& sort) {
  const bool descending = sort.rank_by_upwind_distance && !sort.rank_by_target_distance;
  const auto measure = [&](const RaceWindowOrderRow& row) -> std::optional<double> {
    const auto at = row.entries.find(sort.race_number);
    if (at == row.entries.end() || row.log == nullptr) return std::nullopt;
    const RaceWindowRowEntry& entry = at->second;
    std::optional<double> value;
    if (sort.rank_by_target_distance) {
      // If target ranking is asked for without a target, no row has a measure and the rows fall
      // back to their positions.
      if (sort.target) value = distance_to_point_m(*row.log, entry.sample_index, *sort.target);
    } else if (sort.rank_by_upwind_distance) {
      const ResidentColumn* updistabs = resolve_value_column(*row.log, "updistabs", std::nullopt);
      value = updistabs ? value_at(*updistabs, entry.sample_index) : std::nullopt;
      const ResidentColumn* upwindleg = resolve_value_column(*row.log, "upwindleg", std::nullopt);
      const std::optional<double> side = upwindleg ? value_at(*upwindleg, entry.sample_index) : std::nullopt;
      // Turns the distance toward the leg's direction: -120 on side -1 becomes 120, so further
      // along ranks higher on downwind legs too.
      if (value && side && *side != 0) *value *= std::copysign(1.0, *side);
    } else {
      value = entry.stored_value;
    }
    // NaN would break the consistent ordering that the sort requires, so such values count as
    // missing.
    if (value && !std::isfinite(*value)) value.reset();
    return value;
  };
  std::stable_sort(rows.begin(), rows.end(), [&](const RaceWindowOrderRow& a, const RaceWindowOrderRow& b) {
    const std::optional<double> ma = measure(a), mb = measure(b);
    if (ma && mb && *ma != *mb) return descending ? *ma > *mb : *ma < *mb;
    // Rows without a measure go last in both directions.
    if (ma.has_value() != mb.has_value()) return ma.has_value();
    return a.position < b.position;
  });
}

}  // namespace bw::core
