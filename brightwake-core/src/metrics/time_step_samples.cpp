// Time-step sample scans and the finite-value test of keyed columns.
#include "brightwake/core/metrics/time_step_samples.h"

#include <cmath>

namespace bw::core {

// A missing key, a row without a value and a NaN or infinite value all answer false.
bool column_has_finite_value(const ValuesByKey& values, std::string_view key, std::uint64_t row) {
  const auto it = values.find(key);
  if (it == values.end()) return false;
  const std::optional<double> v = value_at(it->second, row);
  return v && std::isfinite(*v);
}

// The scan keeps the addresses of the value and step columns, so both must outlive it.
TimeStepSampleScan::TimeStepSampleScan(std::span<const RowRange> ranges, std::uint8_t kind, bool absolute,
                                       const ResidentColumn& values, const ResidentColumn* steps)
    : ranges_(ranges), kind_(kind), absolute_(absolute), column_(&values), steps_(steps) {}

TimeStepSampleScan::TimeStepSampleScan(std::span<const RowRange> ranges, std::uint8_t kind, bool absolute,
                                       std::span<const float> values, const ResidentColumn* steps)
    : ranges_(ranges), kind_(kind), absolute_(absolute), list_(values), steps_(steps) {}

// A scan built over a column reads that column; otherwise the list is read, and then only when
// there is a step column.
std::optional<double> TimeStepSampleScan::value_at_row(std::uint64_t row) const {
  if (column_ != nullptr) return value_at(*column_, row);
  if (steps_ == nullptr || row >= list_.size()) return std::nullopt;
  return static_cast<double>(list_[static_cast<std::size_t>(row)]);
}

// The place in the current range is kept in row_ and end_ between calls, so each call resumes
// after the last sample returned. Once the ranges run out, further calls keep answering nullopt.
std::optional<TimeStepSample> TimeStepSampleScan::next() {
  for (;;) {
    // Rows whose next row lies in the same range.
    while (end_ > 0 && row_ + 1 < end_) {
      // The row moves on before any test, so each skip below makes progress. In a range 10 to 13,
      // rows 10 and 11 can be samples; row 12 only supplies the end time of row 11.
      const std::uint64_t i = row_++;
      std::optional<double> v = value_at_row(i);
      if (!v || !std::isfinite(*v)) continue;
      if (absolute_) *v = std::fabs(*v);
      if (steps_ == nullptr) continue;
      const std::optional<double> t0 = value_at(*steps_, i);
      const std::optional<double> t1 = value_at(*steps_, i + 1);
      if (!t0 || !t1) continue;
      const double d = *t1 - *t0;
      // Repeated or backward times give no sample.
      if (!std::isfinite(d) || !(d > 0)) continue;
      return TimeStepSample{*v, d};
    }
    // Closing the range here keeps the inner loop from running when the next range is skipped.
    end_ = 0;
    if (next_range_ >= ranges_.size()) return std::nullopt;
    const RowRange range = ranges_[next_range_++];
    if (range.end <= range.start || range.end - range.start < 2) continue;  // fewer than two rows
    if (kind_ != kTimeStepSampleKind) continue;
    row_ = range.start;
    end_ = range.end;
  }
}

}  // namespace bw::core
