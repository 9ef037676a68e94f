// Small routines of the session store that single windows and analyses call: log lookup by
// handle, timestamped runs, bearing labels, a projection onto a segment, marker and candidate
// orders, the known-key count of an attach, the boat window's candidate metric value, the value
// listing's sort numbers, the wind band class and a lower-case text filter.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/metrics/span_statistics.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/windows/window_shared.h"
#include "brightwake/json/value.h"

namespace bw::core {

// The open log of a handle; none when the handle or its position is not in the session.
const ResidentLog* resident_log_by_handle(const ResidentSession& session, std::uint64_t handle);

// Rows of one log whose timestamps rise by at most this step stay in one run.
inline constexpr double kTimestampedRunMaxStepMs = 10000.0;

struct TimestampedRun {
  std::string log_id;
  std::uint64_t start_row = 0;
  std::uint64_t end_row_exclusive = 0;
  double first_timestamp = 0;  // Unix ms
  double last_timestamp = 0;
  bool flag = false;  // false when built; the leg preview marks runs with it
  bool operator==(const TimestampedRun&) const = default;
};

// Runs of rows in [start, end) with finite, strictly rising timestamps no more than 10 s apart.
std::vector<TimestampedRun> timestamped_runs(const ResidentLog& log, std::uint64_t start, std::uint64_t end);

struct PlanePoint {
  double x = 0;
  double y = 0;
};
// Line kind that has no offset along its segment.
inline constexpr std::uint8_t kSegmentOffsetExcludedLineKind = 2;
// (x − t) × length for P projected onto A→B at clamped fraction t; none without P, for a
// degenerate segment (|AB|² ≤ 1e-6) or for the excluded line kind.
std::optional<double> segment_offset_along(double x, PlanePoint a, PlanePoint b, std::optional<PlanePoint> p,
                                           std::uint8_t line_kind, double line_length);

// Entries from the fourth on (after the three core entries of an attach) whose key is in the set.
template <class Entry>
std::uint64_t count_known_keys_after_core(std::span<const Entry> entries, const std::set<std::string>* keys) {
  if (keys == nullptr || entries.size() < 4) return 0;
  std::uint64_t count = 0;
  for (std::size_t i = 3; i < entries.size(); ++i) count += keys->contains(entries[i].key) ? 1 : 0;
  return count;
}

// Graph window markers: by time (IEEE total order), then number, then text.
struct TimedMarkerKey {
  double time = 0;
  std::uint64_t number = 0;
  std::string_view text;
};
bool timed_marker_before(const TimedMarkerKey& a, const TimedMarkerKey& b);
// The second marker list: by time (total order), then the second text, then the first.
struct LabelledMarkerKey {
  double time = 0;
  std::string_view first;
  std::string_view second;
};
bool labelled_marker_before(const LabelledMarkerKey& a, const LabelledMarkerKey& b);

// Shared-day leg candidates: larger first key, larger second key, shorter extent (total order),
// then smaller text.
struct SharedDayCandidateKey {
  std::uint64_t first_key = 0;   // the log handle
  std::uint64_t second_key = 0;  // the leg's ordinal
  double lower = 0;
  double upper = 0;
  std::string_view text;
};
bool shared_day_candidate_before(const SharedDayCandidateKey& a, const SharedDayCandidateKey& b);

// What a window aggregates over on one log: its selected rows and its "ts" column, by which the
// average is time-weighted (a plain mean without one).
struct WindowValueInputs {
  std::span<const MetricRowSpan> spans;
  const ResidentColumn* timestamps = nullptr;
};
// Status of a window aggregate: no value, or a value in `value`.
inline constexpr std::uint8_t kWindowValueNone = 0;
inline constexpr std::uint8_t kWindowValueFound = 1;
struct WindowValueAggregate {
  std::uint8_t status = kWindowValueNone;
  double value = 0;
  bool operator==(const WindowValueAggregate&) const = default;
};
// The time-weighted average (mean direction for 360-degree values) of the resolved column over the
// inputs' rows.
WindowValueAggregate aggregate_window_values(const WindowMetricColumn& scope, const WindowValueInputs& inputs,
                                             std::uint64_t row_count, bool is360_degrees, bool absolute);
// The aggregate of the first candidate key whose range scope resolves on the log, read with its
// value definition's point mode and flags; none when no key resolves or the value is not finite.
std::optional<double> first_available_window_value(const ResidentSession& session, const ResidentLog& log,
                                                   std::span<const std::string> candidate_keys,
                                                   const WindowValueInputs& inputs);

// Wind class 1, 2 or 3 of a speed and a height-like value; NaN where no class applies.
double wind_band_class(double a, double b);

// The string trimmed and lower-cased when it is non-empty and starts with the prefix; none otherwise.
std::optional<std::string> lowercase_prefixed_text(const json::Value& value, std::optional<std::string_view> prefix);

}  // namespace bw::core
