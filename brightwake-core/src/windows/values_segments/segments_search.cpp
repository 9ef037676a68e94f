// The segments window's request checks and its search: running sums of value x time over each
// span, built once per log, and one sweep per duration whose stretch end only moves forward.
#include "brightwake/core/windows/values_segments/segments_search.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <span>
#include <unordered_set>

#include "brightwake/core/bearing_reference/bearing_conversion.h"
#include "brightwake/core/columns/value_key.h"
#include "brightwake/core/metrics/speed_units.h"
#include "brightwake/core/session/list_orderings.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/windows/window_context.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Means closer than this are equal; the earlier stretch wins.
constexpr double kSegmentsMeanTie = 1e-7;
// Slack (ms) on a stretch's end against the span's last sample.
constexpr double kSegmentsEndSlack = 1e-7;
// Rounding allowed on a mean against the bounds of its values.
constexpr double kSegmentsBoundRounding = 1e-9;
// Rows of a block whose value bounds let a search pass over all the stretches starting in it.
constexpr std::size_t kSegmentsBlockRows = 64;
// Relative and absolute floor of the coverage a stretch may miss.
constexpr double kSegmentsCoverageRelative = 1e-6;
constexpr double kSegmentsCoverageFloor = 1e-4;

std::uint64_t whole_milliseconds(double seconds) {
  const double ms = round_half_away(seconds * 1000.0);
  if (!(ms > 0)) return 0;
  if (ms >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(ms);
}

bool better_segment(const BestSegment& candidate, const BestSegment& best, bool minimum) {
  const double delta = candidate.mean - best.mean;
  if (minimum ? delta < -kSegmentsMeanTie : delta > kSegmentsMeanTie) return true;
  if (std::abs(delta) > kSegmentsMeanTie) return false;
  if (candidate.start_ts != best.start_ts) return candidate.start_ts < best.start_ts;
  return candidate.start_row < best.start_row;
}

// Whether a mean cannot beat the best so far, not even on a tie: most candidates, ruled out before
// their record is built.
bool clearly_worse(const std::optional<BestSegment>& best, double mean, bool minimum) {
  return best && (minimum ? mean > best->mean + kSegmentsMeanTie : mean < best->mean - kSegmentsMeanTie);
}

void offer_segment(std::optional<BestSegment>& best, const BestSegment& candidate, bool minimum) {
  if (!best || better_segment(candidate, *best, minimum)) best = candidate;
}

// Rising times: the last row from `k` on whose time is at or before `limit` (k itself when none
// after it is), by galloping from k: the block bounds move a block's rows at a time.
std::size_t last_row_within(const double* ts, std::size_t n, std::size_t k, double limit) {
  std::size_t step = 1;
  while (k + step < n && ts[k + step] <= limit) {
    k += step;
    step *= 2;
  }
  // ts[k] <= limit (or k is where it started); the answer lies below k + step.
  const std::size_t end = std::min(k + step, n);
  return static_cast<std::size_t>(std::partition_point(ts + k + 1, ts + end, [&](double t) { return t <= limit; }) -
                                  ts) - 1;
}

void search_instants(std::span<const double> ts, std::span<const double> values, std::uint64_t s, bool minimum,
                     std::optional<BestSegment>& best) {
  for (std::size_t k = 0; k < ts.size(); ++k) {
    if (std::isnan(ts[k]) || std::isnan(values[k]) || clearly_worse(best, values[k], minimum)) continue;
    offer_segment(best, {ts[k], ts[k], 0, values[k], s + k, s + k, 1}, minimum);
  }
}

}  // namespace

SegmentSearch::SegmentSearch(const ResidentColumn& time, const ResidentColumn& values, std::uint64_t row_count,
                             std::span<const MetricRowSpan> spans, bool absolute) {
  if (spans.empty() || row_count == 0) return;
  ts_ = column_values(time, row_count);
  values_ = column_values(values, row_count);
  if (absolute) {
    for (double& v : values_) v = std::abs(v);
  }
  for (const MetricRowSpan& span : spans) {
    const std::uint64_t s = std::min(span.start_row, row_count);
    const std::uint64_t e = std::min(span.end_row_exclusive, row_count);
    if (s >= e) continue;
    Span entry{s, e, area_.size(), block_max_.size(), !std::isnan(ts_[s])};
    for (std::uint64_t from = s; from < e; from += kSegmentsBlockRows) {
      double high = -std::numeric_limits<double>::infinity(), low = std::numeric_limits<double>::infinity();
      for (std::uint64_t r = from; r < std::min<std::uint64_t>(from + kSegmentsBlockRows, e); ++r) {
        // A NaN time fails the comparison, so the span is not rising.
        if (r > s) entry.rising &= ts_[r] > ts_[r - 1];
        if (!std::isnan(values_[r])) {
          high = std::max(high, values_[r]);
          low = std::min(low, values_[r]);
        }
      }
      block_max_.push_back(high);
      block_min_.push_back(low);
    }
    // area and covered at local row k: the sums over the intervals that begin before it; a row's
    // value holds until the next row's time.
    const std::size_t n = e - s;
    area_.resize(entry.sums_offset + n);
    covered_.resize(entry.sums_offset + n);
    double* area_at = area_.data() + entry.sums_offset;
    double* covered_at = covered_.data() + entry.sums_offset;
    const double* ts = ts_.data() + s;
    const double* v = values_.data() + s;
    double area = 0, covered = 0, scale = 0;
    for (std::size_t k = 0; k < n; ++k) {
      scale = std::max(scale, std::abs(area));
      area_at[k] = area;
      covered_at[k] = covered;
      // Comparisons with a NaN time fail, and a NaN value is left out.
      if (k + 1 < n && ts[k] < ts[k + 1] && !std::isnan(v[k])) {
        const double step = ts[k + 1] - ts[k];
        area += v[k] * step;
        covered += step;
      }
    }
    entry.area_scale = scale;
    spans_.push_back(entry);
  }
}

void SegmentSearch::search_stretches(const Span& span, std::uint64_t duration_ms, bool minimum,
                                     std::optional<BestSegment>& best) const {
  const std::size_t n = span.end - span.start;
  const std::span<const double> ts(ts_.data() + span.start, n);
  const std::span<const double> v(values_.data() + span.start, n);
  const double* area = area_.data() + span.sums_offset;
  const double* covered = covered_.data() + span.sums_offset;
  const double d = static_cast<double>(duration_ms);
  const double tolerance = std::max(d * kSegmentsCoverageRelative, kSegmentsCoverageFloor);
  const double last_ts = ts[n - 1];
  const auto within = [](double t, double t_end) { return !std::isnan(t) && t <= t_end; };
  std::size_t j = 0;
  // A stretch's mean is a time-weighted mean of the values of its rows over a coverage within the
  // tolerance of d, so it lies within |M| (tolerance / d) of their bounds (plus rounding).
  const double bound_share = tolerance / d + kSegmentsBoundRounding;
  const double sums_rounding = span.area_scale * kSegmentsBoundRounding / d;
  std::size_t block_reach = 0;  // rising times: the last row a stretch from the current block reads
  std::size_t core_end = 0;     // rising times: the last row at or before the block's first end
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (span.rising && best && i % kSegmentsBlockRows == 0) {
      // Rows a stretch starting in this block can read: up to the one after the last row within d
      // of the block's last start.
      const std::size_t last_start = std::min(i + kSegmentsBlockRows, n) - 1;
      block_reach = last_row_within(ts.data(), n, std::max(block_reach, last_start), ts[last_start] + d);
      const std::size_t to = std::min(block_reach + 1, n - 1);
      double high = -std::numeric_limits<double>::infinity(), low = std::numeric_limits<double>::infinity();
      for (std::size_t b = i / kSegmentsBlockRows; b <= to / kSegmentsBlockRows; ++b) {
        high = std::max(high, block_max_[span.blocks_offset + b]);
        low = std::min(low, block_min_[span.blocks_offset + b]);
      }
      // Every stretch from the block holds the stretch from its last start to its first end and, of
      // the rows around it, no more than the block's time span S: its area lies within S times the
      // bounds (or zero) of that middle stretch's area, which the running sums bound.
      core_end = last_row_within(ts.data(), n, std::max(core_end, i), ts[i] + d);
      const double end_a = area[core_end], end_b = area[std::min(core_end + 1, n - 1)];
      const double shared_high = std::max(end_a, end_b) - area[last_start];
      const double shared_low = std::min(end_a, end_b) - area[last_start];
      const double s = ts[last_start] - ts[i];
      const double reach_high = (shared_high + std::max(high, 0.0) * s) / d;
      const double reach_low = (shared_low + std::min(low, 0.0) * s) / d;
      const double slack = std::max(std::abs(high), std::abs(low)) * bound_share + sums_rounding;
      const bool hopeless =
          minimum ? std::max(low - std::abs(low) * bound_share, reach_low - slack) - sums_rounding >
                        best->mean + kSegmentsMeanTie
                  : std::min(high + std::abs(high) * bound_share, reach_high + slack) + sums_rounding <
                        best->mean - kSegmentsMeanTie;
      if (hopeless) {
        i = last_start;
        continue;
      }
    }
    const double t0 = ts[i];
    if (std::isnan(t0)) continue;
    const double t_end = t0 + d;
    if (t_end > last_ts + kSegmentsEndSlack) continue;
    // j: the last row after i with a time at or before the stretch's end (a row without a time
    // counts as past it), by binary search over the rows after i. On rising times that is where a
    // forward walk stops, and the walk is kept: it moves forward only. Times that run back or miss
    // take the binary search itself, whose answer is then not the walk's.
    if (span.rising) {
      j = std::max(j, i);
      while (j + 1 < n && within(ts[j + 1], t_end)) ++j;
    } else {
      const auto past = std::partition_point(ts.begin() + static_cast<std::ptrdiff_t>(i) + 1, ts.end(),
                                             [&](double t) { return within(t, t_end); });
      j = static_cast<std::size_t>(past - ts.begin()) - 1;
    }
    double a = area[j] - area[i];
    double c = covered[j] - covered[i];
    if (!std::isnan(ts[j]) && ts[j] < t_end - kSegmentsEndSlack && j + 1 < n && !std::isnan(ts[j + 1]) &&
        ts[j + 1] > ts[j] && !std::isnan(v[j])) {
      const double w = std::min(t_end, ts[j + 1]) - ts[j];
      if (w > 0) {
        a += v[j] * w;
        c += w;
      }
    }
    if (std::abs(c - d) > tolerance) continue;
    const double mean = a / d;
    if (!std::isfinite(mean) || clearly_worse(best, mean, minimum)) continue;
    offer_segment(best, {t0, t_end, duration_ms, mean, span.start + i, span.start + j, j - i + 1}, minimum);
  }
}

std::optional<BestSegment> SegmentSearch::best(std::uint64_t duration_ms, std::string_view mode) const {
  const bool minimum = mode == "min";
  std::optional<BestSegment> best;
  for (const Span& span : spans_) {
    if (duration_ms == 0) {
      const std::size_t n = span.end - span.start;
      search_instants({ts_.data() + span.start, n}, {values_.data() + span.start, n}, span.start, minimum, best);
    } else if (span.start + 1 < span.end && !std::isnan(ts_[span.end - 1])) {
      search_stretches(span, duration_ms, minimum, best);
    }
  }
  return best;
}

namespace {

bool segments_option_taken(std::span<const std::string_view> allowed, std::string_view value) {
  return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

}  // namespace

SegmentsRequestCheck validate_segments_window_request(const SegmentsWindowRequest& request) {
  SegmentsRequestCheck out;
  WindowRequestChecks checks("segments_window");
  checks.check_contract(kSegmentsWindowRequestContract, request.contract_name, "Segments",
                        kSegmentsWindowRequestVersion, request.contract_version);
  checks.check_fleet_role_scope(request.fleet_role_scope);
  if (!parse_speed_unit(request.speed_unit)) checks.fail("segments_window_speed_unit", std::string(kSpeedUnitMessage));
  const std::string_view reference = trim(request.bearing_reference);
  if (!is_window_bearing_reference(reference)) {
    checks.fail("segments_window_bearing_reference", "Bearing reference must be true or magnetic");
  }
  out.metric_key = normalize_value_key(request.metric_key);
  if (out.metric_key.empty()) checks.fail("segments_window_metric_key", "Segments metricKey must not be empty");
  if (!segments_option_taken(kSegmentsModes, request.mode)) checks.fail("segments_window_mode", "Segments mode must be max or min");
  if (request.duration_seconds.empty() || request.duration_seconds.size() > kSegmentsMaximumDurations) {
    checks.fail("segments_window_duration_count", "Segments durationSeconds must contain 1 to " +
                                                      std::to_string(kSegmentsMaximumDurations) + " values");
  }
  // The per-entry checks run over every entry, whatever the count, one check after the other so
  // their diagnostics come in check order: a set of the accepted values keeps them linear in the list.
  const auto in_range = [](double seconds) {
    return std::isfinite(seconds) && seconds >= 0 && seconds <= kSegmentsMaximumDurationSeconds;
  };
  for (const double seconds : request.duration_seconds) {
    if (!in_range(seconds)) {
      checks.fail("segments_window_duration", "Segments durations must be finite values from 0 to 3600 seconds");
    }
  }
  std::unordered_set<std::uint64_t> accepted;
  accepted.reserve(request.duration_seconds.size());
  for (const double seconds : request.duration_seconds) {
    if (!in_range(seconds)) continue;
    const std::uint64_t ms = whole_milliseconds(seconds);
    if (!accepted.insert(ms).second) {
      checks.fail("segments_window_duration_unique", "Segments durations must be unique after millisecond rounding");
      continue;
    }
    out.durations_ms.push_back(ms);
  }
  if (std::adjacent_find(out.durations_ms.begin(), out.durations_ms.end(), std::greater_equal<>()) !=
      out.durations_ms.end()) {
    checks.fail("segments_window_duration_order", "Segments durations must be strictly ascending");
  }
  const SegmentsWindowSort& sort = request.sort;
  if (!segments_option_taken(kSegmentsSortKinds, sort.kind)) {
    checks.fail("segments_window_sort_kind", "Segments sort kind must be boat or duration");
  }
  if (!segments_option_taken(kSegmentsSortDirections, sort.direction)) {
    checks.fail("segments_window_sort_direction", "Segments sort direction must be asc or desc");
  }
  if (sort.kind == "duration" && (!sort.duration_ms || !accepted.contains(*sort.duration_ms))) {
    checks.fail("segments_window_sort_duration", "Segments duration sort must reference a requested duration");
  }
  out.diagnostics = std::move(checks).take();
  return out;
}

std::optional<BestSegment> find_best_segment(const ResidentColumn& time, const ResidentColumn& values,
                                             std::uint64_t row_count, std::span<const MetricRowSpan> spans,
                                             std::uint64_t duration_ms, std::string_view mode, bool absolute) {
  return SegmentSearch(time, values, row_count, spans, absolute).best(duration_ms, mode);
}

std::string segments_boat_sort_key(const SegmentsWindowRow& row) {
  return segments_boat_label(row.boat_number, row.team_name);
}

bool compare_segments_rows(const SegmentsWindowRow& a, const SegmentsWindowRow& b, const SegmentsWindowSort& sort) {
  const bool by_boat = sort.kind == "boat";
  const auto value = [&](const SegmentsWindowRow& row) -> std::optional<double> {
    for (const SegmentsWindowCell& cell : row.cells) {
      if (sort.duration_ms && cell.duration_ms == *sort.duration_ms && cell.segment &&
          std::isfinite(cell.segment->value)) {
        return cell.segment->value;
      }
    }
    return std::nullopt;
  };
  const std::string label_a = by_boat ? segments_boat_sort_key(a) : std::string();
  const std::string label_b = by_boat ? segments_boat_sort_key(b) : std::string();
  return segments_row_before({label_a, a.log_id, by_boat ? std::nullopt : value(a)},
                             {label_b, b.log_id, by_boat ? std::nullopt : value(b)}, sort.kind, sort.direction == "desc");
}

std::string format_duration_label(std::uint64_t duration_ms) {
  const double seconds = static_cast<double>(duration_ms) / 1000.0;
  char text[64];
  if (std::abs(seconds - std::round(seconds)) <= 1e-9) {
    std::snprintf(text, sizeof text, "%.0fs", std::round(seconds));
    return text;
  }
  std::snprintf(text, sizeof text, "%.3f", seconds);
  std::string label = text;
  label.erase(label.find_last_not_of('0') + 1);
  if (!label.empty() && label.back() == '.') label.pop_back();
  return label + "s";
}

}  // namespace bw::core
