// Phase spans of the track window: usable legs, clipped steps and band traversals.
#include "brightwake/core/windows/track/overlays/track_phase_spans.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/windows/track/geometry/track_ranges.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::core {

using json::field;

// The spec is built on the first call and then shared by reference, so callers get the same object
// for the life of the program. The quoted keys are the record's field names: renaming a member is
// harmless, but changing a key changes the JSON.
const json::RecordSpec& TrackPhaseSpan::json_record() {
  using R = TrackPhaseSpan;
  static const json::RecordSpec record_spec(
      "TrackPhaseSpan",
      {field("raceId", &R::race_id), field("legId", &R::leg_id), field("legKind", &R::leg_kind),
       field("direction", &R::direction), field("sourceStart", &R::source_start), field("sourceEnd", &R::source_end),
       field("startTsMs", &R::start_ts_ms), field("endTsMs", &R::end_ts_ms),
       field("raceStartTimeMs", &R::race_start_time_ms)});
  return record_spec;
}

namespace {

// A direction no larger than this has no sign to trust.
constexpr double kSpanMinDirection = 0.5;
// Progress differences within this are flat.
constexpr double kProgressEpsilon = 1e-9;
// Span times and progress ranges compare within this.
constexpr double kSpanTimeEpsilon = 1e-6;

// Adding one to the largest value would be signed overflow, so it stays put. Two neighbouring
// entries that both hold the maximum therefore still count as consecutive.
std::int32_t saturating_successor(std::int32_t v) {
  return v == std::numeric_limits<std::int32_t>::max() ? v : v + 1;
}

// Absent, NaN and infinite values all yield the fallback, which lets callers pass an infinity to
// mean "no limit on this side".
double finite_or(const std::optional<double>& v, double fallback) { return v && std::isfinite(*v) ? *v : fallback; }

// Both rows inside one [start, end) pair (a negative start counts as 0).
bool rows_in_one_range(std::span<const std::int32_t> ranges, std::uint64_t first, std::uint64_t second) {
  // Ranges are a flat list of start, end, start, end; an odd value at the end is ignored. Pairs
  // are tested one at a time, so with {0, 5, 5, 9} rows 4 and 5 fail although both are covered.
  for (std::size_t p = 0; p + 1 < ranges.size(); p += 2) {
    const std::int64_t start = std::max<std::int64_t>(ranges[p], 0), end = ranges[p + 1];
    const auto inside = [&](std::uint64_t row) {
      return static_cast<std::int64_t>(row) >= start && static_cast<std::int64_t>(row) < end;
    };
    if (inside(first) && inside(second)) return true;
  }
  return false;
}

}  // namespace

// The source range is half-open and must not be empty, and both times must be finite, though their
// order is not compared. Trimming serves only the blank test; find_span compares the id as stored.
bool span_usable(const TrackPhaseSpan& span) {
  const bool kind = span.leg_kind == "reach" || span.leg_kind == "downwind" || span.leg_kind == "upwind";
  return kind && span.leg_id && !trim(*span.leg_id).empty() && span.source_start < span.source_end &&
         span.start_ts_ms && std::isfinite(*span.start_ts_ms) && span.end_ts_ms && std::isfinite(*span.end_ts_ms);
}

// The first fitting span in list order wins, so the order of spans matters when several share a
// race and leg. The pointer refers into the caller's storage and lives no longer than it.
const TrackPhaseSpan* find_span(std::span<const TrackPhaseSpan> spans, const TrackSpanKey& key) {
  if (!key.leg_id) return nullptr;
  for (const TrackPhaseSpan& span : spans) {
    // Written as a negated "greater than" so that a NaN direction is rejected as well.
    if (!span_usable(span) || !span.direction || !(std::fabs(*span.direction) > kSpanMinDirection)) continue;
    if (*span.leg_id != *key.leg_id) continue;
    // Two absent race ids match each other, but an absent one never matches a present one.
    const bool same_race = (!span.race_id && !key.race_id) || (span.race_id && key.race_id && *span.race_id == *key.race_id);
    if (same_race) return &span;
  }
  return nullptr;
}

// StepOutside means the step lies beyond the span, StepBroken that it touches the span but its
// data does not connect. The outside tests on rows and times come before the continuity tests, so
// a gap elsewhere is not reported as a break. For times 1000 to 2000, progress 10 to 20 and a
// lower limit of 1500, the result runs from 1500 to 2000 and from 15 to 20.
ClippedStep clip_step(const TrackLevelPoints& level, std::size_t k, double sign, const TrackPhaseSpan& span,
                      double gap_ms, std::optional<double> start_override) {
  if (k + 1 >= level.source_index.size()) return StepOutside{};
  const std::int32_t s0 = level.source_index[k], s1 = level.source_index[k + 1];
  // Overlap is enough: with a source range of [10, 20), the steps 9 to 10 and 19 to 20 both pass.
  if (std::max(s0, s1) < span.source_start || std::min(s0, s1) >= span.source_end) return StepOutside{};
  if (k + 1 >= level.ts.size()) return StepBroken{};
  // An override replaces the span's start instead of tightening it, and a non-finite override
  // removes that limit altogether. The race start below still applies in both cases.
  double lower = start_override ? finite_or(start_override, -kInf) : finite_or(span.start_ts_ms, -kInf);
  if (span.race_start_time_ms && std::isfinite(*span.race_start_time_ms)) lower = std::max(lower, *span.race_start_time_ms);
  const double upper = finite_or(span.end_ts_ms, kInf);
  const double ta = level.ts[k], tb = level.ts[k + 1];
  // Comparisons with NaN are false, so a NaN time passes here and is caught as a break by the
  // finite test further down.
  if (tb < lower || ta > upper) return StepOutside{};
  bool seq_continues = true;
  // A level with no sequence numbers at this step counts as continuous. If the column ends between
  // the two points, the step is broken.
  if (k + 1 < level.seq.size()) seq_continues = level.seq[k + 1] == saturating_successor(level.seq[k]);
  else if (k < level.seq.size()) seq_continues = false;
  const bool rows_continue = s1 == saturating_successor(s0);
  const bool times = std::isfinite(ta) && std::isfinite(tb) && ta < tb && tb - ta <= gap_ms;
  if (!seq_continues || !rows_continue || !times || k + 1 >= level.y.size()) return StepBroken{};
  const double p0 = level.y[k] * sign, p1 = level.y[k + 1] * sign;
  if (!std::isfinite(p0) || !std::isfinite(p1)) return StepBroken{};
  const double t0 = std::max(ta, lower), t1 = std::min(tb, upper);
  // Limits can cross inside a single step: for times 0 to 100, lower 60 and upper 40, both earlier
  // tests pass yet t0 is 60 and t1 is 40.
  if (t0 > t1) return StepOutside{};
  const auto progress = [&](double t) { return p0 + (p1 - p0) * std::clamp((t - ta) / (tb - ta), 0.0, 1.0); };
  return StepUsable{t0, t1, progress(t0), progress(t1)};
}

// Looks for a spread in progress, whether gained or lost. When no step is usable the extremes keep
// their infinite start values, the difference is negative infinity and the answer is false.
bool span_has_progress(const TrackPhaseSpan& span, const TrackLevelPoints& level) {
  if (!span.direction) return false;
  bool inside = false;
  const std::size_t rows = std::min(level.source_index.size(), level.ts.size());
  for (std::size_t i = 0; i < rows && !inside; ++i) {
    const std::int32_t s = level.source_index[i];
    const double t = level.ts[i];
    // At least one row must lie in the source range and, within the tolerance, in the time range.
    // This settles the plain misses before the gap is computed and the steps are walked.
    inside = s >= span.source_start && s < span.source_end && std::isfinite(t) &&
             (!span.start_ts_ms || t >= *span.start_ts_ms - kSpanTimeEpsilon) &&
             (!span.end_ts_ms || t <= *span.end_ts_ms + kSpanTimeEpsilon);
  }
  if (!inside) return false;
  const double gap = gap_threshold(level.ts);
  const double sign = *span.direction < 0 ? -1 : 1;
  double lowest = kInf, highest = -kInf;
  for (std::size_t k = 0; k + 1 < level.source_index.size(); ++k) {
    const ClippedStep clipped = clip_step(level, k, sign, span, gap, std::nullopt);
    if (const auto* step = std::get_if<StepUsable>(&clipped)) {
      lowest = std::min({lowest, step->p0, step->p1});
      highest = std::max({highest, step->p0, step->p1});
    }
  }
  return highest - lowest > kSpanTimeEpsilon;
}

// Interpolates the moment a rising step reaches target; falling steps give nothing. With progress
// 10 to 20 over times 1500 to 2000, target 12 is a fifth of the way, so the result is 1600.
std::optional<double> step_reach_time(const StepUsable& s, double target) {
  const double delta = s.p1 - s.p0;
  if (delta < -kProgressEpsilon) return std::nullopt;
  if (target < s.p0 - kProgressEpsilon || target > s.p1 + kProgressEpsilon) return std::nullopt;
  // A flat step would divide by almost zero, so it counts as reached at its start or not at all.
  if (std::fabs(delta) <= kProgressEpsilon) {
    if (std::fabs(s.p0 - target) <= kProgressEpsilon) return s.t0;
    return std::nullopt;
  }
  return s.t0 + (s.t1 - s.t0) * std::clamp((target - s.p0) / delta, 0.0, 1.0);
}

std::optional<BandTraversal> band_traversal(const TrackLevelPoints& level, double a, double b, double sign,
                                            const TrackPhaseSpan& span, std::optional<double> start_override) {
  const double gap = gap_threshold(level.ts);
  // The guard for an empty level matters because subtracting one from an unsigned zero would wrap
  // to a huge step count.
  const std::size_t steps = level.source_index.empty() ? 0 : level.source_index.size() - 1;
  return first_band_passage(steps, a, b,
                            [&](std::size_t k) { return clip_step(level, k, sign, span, gap, start_override); });
}

// Tests the step from the previous row to row i. Both rows must share a filter range and a
// selection range, hold values within the bounds, and move the right way along the leg.
bool crosses_threshold(std::uint64_t i, std::span<const std::int32_t> filter_ranges,
                       std::span<const std::int32_t> selection_ranges, const ThresholdBounds& bounds,
                       const ThresholdColumns& columns, const ThresholdLeg& leg, bool forward, double threshold) {
  // Row 0 has no predecessor, and i - 1 would wrap.
  if (i == 0 || !columns.bounded || !columns.x || !columns.y || !columns.time) return false;
  const std::uint64_t h = i - 1;
  if (!rows_in_one_range(filter_ranges, h, i) || !rows_in_one_range(selection_ranges, h, i)) return false;
  for (const std::uint64_t row : {h, i}) {
    // A value is required even when the bounds are disabled.
    const std::optional<double> v = value_at(*columns.bounded, row);
    if (!v) return false;
    if (bounds.enabled && ((bounds.minimum && *v < *bounds.minimum) || (bounds.maximum && *v > *bounds.maximum))) {
      return false;
    }
  }
  const auto x0 = value_at(*columns.x, h), x1 = value_at(*columns.x, i);
  const auto y0 = value_at(*columns.y, h), y1 = value_at(*columns.y, i);
  const auto t0 = value_at(*columns.time, h), t1 = value_at(*columns.time, i);
  if (!x0 || !x1 || !y0 || !y1 || !t0 || !t1 || !(*t0 < *t1)) return false;
  const double q0 = *x0 * leg.dx + *y0 * leg.dy, q1 = *x1 * leg.dx + *y1 * leg.dy;
  if (!std::isfinite(q0) || !std::isfinite(q1)) return false;
  const double delta = q1 - q0;
  // On a windward leg a rising projection counts as forward, on other kinds a falling one; a
  // backward query flips this. Requiring v above zero also keeps delta from being zero in the
  // division below.
  double v = (leg.kind == "windward" ? 1.0 : -1.0) * delta;
  if (!forward) v = -v;
  if (!(v > 0)) return false;
  const double fraction = (threshold - q0) / delta;
  // Both ends are included, so a threshold exactly on a row is met by the steps on either side:
  // for projections 8, 10, 12 and threshold 10, the fractions are 1 and then 0.
  return fraction >= 0 && fraction <= 1;
}

}  // namespace bw::core
