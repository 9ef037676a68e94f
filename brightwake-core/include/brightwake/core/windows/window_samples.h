// What the statistics windows share of a log's samples: the finite values of a column inside the
// selected row ranges, sorted, the value keys the open logs offer to the metric pickers, and the
// description of the metric they show.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "brightwake/core/metrics/span_statistics.h"
#include "brightwake/core/metrics/speed_units.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/windows/window_context.h"

namespace bw::core {

using SampleRange = std::pair<std::uint64_t, std::uint64_t>;  // start row, end row exclusive

// The buffers of sorting samples, kept by one part of the work from list to list.
struct SampleSortScratch {
  std::vector<std::uint32_t> keys32, spare32;
  std::vector<std::uint64_t> keys64, spare64;
  std::vector<std::uint32_t> counts;
  std::vector<float> floats;
  std::vector<double> doubles;
};

// Sorted samples as the column stores them: 32-bit floats stay such (a reader widens them).
using SortedSamples = std::variant<std::span<const float>, std::span<const double>>;

// The finite values of the rows inside the ranges (magnitudes when `absolute`), ascending, held in
// the scratch until its next sort.
SortedSamples sort_samples(const ResidentColumn& column, std::span<const SampleRange> ranges, std::uint64_t row_count,
                           bool absolute, SampleSortScratch& scratch);

// The same samples as a list of their own.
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

// The metric fields every statistics window writes from the key's value definition: the key (also
// the display key until a log reads a variant), label, abbreviation, units (the display speed unit's
// label for a speed), digits, point mode and the absolute flag.
template <class Metric>
void describe_window_metric(Metric& metric, const ValueDefinition& definition, std::string_view key,
                            const WindowSpeedUnit& unit) {
  metric.key = std::string(key);
  metric.display_key = std::string(key);
  static_cast<WindowMetricLabels&>(metric) = window_metric_labels(key, definition, unit.unit);
}

// percentile_of_sorted of all the lists' values taken together, found without merging them: each
// order statistic by a search over the values' bits, counting through the lists.
std::optional<double> percentile_of_sorted_lists(std::span<const std::span<const double>> lists, double p);

}  // namespace bw::core
