// Rows, cells, sorting, comparison modes and ranks of the table window.
#include "brightwake/core/windows/table/table_rows.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

#include "brightwake/core/session/list_orderings.h"
#include "brightwake/core/windows/metric_conversion.h"
#include "brightwake/core/windows/table/table_special_columns.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::core {

namespace {

using table_export::TableWindowRow;
using table_export::TableWindowSplitValue;
using table_export::TableWindowValue;
using table_export::TableWindowLegTarget;

// Leg summaries of logs on the same leg count as different when their durations differ by more.
constexpr double kSameDurationMs = 1;

// Synthetic keys that split by tack (rank keys never do).
bool synthetic_key_splits(std::string_view key) {
  return key == "vmg" || key == kTableProgressKey || key == kTableTimeKey || key == kTableDistanceKey ||
         key == kTableManeuversKey;
}

// The lookup yields a variant. Only its optional-number form can fill a numeric cell; any other
// form gives an empty one.
std::optional<double> special_value(const RaceTableSpecialValues& values, std::string_view key) {
  const SpecialColumnValue v = table_special_column_value(values, key);
  if (const auto* value = std::get_if<std::optional<double>>(&v)) return *value;
  return std::nullopt;
}

// A converted aggregate; a standard deviation of directions is a spread, not a bearing, so it takes
// only the speed factor.
std::optional<double> converted_aggregate(MetricValueConversion& conversion, MetricAggregateMode mode,
                                          std::optional<double> value, std::vector<SessionDiagnostic>& warnings) {
  if (mode == MetricAggregateMode::stdev && conversion.is_bearing) {
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return *value * conversion.speed_factor;
  }
  return convert_metric_value(conversion, value, warnings);
}

// Builds one table row for one log. It holds only references, so it must not outlive the input,
// and its warnings list belongs to a single log, which lets several builders run at once.
struct RowBuilder {
  const ResidentSession& session;
  const TableRowsInput& in;
  std::vector<SessionDiagnostic>& warnings;

  // Positions past the end give no value. build relies on this by using results.size() for a query
  // that was not found, which makes the two side positions after it empty as well.
  std::optional<double> aggregate_at(std::size_t position) const {
    return position < in.results.size() ? in.results[position].value : std::nullopt;
  }

  TableWindowRow build(const TableLogSpans& entry, const RaceRowMetrics& metrics) const {
    const ResidentLog& log = *entry.log.log;
    TableWindowRow row;
    row.logId = log.log_id;
    row.logHandle = entry.log.handle;
    row.title = display_name_or_unnamed(log.metadata.log_name);
    row.teamName = table_team_name(log.metadata);
    row.boatNumber = log.metadata.boat_number;
    row.fleetRole = entry.log.role;
    for (const MetricRowSpan& s : entry.spans) row.selectedSampleCount += s.end_row_exclusive - s.start_row;

    const bool split = in.request.portStarboardSplit;
    const RaceTableSpecialValues whole = race_row_special_values(metrics, TableSide::whole);
    const RaceTableSpecialValues port = race_row_special_values(metrics, TableSide::port);
    const RaceTableSpecialValues starboard = race_row_special_values(metrics, TableSide::starboard);
    // Keys and columns run in parallel, and each key adds exactly one cell in the same order.
    // rank_column later finds a cell by that index alone.
    for (std::size_t i = 0; i < in.keys.size(); ++i) {
      const std::string& key = in.keys[i];
      const TableWindowColumn& column = in.columns[i];
      TableWindowValue cell;
      cell.key = key;
      cell.comparisonKind = "none";
      std::optional<TableWindowSplitValue> side_values;
      // Synthetic keys take their value from the race metrics worked out for this log; all other
      // keys look up an aggregate from the query results and convert it.
      const bool synthetic = key == "vmg" || is_synthetic_table_key(key);
      if (synthetic) {
        cell.value = special_value(whole, key);
        if (split && synthetic_key_splits(key) && column.supports_port_starboard_split) {
          side_values = TableWindowSplitValue{special_value(port, key), special_value(starboard, key), "", ""};
        }
      } else {
        // The index gives the place of the whole-row result; with a split, port and starboard
        // follow directly. A position of 6 means 6 for the whole, 7 for port and 8 for starboard.
        const auto found = in.query_index.find({entry.log.handle, key});
        const std::size_t position = found == in.query_index.end() ? in.results.size() : found->second;
        const ValueDefinition definition = window_value_definition(session, key);
        MetricValueConversion conversion = prepare_metric_value_conversion(
            log, key, definition, entry.spans, window_speed_unit(in.request.speedUnit).unit,
            trim(in.request.bearingReference));
        // Replaces the factor set by the preparation step, so it has to come before the first
        // converted_aggregate call. Without a known factor the value is left unscaled.
        conversion.speed_factor =
            metric_speed_by_row_units(session, key, definition, window_speed_unit(in.request.speedUnit).unit,
                                      KmhKeys::as_stored)
                .factor.value_or(1.0);
        const MetricAggregateMode mode = in.request.aggregateMode;
        cell.value = converted_aggregate(conversion, mode, aggregate_at(position), warnings);
        if (position < in.results.size() && in.results[position].source) {
          cell.source = json::contract_to_value(*in.results[position].source);
        }
        if (split) {
          side_values = TableWindowSplitValue{converted_aggregate(conversion, mode, aggregate_at(position + 1), warnings),
                                              converted_aggregate(conversion, mode, aggregate_at(position + 2), warnings),
                                              "", ""};
        }
      }
      // Text is made from the converted value. The side texts, left empty in both branches above,
      // are filled here so that whole, port and starboard share one column format.
      cell.displayValue = format_table_value(cell.value, column);
      if (side_values) {
        side_values->portDisplayValue = format_table_value(side_values->port, column);
        side_values->starboardDisplayValue = format_table_value(side_values->starboard, column);
        row.splitValues.emplace(key, std::move(*side_values));
      }
      row.values.push_back(std::move(cell));
    }
    return row;
  }
};

// NaN and infinity count as no value, which keeps the comparison consistent. A key that no cell
// carries gives every row an empty value, leaving team name and log id to set the order.
std::optional<double> sort_value_of(const TableWindowRow& row, std::string_view key) {
  for (const TableWindowValue& cell : row.values) {
    if (cell.key == key) return cell.value && std::isfinite(*cell.value) ? cell.value : std::nullopt;
  }
  return std::nullopt;
}

// Sorts indices and moves the rows only afterwards, because the comparison still reads team names
// and log ids from their old places.
void sort_rows(std::vector<TableWindowRow>& rows, const std::string& key, bool descending) {
  std::vector<std::pair<std::optional<double>, std::size_t>> order;
  order.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) order.emplace_back(sort_value_of(rows[i], key), i);
  std::stable_sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
    const TableWindowRow& ra = rows[a.second];
    const TableWindowRow& rb = rows[b.second];
    return table_row_before({a.first, ra.teamName, ra.logId}, {b.first, rb.teamName, rb.logId}, descending);
  });
  std::vector<TableWindowRow> sorted;
  sorted.reserve(rows.size());
  for (const auto& [value, index] : order) sorted.push_back(std::move(rows[index]));
  rows = std::move(sorted);
}

struct FleetFlags {
  bool kind_minus_one_majority = false;
  bool same_leg_spread = false;
};

// Looks at the visible logs together to help choose how columns are compared. Both flags stay
// false for an empty list.
FleetFlags fleet_flags(std::span<const SpanLegSummary> summaries) {
  FleetFlags flags;
  double duration = 0, minus_one = 0;
  for (const SpanLegSummary& s : summaries) {
    duration += s.duration_ms;
    minus_one += s.leg_kind_minus_one_ms;
  }
  // More than half is required: of 100000 ms in total, 50000 is not a majority and 50001 is. A
  // total of 0 gives false.
  flags.kind_minus_one_majority = duration > 0 && duration / 2 < minus_one;
  if (summaries.size() >= 2) {
    const SpanLegSummary& first = summaries.front();
    bool same_leg = true, spread = false;
    for (const SpanLegSummary& s : summaries) {
      // Every summary must cover a whole leg with the same number as the first. Durations are also
      // held against the first: 300000 and 300001 ms count as equal, 300000 and 300002 do not.
      same_leg = same_leg && s.is_whole_leg && s.leg == first.leg;
      spread = spread || std::fabs(s.duration_ms - first.duration_ms) > kSameDurationMs;
    }
    flags.same_leg_spread = same_leg && spread;
  }
  return flags;
}

// Ranks the finite values of one column; rows without one keep no rank and no mark. Ties take
// consecutive ranks in row order, so the values 9, 7, 7, 5 with higher better get ranks 1, 2, 3,
// 4.
void rank_column(std::vector<TableWindowRow>& rows, std::size_t column, bool lower_is_better) {
  std::vector<std::pair<std::size_t, double>> pairs;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const auto& value = rows[r].values[column].value;
    if (value && std::isfinite(*value)) pairs.emplace_back(r, *value);
  }
  std::stable_sort(pairs.begin(), pairs.end(), [&](const auto& a, const auto& b) {
    return lower_is_better ? a.second < b.second : a.second > b.second;
  });
  if (pairs.empty()) return;
  const double first = pairs.front().second;
  const double last = pairs.back().second;
  // With one value, or with all values equal, nobody is best or worst. Otherwise ties at an end
  // share the mark: in 9, 9, 5 both nines are best, though their ranks are 1 and 2.
  const bool marks = pairs.size() > 1 && first != last;
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    TableWindowValue& cell = rows[pairs[k].first].values[column];
    cell.fleetRank = k + 1;
    cell.comparisonKind = marks && pairs[k].second == first ? "best" : marks && pairs[k].second == last ? "worst" : "none";
  }
}

}  // namespace

// Adds a mark when the log has a finish boundary: an interpolated one turns Alba into "≈ Alba
// [estimated finish]", any other choice into "? Alba [finish gap]". The marked text is also the
// name that sort_rows compares.
std::string table_team_name(const LogMetadata& metadata) {
  std::string name = display_name_or_unnamed(metadata.team_name);
  const auto& boundary = metadata.race_cut_finish_boundary;
  if (!boundary) return name;
  if (boundary->choice == "interpolated") return "\u2248 " + name + " [estimated finish]";
  return "? " + name + " [finish gap]";
}

TableRows build_table_rows(const ResidentSession& session, const TableRowsInput& in, Executor& executor) {
  TableRows out;
  const RaceRowMetricFlags flags = [&] {
    const SpecialColumnRequest asked = requested_special_columns(in.keys, in.request.portStarboardSplit);
    return RaceRowMetricFlags{asked.time, asked.distance, asked.maneuvers, asked.ranks, asked.pass_through};
  }();
  const WindowSpeedUnit unit = window_speed_unit(in.request.speedUnit);

  // Each log's progress, metrics and row are a part of their own; warnings keep the order of the logs.
  const std::size_t count = in.logs.size();
  // Sized before the parts start, so that each part writes only its own slot i and needs no lock,
  // and the result does not depend on which part finishes first.
  std::vector<ProgressDiagnostic> diagnostics(count);
  std::vector<std::optional<SpanLegSummary>> summaries(count);
  std::vector<std::vector<SessionDiagnostic>> log_warnings(count);
  out.rows.resize(count);
  run_parts(executor, count, [&](std::size_t i) {
    const TableLogSpans& entry = in.logs[i];
    const ResidentLog& log = *entry.log.log;
    std::vector<LegTargetPoint> targets;
    for (const TableWindowLegTarget& t : in.request.legTargets) {
      if (trim(t.logId) == log.log_id) targets.push_back({t.leg, t.x, t.y});
    }
    const LegProgress progress =
        log_progress_statistics(log, entry.spans, in.request.windDegrees, targets, in.request.portStarboardSplit);
    diagnostics[i] = leg_target_progress_diagnostic(log.log_id, progress);
    const RaceRowMetrics metrics = race_row_metrics(log, entry.spans, progress, unit.unit, flags);
    out.rows[i] = RowBuilder{session, in, log_warnings[i]}.build(entry, metrics);
    // Hidden logs still get a row at this stage but no summary, so they have no say in the fleet
    // flags.
    if (entry.log.role != FleetRole::hidden) summaries[i] = span_leg_summary(log, entry.spans);
  });
  std::vector<SpanLegSummary> visible_summaries;
  for (std::size_t i = 0; i < count; ++i) {
    for (SessionDiagnostic& w : log_warnings[i]) out.warnings.push_back(std::move(w));
    if (summaries[i]) visible_summaries.push_back(std::move(*summaries[i]));
  }

  // Sorting comes before hidden rows are dropped, and erase_if keeps the order of the rest.
  // Without a sort key the rows stay in the order of the logs.
  if (in.request.sortMetricKey) sort_rows(out.rows, normalize_table_metric_key(*in.request.sortMetricKey),
                                          in.request.sortDescending);
  // Has to happen before ranking, or hidden rows would take up ranks and best or worst marks.
  std::erase_if(out.rows, [](const TableWindowRow& r) { return r.fleetRole == FleetRole::hidden; });
  // The views point into the log ids of out.rows, so the rows must not be moved or changed while
  // the set is in use. Diagnostics keep the order of the logs, not that of the sorted rows.
  std::set<std::string_view> kept;
  for (const TableWindowRow& r : out.rows) kept.insert(r.logId);
  for (ProgressDiagnostic& d : diagnostics) {
    if (kept.contains(d.log_id)) out.progress_diagnostics.push_back(std::move(d));
  }

  const FleetFlags fleet = fleet_flags(visible_summaries);
  for (std::size_t c = 0; c < in.keys.size(); ++c) {
    const std::string_view mode =
        comparison_mode_of_column(session, in.keys[c], fleet.kind_minus_one_majority, fleet.same_leg_spread);
    // Recorded for every column, even one that is not ranked below.
    out.comparison_modes[in.keys[c]] = std::string(mode);
    // One row has nothing to be compared with, so its cells keep the "none" set when they were
    // built.
    if (out.rows.size() < 2) continue;
    const auto definition = value_definition_for_key(session, in.keys[c]);
    // Directions wrap around: 359 and 1 are two degrees apart, so ranking them by size would mean
    // nothing.
    if (definition && definition->is360_degrees) continue;
    // Every mode other than "lower" ranks the higher value first.
    rank_column(out.rows, c, mode == "lower");
  }
  return out;
}

}  // namespace bw::core
