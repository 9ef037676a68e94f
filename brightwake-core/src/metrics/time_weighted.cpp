// Time-weighted samples and listing sort values.
#include "brightwake/core/metrics/time_weighted.h"

namespace bw::core {

namespace {

// The lambda refers to the column rather than copying it, so the reader must not outlive the
// column. The functions below use their readers only within one call.
auto column_reader(const TypedColumn& column) {
  return [&column](std::uint64_t row) { return typed_column_value(column, row); };
}

auto row_reader(const ResidentColumn& column) {
  return [&column](std::uint64_t row) { return value_at(column, row); };
}

// The capture copies the span, which is a pointer and a length, and not the floats behind it. Rows
// past the end and non-finite values read as having no value.
auto list_reader(std::span<const float> values) {
  return [values](std::uint64_t row) -> std::optional<double> {
    if (row >= values.size()) return std::nullopt;
    const double v = values[static_cast<std::size_t>(row)];
    if (!std::isfinite(v)) return std::nullopt;
    return v;
  };
}

}  // namespace

// Without a time column there is no step to weigh a value by, so the answer is none before any row
// is read. The time reader is handed over by address and lives only until this call returns.
std::optional<TimeWeightedSample> time_weighted_sample_at(const TypedColumn& values, const TypedColumn* time,
                                                          bool absolute, std::uint64_t index) {
  const auto value_at = column_reader(values);
  if (time == nullptr) return std::nullopt;
  const auto time_at = column_reader(*time);
  return time_weighted_sample_with(value_at, &time_at, absolute, index);
}

// Same as the column form above, but the values are a plain float list, which may be shorter than
// the time column; an index past its end has no value.
std::optional<TimeWeightedSample> time_weighted_list_sample_at(std::span<const float> values,
                                                               const TypedColumn* time, bool absolute,
                                                               std::uint64_t index) {
  const auto value_of = list_reader(values);
  if (time == nullptr) return std::nullopt;
  const auto time_at = column_reader(*time);
  return time_weighted_sample_with(value_of, &time_at, absolute, index);
}

// Resident columns are read through value_at for both values and times, where the typed form uses
// typed_column_value.
std::optional<TimeWeightedSample> time_weighted_sample_at(const ResidentColumn& values, const ResidentColumn* time,
                                                          bool absolute, std::uint64_t index) {
  const auto value_of = row_reader(values);
  if (time == nullptr) return std::nullopt;
  const auto time_at = row_reader(*time);
  return time_weighted_sample_with(value_of, &time_at, absolute, index);
}

// Mixes the two sources: values from the float list, times from a resident column.
std::optional<TimeWeightedSample> time_weighted_list_sample_at(std::span<const float> values,
                                                               const ResidentColumn* time, bool absolute,
                                                               std::uint64_t index) {
  const auto value_of = list_reader(values);
  if (time == nullptr) return std::nullopt;
  const auto time_at = row_reader(*time);
  return time_weighted_sample_with(value_of, &time_at, absolute, index);
}

}  // namespace bw::core
