// The race window's cut of each log into legs: the canonical leg keys, the race filter, one span
// per leg number and the race span of a log, and the fleet's facts drawn from all logs (its legs
// with their dominant kinds and the mark that ends each leg).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/windows/window_routines.h"

namespace bw::core {

// One leg of one log, or its whole race (kind "Race", no number).
struct LegSpan {
  std::string kind;  // "Upwind", "Downwind", "Reach", "Offset", "Prestart", "Race" or "" when unknown
  bool has_number = false;
  std::int32_t number = 0;
  std::uint64_t first_sample = 0;
  std::uint64_t last_sample = 0;  // inclusive
  double start = 0;               // "ts" at the first sample, ms UTC
  double end = 0;                 // "ts" at the last sample
  double duration = 0;            // max(end - start, 0)
  bool operator==(const LegSpan&) const = default;
};

using LegSpanMap = std::map<std::int32_t, LegSpan>;

// A column the race window walks row by row, possibly missing. Dense f64 and f32 buffers are read
// in place; a row reads as `value_at` gives it (none past the end or when not finite).
class RaceColumn {
 public:
  RaceColumn() = default;
  explicit RaceColumn(const ResidentColumn* column);

  explicit operator bool() const { return column_ != nullptr; }
  const ResidentColumn* column() const { return column_; }
  std::optional<double> operator()(std::uint64_t row) const {
    const double v = at(row);
    return std::isnan(v) ? std::nullopt : std::optional<double>(v);
  }
  // The value, NaN when there is none. Inlined and free of an optional: the race window reads
  // every row of every span this way.
  [[gnu::always_inline]] double at(std::uint64_t row) const {
    double v = 0;
    if (f64_ != nullptr) {
      if (row >= rows_) return kNone;
      v = f64_[row];
    } else if (f32_ != nullptr) {
      if (row >= rows_) return kNone;
      v = f32_[row];
    } else if (column_ == nullptr) {
      return kNone;
    } else {
      return read_stored(row);
    }
    return std::isfinite(v) ? v : kNone;
  }

  // Reads rows of one element type: NaN past the end or for a value that is not finite.
  template <class T>
  struct Dense {
    const T* values;
    std::uint64_t rows;
    [[gnu::always_inline]] double operator()(std::uint64_t row) const {
      if (row >= rows) return kNone;
      const double v = values[row];
      return std::isfinite(v) ? v : kNone;
    }
  };
  struct Stored {
    const RaceColumn* column;
    double operator()(std::uint64_t row) const { return column->at(row); }
  };
  // Calls `f` with a reader whose element type is fixed, so that a loop over the rows of a dense
  // column is a plain pass over its buffer, free of the per-row choice of `at`.
  template <class F>
  decltype(auto) visit(F&& f) const {
    if (f64_ != nullptr) return f(Dense<double>{f64_, rows_});
    if (f32_ != nullptr) return f(Dense<float>{f32_, rows_});
    return f(Stored{this});
  }
  // The first row from `from` on (up to `end`) whose value is not `value`: the end of a run. A
  // stored element equal to a finite value is itself finite, so dense buffers are compared as they are.
  std::uint64_t run_end(std::uint64_t from, std::uint64_t end, double value) const {
    if (!std::isfinite(value)) return from;
    const auto scan = [&](const auto* values) {
      const std::uint64_t stop = std::min(end, rows_);
      while (from < stop && values[from] == value) ++from;
      return from;
    };
    if (f64_ != nullptr) return scan(f64_);
    if (f32_ != nullptr) return scan(f32_);
    while (from < end && at(from) == value) ++from;
    return from;
  }

 private:
  static constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
  double read_stored(std::uint64_t row) const;

  const ResidentColumn* column_ = nullptr;
  const double* f64_ = nullptr;
  const float* f32_ = nullptr;
  std::uint64_t rows_ = 0;
  // A piecewise constant column (the legs) laid out row by row once: the window reads every row, and
  // a search of the changes for every row costs more than laying the column out once.
  std::shared_ptr<const std::vector<double>> expanded_;
};

// The columns the race window reads from one log, resolved once; any may be missing.
struct RaceWindowColumns {
  RaceColumn ts;
  RaceColumn x;
  RaceColumn y;
  RaceColumn lat;
  RaceColumn lon;
  RaceColumn seq;
  RaceColumn maneuver;
  RaceColumn updistabs;
  RaceColumn upwindleg;
  RaceColumn leg;
  RaceColumn leg_kind;
};
RaceWindowColumns resolve_race_window_columns(const ResidentLog& log, std::string_view leg_key,
                                              std::string_view leg_kind_key);

// One log that takes part in a race window build, in request order.
struct RaceWindowLogEntry {
  std::string leg_key;       // "leg" or "sailgp_leg"
  std::string leg_kind_key;  // "leg_kind" or "sailgp_leg_kind"
  std::optional<LegSpan> race_span;
  const ResidentLog* log = nullptr;
  std::uint64_t order = 0;
  std::uint64_t log_handle = 0;
  LegSpanMap leg_spans;
  RaceWindowColumns columns;
};

// A column value read as a leg number, kind code or race number: floor(v + 0.5) within i32, NaN 0.
std::int32_t round_leg_number(double value);

std::string canonical_leg_key(std::string_view requested);
std::string canonical_leg_kind_key(std::string_view requested);
// Trimmed; "all" when nothing remains.
std::string normalize_race_filter(std::string_view filter);
// "Downwind" -1, "Prestart" 0, "Upwind" 1, "Reach" 2, "Offset" 3; "" for any other code.
std::string_view race_leg_kind_name(std::int32_t code);
// "reach" or "offset", ASCII case-insensitive.
bool is_offset_or_reach_kind(std::string_view kind);
bool is_prestart_kind(std::string_view kind);

// The spans of the runs of one leg number in the log's leg column; one per number (the longest,
// on equal length the earlier).
LegSpanMap build_leg_spans(const ResidentLog& log, const RaceWindowColumns& columns, std::string_view race_filter);
std::optional<LegSpan> make_leg_span(const ResidentLog& log, const RaceWindowColumns& columns, std::uint64_t first,
                                     std::uint64_t last, std::int32_t number, std::string_view race_filter);
void insert_leg_span(LegSpanMap& spans, std::optional<LegSpan> span);
// From the first racing leg (or the first leg, or sample 0) to the log's end, or with a filter to
// the end of its last leg.
std::optional<LegSpan> race_span(const ResidentLog& log, const RaceWindowColumns& columns, const LegSpanMap& spans,
                                 std::string_view race_filter);

struct FleetLegs {
  std::vector<std::int32_t> legs;                    // ascending, distinct
  std::map<std::int32_t, std::string> dominant_kind;  // legs with counted kinds only
  std::int32_t lowest_leg = 0;
  bool has_prestart = false;
};
FleetLegs fleet_legs(std::span<const RaceWindowLogEntry> entries);
// The most frequent kind; on equal counts the one of lower kind order (a later one wins a full tie).
std::optional<std::string> dominant_leg_kind(const std::map<std::string, std::uint64_t>& kind_counts);

// Where a boat leaves a leg: the leg's number, the time of the next sample, the position at the
// leg's last sample and the running index of the record.
struct LegEndPoint {
  std::int32_t leg = 0;
  double time = 0;
  double x = 0;
  double y = 0;
  std::uint64_t index = 0;
};
std::optional<LegEndPoint> leg_end_mark_point(const ResidentLog& log, const RaceWindowColumns& columns,
                                              std::uint64_t sample, std::uint64_t running_index);
// Per leg number the earliest record with a finite time and position (the smaller index on a tie).
std::map<std::int32_t, LegEndPoint> earliest_leg_end_points(std::span<const LegEndPoint> points);
// The mark that ends each leg: the earliest point where any boat left it.
std::map<std::int32_t, PlanePoint> next_mark_targets(std::span<const RaceWindowLogEntry> entries);

}  // namespace bw::core
