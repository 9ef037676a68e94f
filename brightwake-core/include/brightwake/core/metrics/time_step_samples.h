// Values over row ranges as time-weighted samples: each value with the step of a second column (the
// log's timestamps) to the next row, for aggregates weighted by time.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "brightwake/core/columns/resident_column.h"
#include "brightwake/core/numeric/row_range.h"

namespace bw::core {

// The only sample kind that yields samples; other kinds scan to nothing.
inline constexpr std::uint8_t kTimeStepSampleKind = 2;

using ValuesByKey = std::map<std::string, ResidentColumn, std::less<>>;

// True when the key (compared byte by byte) names a column with a finite value at the row.
bool column_has_finite_value(const ValuesByKey& values, std::string_view key, std::uint64_t row);

struct TimeStepSample {
  double value = 0;
  double step = 0;  // greater than 0
};

// Scans the ranges once each, in the caller's order. The value source is a column or a list of f32
// values indexed by row; every borrowed input must outlive the scan.
class TimeStepSampleScan {
 public:
  TimeStepSampleScan(std::span<const RowRange> ranges, std::uint8_t kind, bool absolute, const ResidentColumn& values,
                     const ResidentColumn* steps);
  TimeStepSampleScan(std::span<const RowRange> ranges, std::uint8_t kind, bool absolute, std::span<const float> values,
                     const ResidentColumn* steps);

  std::optional<TimeStepSample> next();

 private:
  std::optional<double> value_at_row(std::uint64_t row) const;

  std::span<const RowRange> ranges_;
  std::size_t next_range_ = 0;
  std::uint64_t row_ = 0;
  std::uint64_t end_ = 0;
  std::uint8_t kind_ = 0;
  bool absolute_ = false;
  const ResidentColumn* column_ = nullptr;
  std::span<const float> list_;
  const ResidentColumn* steps_ = nullptr;
};

inline std::optional<TimeStepSample> next_time_step_sample(TimeStepSampleScan& scan) { return scan.next(); }

}  // namespace bw::core
