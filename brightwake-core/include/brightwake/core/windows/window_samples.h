// What the statistics windows share of a log's samples: the finite values of a column inside the
// selected row ranges, sorted, and the value keys the open logs offer to the metric pickers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "brightwake/core/metrics/span_statistics.h"
#include "brightwake/core/session/resident_session.h"

namespace bw::core {

using SampleRange = std::pair<std::uint64_t, std::uint64_t>;  // start row, end row exclusive

// The finite values of the rows inside the ranges (magnitudes when `absolute`), ascending.
std::vector<double> collect_sorted_samples(const ResidentColumn& column, std::span<const SampleRange> ranges,
                                           std::uint64_t row_count, bool absolute);

// The ranges as the row spans the metric conversion takes.
std::vector<MetricRowSpan> row_spans_of_ranges(std::span<const SampleRange> ranges);

// The normalized keys of the open logs' columns other than core ones and the windward and
// leg-wise companions, sorted by bytes without repeats.
std::vector<std::string> listed_value_keys(const ResidentSession& session);

// Sorts values that are mostly ascending already (a few ascending runs, as a conversion that turns
// bearings leaves them) by merging the runs; anything else by a plain sort.
void sort_mostly_ascending(std::vector<double>& values);

// percentile_of_sorted of the values without sorting them all: two selections, O(n) on average.
// The values are reordered.
std::optional<double> percentile_by_selection(std::span<double> values, double p);

}  // namespace bw::core
