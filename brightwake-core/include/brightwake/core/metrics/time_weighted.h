// Time-weighted samples for the numeric aggregations: each value weighted by the time to the next
// sample.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "brightwake/core/columns/resident_column.h"
#include "brightwake/core/columns/typed_column.h"

namespace bw::core {

struct TimeWeightedSample {
  double value = 0;
  double duration = 0;  // > 0, in the time column's unit
  bool operator==(const TimeWeightedSample&) const = default;
};

// The value at `index` (magnitude when absolute) with the positive, finite time step to the next
// sample; none without a time column, a value, both times, or a positive step.
std::optional<TimeWeightedSample> time_weighted_sample_at(const TypedColumn& values, const TypedColumn* time,
                                                          bool absolute, std::uint64_t index);
std::optional<TimeWeightedSample> time_weighted_list_sample_at(std::span<const float> values,
                                                               const TypedColumn* time, bool absolute,
                                                               std::uint64_t index);
// The same over a resident log's resolved columns, read by row (piecewise constant columns too).
std::optional<TimeWeightedSample> time_weighted_sample_at(const ResidentColumn& values, const ResidentColumn* time,
                                                          bool absolute, std::uint64_t index);
std::optional<TimeWeightedSample> time_weighted_list_sample_at(std::span<const float> values,
                                                               const ResidentColumn* time, bool absolute,
                                                               std::uint64_t index);

// Same rule over any column readers (reader(row) gives a finite value or none).
template <class ValueAt, class TimeAt>
std::optional<TimeWeightedSample> time_weighted_sample_with(const ValueAt& value_at, const TimeAt* time_at,
                                                            bool absolute, std::uint64_t index) {
  std::optional<double> v = value_at(index);
  if (!v) return std::nullopt;
  if (absolute) *v = std::fabs(*v);
  if (time_at == nullptr) return std::nullopt;
  const auto t0 = (*time_at)(index);
  const auto t1 = (*time_at)(index + 1);
  if (!t0 || !t1) return std::nullopt;
  const double d = *t1 - *t0;
  if (!std::isfinite(d) || !(d > 0)) return std::nullopt;
  return TimeWeightedSample{*v, d};
}

}  // namespace bw::core
