// One metric's samples of a log over its selected rows, read block by block: the graph payload and
// the graph inspection walk the same rows and differ only in where their lines break.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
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

// Calls `sample(row, t, v)` for each selected row with a finite time and a usable value (converted by
// the settings), `unusable()` for every other row, and `range_end()` after each selected range.
template <class Sample, class Unusable, class RangeEnd>
void for_each_metric_sample(const ResidentSession& session, const ResidentLog& log, const ResidentColumn& ts,
                            const GraphSampleSettings& settings, Sample&& sample, Unusable&& unusable,
                            RangeEnd&& range_end) {
  std::vector<double> times, values;
  for (const auto& [start, end] : selected_row_ranges(session, log.handle, log.length)) {
    for (std::uint64_t first = start; first < end; first += kGraphRowBlock) {
      const std::uint64_t last = std::min(end, first + kGraphRowBlock);
      read_column_rows(ts, first, last, times);
      read_column_rows(*settings.column, first, last, values);
      for (std::uint64_t i = 0; i < last - first; ++i) {
        const double t = times[i];
        std::optional<GraphSample> s;
        if (std::isfinite(t)) s = read_graph_sample(first + i, values[i], t, settings);
        if (s && std::isfinite(s->value)) sample(first + i, t, s->value);
        else unusable();
      }
    }
    range_end();
  }
}

// The sample settings of a metric column in a log: unit factor, bearing conversion to the target
// reference (with the log's declination, lat and lon columns) or magnitudes for absolute metrics.
GraphSampleSettings graph_sample_settings(const ResidentLog& log, const WindowMetricColumn& metric,
                                          std::string_view requested_key, const ValueDefinition& def,
                                          double unit_factor, std::string_view target_reference);

}  // namespace bw::core
