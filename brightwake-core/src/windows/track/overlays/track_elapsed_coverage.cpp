// Rounding cut coverage, the start-line foot and the signed VMG of the track window's session side.
#include "brightwake/core/windows/track/overlays/track_elapsed_coverage.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

// Reads the flat list as pairs of start and exclusive end; a trailing unpaired number is ignored.
// Negative values become 0, ends stop at row_count, and a pair that is empty or reversed marks
// nothing. With 8 rows, {-2, 3, 5, 99} marks rows 0 to 2 and 5 to 7.
std::vector<std::uint8_t> row_range_mask(std::span<const std::int32_t> ranges, std::uint64_t row_count) {
  std::vector<std::uint8_t> mask(row_count, 0);
  for (std::size_t p = 0; p + 1 < ranges.size(); p += 2) {
    const auto start = static_cast<std::uint64_t>(std::max(ranges[p], 0));
    const auto end = std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(ranges[p + 1], 0)), row_count);
    if (start < end) std::fill(mask.begin() + static_cast<std::ptrdiff_t>(start), mask.begin() + static_cast<std::ptrdiff_t>(end), 1);
  }
  return mask;
}

// The fallback applies only when the log has no entry of its own. An entry with an empty list
// comes back empty, which the coverage below reports as unavailable. The span borrows from the
// request or the fallback, so it must not outlive them.
std::span<const std::int32_t> request_ranges_of(const TrackWindowRequest& request, std::string_view log_id,
                                                std::span<const std::int32_t> fallback) {
  const auto at = request.selection_source_ranges_by_log.find(std::string(log_id));
  return at == request.selection_source_ranges_by_log.end() ? fallback : std::span<const std::int32_t>(at->second);
}

bool inside_time_window(const TrackWindowRequest& request, double ts) {
  if (!request.time_window) return true;
  const auto& w = *request.time_window;
  // Both bounds are inclusive, and a missing bound leaves that side open.
  return !(w.from_ts_ms && ts < *w.from_ts_ms) && !(w.to_ts_ms && ts > *w.to_ts_ms);
}

namespace {

TrackElapsedCoverage rounding_unavailable(double value = std::numeric_limits<double>::quiet_NaN()) {
  return {false, value, std::nullopt, "rounding_distance", std::nullopt, std::nullopt,
          std::string(kRoundingCutCoverageUnavailable), 0};
}

}  // namespace

// Times the rounding from the earliest crossing of the entry cut to the latest crossing of the
// exit cut, using only rows that lie in both range lists and in the time window.
TrackElapsedCoverage measure_rounding_cut_coverage(const ResidentLog& log, const TrackWindowRequest& request,
                                                   std::span<const std::int32_t> ranges, const TrackRoundingZone& zone) {
  const ResidentColumn* ts = resolve_value_column(log, "ts", std::nullopt);
  const ResidentColumn* x = resolve_value_column(log, "x", std::nullopt);
  const ResidentColumn* y = resolve_value_column(log, "y", std::nullopt);
  const std::span<const std::int32_t> own = request_ranges_of(request, log.log_id, ranges);
  const std::uint64_t n = log.length;
  if (ranges.empty() || own.empty() || n == 0) return rounding_unavailable();
  std::vector<std::uint8_t> usable = row_range_mask(ranges, n);
  const std::vector<std::uint8_t> second = row_range_mask(own, n);
  for (std::uint64_t r = 0; r < n; ++r) {
    if (!usable[r] || !second[r]) {
      usable[r] = 0;
      continue;
    }
    const std::optional<double> t = ts ? value_at(*ts, r) : std::nullopt;
    // The mask is narrowed in place: a row without a time is dropped even when the request sets no
    // time window.
    usable[r] = t && inside_time_window(request, *t) ? 1 : 0;
  }
  const auto first = std::find(usable.begin(), usable.end(), 1);
  if (first == usable.end()) return rounding_unavailable();
  // Searching from the back makes last.base() one past the last usable row, so the check below
  // covers exactly the span between the first and last usable rows.
  const auto last = std::find(usable.rbegin(), usable.rend(), 1);
  // The cut needs unbroken coverage from the first usable row to the last.
  if (std::find(first, last.base(), 0) != last.base()) return rounding_unavailable();

  // A windward zone is entered with the distance along the axis growing and any other kind with it
  // shrinking. The sign lets crossing() use m = 1 for entry and m = -1 for exit in both cases.
  const double s = zone.kind == "windward" ? 1.0 : -1.0;
  // The time row i - 1 to i crosses distance `threshold` moving in direction m.
  const auto crossing = [&](std::uint64_t i, double threshold, double m) -> std::optional<double> {
    // A usable row had a time, so passing this test also means ts is not null, which the reads of
    // *ts below depend on.
    if (!usable[i - 1] || !usable[i] || x == nullptr || y == nullptr) return std::nullopt;
    const auto x0 = value_at(*x, i - 1), x1 = value_at(*x, i), y0 = value_at(*y, i - 1), y1 = value_at(*y, i);
    const auto t0 = value_at(*ts, i - 1), t1 = value_at(*ts, i);
    if (!x0 || !x1 || !y0 || !y1 || !t0 || !t1 || !(*t0 < *t1)) return std::nullopt;
    const double d0 = *x0 * zone.axis_x + *y0 * zone.axis_y, d1 = *x1 * zone.axis_x + *y1 * zone.axis_y;
    if (!std::isfinite(d0) || !std::isfinite(d1) || !(m * s * (d1 - d0) > 0)) return std::nullopt;
    // The direction test has already ruled out d1 == d0, so the divisor is not zero. With
    // distances 40 and 60, a threshold of 55 gives 0.75, and times 1000 and 2000 then give 1750.
    const double t = (threshold - d0) / (d1 - d0);
    if (!(t >= 0 && t <= 1)) return std::nullopt;
    return *t0 + t * (*t1 - *t0);
  };
  std::optional<double> entry, exit;
  for (std::uint64_t i = 1; i < n; ++i) {
    // Repeated crossings widen the result: entries at 100 and 130 with exits at 120 and 150
    // measure 150 - 100 = 50.
    if (const auto t = crossing(i, zone.entry_distance, 1.0); t && (!entry || *t < *entry)) entry = t;
    if (const auto t = crossing(i, zone.exit_distance, -1.0); t && (!exit || *t > *exit)) exit = t;
  }
  if (!entry || !exit) return rounding_unavailable();
  const double value = *exit - *entry;
  // An exit before the entry gives a negative duration; it is reported as unavailable but the
  // value is kept in the result.
  if (!(std::isfinite(value) && value > 0)) return rounding_unavailable(value);
  return {true, value, std::nullopt, "rounding_distance", std::nullopt, std::nullopt, std::nullopt, 0};
}

// Returns one foot or none. Only the first line of kind "start" counts: if it is degenerate the
// result is empty, and later start lines are not tried.
std::vector<StartLineFoot> project_on_start_line(std::span<const TrackSceneLine> lines,
                                                 const std::optional<TrackReferencePoint>& point) {
  // A start line shorter than this (squared metres) has no direction to project on.
  constexpr double kDegenerateLineSquared = 1e-9;
  if (!point) return {};
  for (const TrackSceneLine& line : lines) {
    if (line.kind != "start") continue;
    const double ex = line.b_x - line.a_x, ey = line.b_y - line.a_y;
    const double length2 = ex * ex + ey * ey;
    if (!std::isfinite(length2) || length2 <= kDegenerateLineSquared) return {};
    // The clamp keeps the foot on the segment rather than on its extension. For a line from (0, 0)
    // to (10, 0) and a point at (12, 5), 120 / 100 = 1.2 becomes 1 and the foot is (10, 0).
    const double t = std::clamp(((point->x - line.a_x) * ex + (point->y - line.a_y) * ey) / length2, 0.0, 1.0);
    return {StartLineFoot{point->id, point->x, point->y, line.a_x + t * ex, line.a_y + t * ey, point->flag}};
  }
  return {};
}

bool is_vmg_key(std::string_view key) { return ascii_lower(trim(key)) == "vmg"; }

// The leg kind decides before the upwind flag: code -1 negates, codes 0 to 3 keep the value even
// when the flag is negative, and only a missing or other code lets the flag decide. Metrics other
// than VMG pass through unchanged.
double sign_vmg_by_leg_kind(std::string_view metric_key, double value, std::optional<double> leg_kind,
                            std::optional<double> upwind_leg) {
  if (!is_vmg_key(metric_key)) return value;
  if (leg_kind && std::isfinite(*leg_kind)) {
    const std::int32_t code = saturating_i32(round_half_away(*leg_kind));
    if (code == -1) return -value;
    if (code >= 0 && code <= 3) return value;
  }
  if (upwind_leg && std::isfinite(*upwind_leg) && *upwind_leg < 0) return -value;
  return value;
}

}  // namespace bw::core
