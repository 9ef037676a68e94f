// One log as the cross-log comparison sees it: its dense columns, its leg and leg-kind change
// series, and the two lookups every phase uses (a series' value at a row, the leg of a row).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace bw::core::crosslog {

// "No value" of an integer leg.
inline constexpr std::int32_t kNoLeg = std::numeric_limits<std::int32_t>::min();
inline constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// The quiet NaN a column holds before its values arrive, as float32 bits.
inline constexpr std::uint32_t kColumnNanBits = 0x7FC00000;
// n floats, each the quiet NaN 0x7FC00000: a column before its values arrive.
std::vector<float> nan_f32_column(std::uint64_t n);

// floor(x + 0.5) saturated to 32 bits; NaN gives 0. Inline and without a floor call: every phase
// rounds legs row by row.
[[gnu::always_inline]] inline std::int32_t round_i32(double x) {
  if (std::isnan(x)) return 0;
  const double y = x + 0.5;
  if (y >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (y < -2147483647.0) return std::numeric_limits<std::int32_t>::min();  // floor(y) <= -2^31
  const auto t = static_cast<std::int64_t>(y);  // towards zero; one less below zero when y is not whole
  return static_cast<std::int32_t>(static_cast<double>(t) > y ? t - 1 : t);
}

// The value val[k] holds from row idx[k] up to the row before idx[k + 1].
struct StepSeries {
  std::vector<std::int32_t> idx;
  std::vector<double> val;
  bool operator==(const StepSeries&) const = default;
};

// A column of doubles: a view of the request's packed bytes where they hold aligned f64 values (the
// request outlives the run), else its own decoded values.
class DoubleColumn {
 public:
  DoubleColumn() = default;
  DoubleColumn(std::vector<double> values) : owned_(std::move(values)), view_(owned_) {}
  DoubleColumn(std::initializer_list<double> values) : DoubleColumn(std::vector<double>(values)) {}
  DoubleColumn(const DoubleColumn& other) { *this = other; }
  DoubleColumn(DoubleColumn&& other) noexcept = default;  // a moved vector keeps its buffer
  DoubleColumn& operator=(const DoubleColumn& other);
  DoubleColumn& operator=(DoubleColumn&& other) noexcept = default;
  static DoubleColumn view_of(std::span<const double> values);

  std::size_t size() const { return view_.size(); }
  bool empty() const { return view_.empty(); }
  const double* data() const { return view_.data(); }
  double operator[](std::size_t i) const { return view_[i]; }
  auto begin() const { return view_.begin(); }
  auto end() const { return view_.end(); }
  operator std::span<const double>() const { return view_; }
  bool operator==(const DoubleColumn& other) const;

 private:
  std::vector<double> owned_;
  std::span<const double> view_;
};

// A column read as doubles that may view f32 values in place (each widens exactly); otherwise a
// DoubleColumn.
class WideningColumn {
 public:
  WideningColumn() = default;
  WideningColumn(std::initializer_list<double> values) : doubles_(values) {}
  explicit WideningColumn(DoubleColumn values) : doubles_(std::move(values)) {}
  // Every value must read as the row's value: finite, or the quiet NaN 0x7FC00000.
  static WideningColumn view_of(std::span<const float> values);

  std::size_t size() const { return floats_.data() != nullptr ? floats_.size() : doubles_.size(); }
  double operator[](std::size_t i) const {
    return floats_.data() != nullptr ? static_cast<double>(floats_[i]) : doubles_[i];
  }
  bool operator==(const WideningColumn& other) const;
  // Calls `f` with the values as they are held: a span of floats or of doubles.
  template <class F>
  decltype(auto) visit(F&& f) const {
    if (floats_.data() != nullptr) return f(floats_);
    return f(std::span<const double>(doubles_));
  }

 private:
  DoubleColumn doubles_;
  std::span<const float> floats_;
};

struct CrossLogEntry {
  std::string log_id;
  DoubleColumn ts;  // Unix ms
  DoubleColumn x;
  DoubleColumn y;
  WideningColumn updistabs;  // metres, grows towards the wind
  std::vector<double> leg_ordinal;  // empty until the fleet alignment writes it
  std::optional<StepSeries> leg_series;
  std::optional<StepSeries> leg_kind_series;
  std::uint64_t row_count = 0;
  double race_start_time = kNan;
  bool is_race_log = false;
};

using CrossLogEntryMap = std::map<std::string, CrossLogEntry>;

// The smallest and the largest finite value; lo > hi when none is finite.
struct FiniteRange {
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
};
FiniteRange finite_range(std::span<const double> values);

// NaN when the series is absent or empty, before its first index, or not finite there.
double step_value(const std::optional<StepSeries>& series, std::uint64_t row);
// The leg ordinal where the alignment wrote a finite one, else the leg series.
double leg_at(const CrossLogEntry& entry, std::uint64_t row);
// A column's value, NaN beyond its end.
inline double value_or_nan(std::span<const double> column, std::uint64_t row) {
  return row < column.size() ? column[row] : kNan;
}
inline double value_or_nan(const WideningColumn& column, std::uint64_t row) {
  return row < column.size() ? column[row] : kNan;
}

// Sequential reads of one series over ascending rows, without a search per row.
class StepCursor {
 public:
  explicit StepCursor(const std::optional<StepSeries>& series) : series_(series ? &*series : nullptr) {}
  // Inline for the rows between two changes, which is nearly every row.
  double at(std::uint64_t row) {
    if (row >= last_row_ && row < change_row_) {
      last_row_ = row;
      return value_;
    }
    return step(row);
  }
  // After at(row): the end of the rows from `row` on that read the same value.
  std::uint64_t holds_until(std::uint64_t row) const { return std::max(change_row_, row + 1); }

 private:
  double step(std::uint64_t row);

  const StepSeries* series_;
  std::size_t next_ = 0;  // first index not yet passed
  std::uint64_t last_row_ = 0;
  std::uint64_t change_row_ = 0;  // the value holds for rows from last_row_ up to this one
  double value_ = kNan;
};

// Sequential leg_at over ascending rows.
class LegCursor {
 public:
  explicit LegCursor(const CrossLogEntry& entry) : entry_(entry), legs_(entry.leg_series) {}
  double at(std::uint64_t row) {
    if (row < entry_.leg_ordinal.size() && std::isfinite(entry_.leg_ordinal[row])) return entry_.leg_ordinal[row];
    return legs_.at(row);
  }
  // After at(row): the end of the rows from `row` on that read the same value, looked for no further
  // than `limit` (above row): a caller working in blocks does not scan the rest of a long leg each time.
  std::uint64_t holds_until(std::uint64_t row,
                            std::uint64_t limit = std::numeric_limits<std::uint64_t>::max()) const {
    const std::vector<double>& ordinals = entry_.leg_ordinal;
    if (row >= ordinals.size()) return std::min(limit, legs_.holds_until(row));
    const double g = ordinals[row];
    if (!std::isfinite(g)) return row + 1;
    const std::uint64_t last = std::min<std::uint64_t>(limit, ordinals.size());
    std::uint64_t end = row + 1;
    while (end < last && ordinals[end] == g) ++end;
    return end;
  }

 private:
  const CrossLogEntry& entry_;
  StepCursor legs_;
};

}  // namespace bw::core::crosslog
