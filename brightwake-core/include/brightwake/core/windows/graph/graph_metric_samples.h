// One metric's samples of a log over its selected rows, read block by block: the graph payload and
// the graph inspection walk the same rows and differ only in where their lines break.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/windows/maneuver_visuals/maneuver_trace_kernels.h"
#include "brightwake/core/windows/window_context.h"
#include "brightwake/core/windows/window_shared.h"

namespace bw::core {

// Rows read from a column at a time: the block stays in cache while its samples are taken.
inline constexpr std::uint64_t kGraphRowBlock = 4096;
// Samples further apart than this break a line.
inline constexpr double kGraphMaxGapMs = 10000.0;

// Calls `block(first_row, last_row, times)` for each block of the log's selected rows with the rows'
// times, and `range_end()` after each selected range. The metrics of a log read each block of times
// once, all of them at a time.
template <class Block, class RangeEnd>
void for_each_selected_time_block(const ResidentSession& session, const ResidentLog& log, const ResidentColumn& ts,
                                  Block&& block, RangeEnd&& range_end) {
  std::vector<double> time_rows;
  for (const auto& [start, end] : selected_row_ranges(session, log.handle, log.length)) {
    for (std::uint64_t first = start; first < end; first += kGraphRowBlock) {
      const std::uint64_t last = std::min(end, first + kGraphRowBlock);
      block(first, last, column_rows_view(ts, first, last, time_rows));
    }
    range_end();
  }
}

// The sample values of rows [first, last) of the settings' column into `values`: NaN where a row has
// no finite time or no usable value. `stored_rows` is scratch.
inline void read_metric_sample_block(const GraphSampleSettings& settings, std::uint64_t first, std::uint64_t last,
                                     std::span<const double> times, std::vector<double>& stored_rows,
                                     std::vector<double>& values) {
  read_graph_sample_block(first, times, column_rows_view(*settings.column, first, last, stored_rows), settings, values);
}

// Calls `sample(row, t, v)` for each selected row with a finite time and a usable value (converted by
// the settings), `unusable()` for every other row, and `range_end()` after each selected range.
template <class Sample, class Unusable, class RangeEnd>
void for_each_metric_sample(const ResidentSession& session, const ResidentLog& log, const ResidentColumn& ts,
                            const GraphSampleSettings& settings, Sample&& sample, Unusable&& unusable,
                            RangeEnd&& range_end) {
  std::vector<double> stored_rows, values;
  for_each_selected_time_block(
      session, log, ts,
      [&](std::uint64_t first, std::uint64_t last, std::span<const double> times) {
        read_metric_sample_block(settings, first, last, times, stored_rows, values);
        for (std::size_t i = 0; i < values.size(); ++i) {
          if (std::isfinite(values[i])) sample(first + i, times[i], values[i]);
          else unusable();
        }
      },
      range_end);
}

// The column a graph line of `key` reads in a log: its windward or leg-wise variant when the point
// mode asks for one and the log has it, else the key's own column; nothing when the log has neither.
std::optional<WindowMetricColumn> graph_metric_column(const ResidentLog& log, std::string_view key,
                                                      std::string_view point_mode);

// The sample settings of a metric column in a log: unit factor, bearing conversion to the target
// reference (with the log's declination, lat and lon columns) or magnitudes for absolute metrics.
GraphSampleSettings graph_sample_settings(const ResidentLog& log, const WindowMetricColumn& metric,
                                          std::string_view requested_key, const ValueDefinition& def,
                                          double unit_factor, std::string_view target_reference);

}  // namespace bw::core
