// Small routines that single windows and analyses call on the session store.
#include "brightwake/core/windows/window_routines.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/windows/window_context.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

// Lookups, aggregates, orderings and small calculations that work on a session or on plain values
// without changing them. Missing data is told by the result (a null pointer, an empty list or
// optional, a status, or NaN) and not by an error, so callers test it before use. The value path
// runs from first_available_window_value, which picks a key and its column, to
// aggregate_window_values, which reduces the column's spans to one number.
const ResidentLog* resident_log_by_handle(const ResidentSession& session, std::uint64_t handle) {
  const auto found = session.handle_index.find(handle);
  // An index entry past the end of the logs is treated like an unknown handle.
  if (found == session.handle_index.end() || found->second >= session.logs.size()) return nullptr;
  return session.logs[found->second].get();
}

// Splits the rows from start up to, not including, end into runs of adjacent rows whose timestamps
// strictly rise in small enough steps. If rows 5, 6 and 8 qualify and row 7 has no timestamp, the
// runs are [5, 7) and [8, 9).
std::vector<TimestampedRun> timestamped_runs(const ResidentLog& log, std::uint64_t start, std::uint64_t end) {
  std::vector<TimestampedRun> runs;
  const ResidentColumn* ts = resolve_value_column(log, "ts", std::string_view("ts"));
  if (ts == nullptr) return runs;
  for (std::uint64_t row = start; row < end; ++row) {
    const std::optional<double> t = value_at(*ts, row);
    if (!t) continue;  // value_at gives finite values only
    if (!runs.empty()) {
      TimestampedRun& last = runs.back();
      // The row test notices skipped rows, since a skipped row leaves the end behind. An equal
      // timestamp also starts a new run.
      if (last.end_row_exclusive == row && *t > last.last_timestamp &&
          *t - last.last_timestamp <= kTimestampedRunMaxStepMs) {
        last.end_row_exclusive = row + 1;
        last.last_timestamp = *t;
        continue;
      }
    }
    runs.push_back(TimestampedRun{log.log_id, row, row + 1, *t, *t, false});
  }
  return runs;
}

// Signed distance along the line from the projection of p to the fraction x. With a (0, 0), b (10,
// 0), p (4, 3), x 0.9 and length 10, t is 0.4 and the result 5.
std::optional<double> segment_offset_along(double x, PlanePoint a, PlanePoint b, std::optional<PlanePoint> p,
                                           std::uint8_t line_kind, double line_length) {
  constexpr double kDegenerateSquaredLength = 1e-6;  // m², below which the segment has no direction
  if (!p) return std::nullopt;
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double squared = dx * dx + dy * dy;
  // Written as a negated "greater than" so that a NaN length is rejected too.
  if (!(squared > kDegenerateSquaredLength) || line_kind == kSegmentOffsetExcludedLineKind) return std::nullopt;
  const double t = std::clamp(((p->x - a.x) * dx + (p->y - a.y) * dy) / squared, 0.0, 1.0);
  return (x - t) * line_length;
}

bool timed_marker_before(const TimedMarkerKey& a, const TimedMarkerKey& b) {
  if (const int c = compare_total(a.time, b.time); c != 0) return c < 0;
  if (a.number != b.number) return a.number < b.number;
  return a.text < b.text;
}

// The second key is compared before the first.
bool labelled_marker_before(const LabelledMarkerKey& a, const LabelledMarkerKey& b) {
  if (const int c = compare_total(a.time, b.time); c != 0) return c < 0;
  if (a.second != b.second) return a.second < b.second;
  return a.first < b.first;
}

// Larger keys come first, then the narrower interval: with equal keys, 2 to 5 goes before 1 to 9.
bool shared_day_candidate_before(const SharedDayCandidateKey& a, const SharedDayCandidateKey& b) {
  if (a.first_key != b.first_key) return a.first_key > b.first_key;
  if (a.second_key != b.second_key) return a.second_key > b.second_key;
  if (const int c = compare_total(a.upper - a.lower, b.upper - b.lower); c != 0) return c < 0;
  return a.text < b.text;
}

// The value counts only when the status is kWindowValueFound.
WindowValueAggregate aggregate_window_values(const WindowMetricColumn& scope, const WindowValueInputs& inputs,
                                             std::uint64_t row_count, bool is360_degrees, bool absolute) {
  if (scope.column == nullptr) return {};
  SpanStatisticRequest request;
  request.spans = inputs.spans;
  request.row_count = row_count;
  request.absolute = absolute;
  request.circular = is360_degrees;
  const AggregateOutcome outcome = aggregate_resident_spans(*scope.column, inputs.timestamps, request);
  if (!outcome.value) return {};
  return {kWindowValueFound, *outcome.value};
}

std::optional<double> first_available_window_value(const ResidentSession& session, const ResidentLog& log,
                                                   std::span<const std::string> candidate_keys,
                                                   const WindowValueInputs& inputs) {
  for (const std::string& key : candidate_keys) {
    const ValueDefinition definition = window_value_definition(session, key);
    const std::optional<WindowMetricColumn> scope = resolve_window_range_scope(log, key, definition.point_mode);
    if (!scope) continue;
    const WindowValueAggregate aggregate =
        aggregate_window_values(*scope, inputs, log.length, definition.is360_degrees, definition.absolute);
    if (aggregate.status == kWindowValueFound && std::isfinite(aggregate.value)) return aggregate.value;
    // The first key with a column decides: later keys are not tried when its aggregate is missing
    // or not finite.
    return std::nullopt;
  }
  return std::nullopt;
}

double wind_band_class(double a, double b) {
  constexpr double kNoClass = std::numeric_limits<double>::quiet_NaN();
  if (!std::isfinite(a) || !std::isfinite(b)) return kNoClass;
  if (a < 4 && b < 400) return 1;
  if (a > 4 && b < 400) return 2;
  if (a > 9) {
    if (b < 700) return 2;
    // With b at 800, a of 16 gives 2 and a of 12 gives 3.
    if (a > 15) return b < 900 ? 2 : 3;
    return 3;
  }
  // Here a is from 4 to 9, and b below 400 is left only for a of exactly 4, which has no class.
  return b < 400 ? kNoClass : 3;
}

std::optional<std::string> lowercase_prefixed_text(const json::Value& value, std::optional<std::string_view> prefix) {
  if (!value.is_string()) return std::nullopt;
  std::string text = to_lower(trim(value.as_string()));
  // The text is already lowercase, so the prefix must be given in lowercase to match.
  if (text.empty() || (prefix && !text.starts_with(*prefix))) return std::nullopt;
  return text;
}

}  // namespace bw::core
