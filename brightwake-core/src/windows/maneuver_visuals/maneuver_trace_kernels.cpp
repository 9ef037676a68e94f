// The numeric kernels of the maneuver windows; pure functions over 64-bit float lists.
#include "brightwake/core/windows/maneuver_visuals/maneuver_trace_kernels.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <variant>

#include "brightwake/core/bearing_reference/bearing_conversion.h"
#include "brightwake/core/numeric/angles.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/numeric/statistics.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/foundation/byte_io.h"
#include "brightwake/json/record.h"

namespace bw::core {
namespace {

// Reads stored samples, cleans them and turns them into smoothed, packed curves. Block reads mark
// a missing or non-finite sample with NaN, while list reads drop it. Bearings follow a plan that
// has to be set in the settings before the first read, and are then averaged as unit vectors or
// unwrapped ahead of the linear smoother. The quadratic smoother and the packer both treat NaN as
// a break, so a gap in the data stays a gap in the drawn curve. Results go to return values or
// buffers the caller owns, and nothing is remembered between calls but the static record table.
constexpr double kRadPerDeg = 0.017453292519943295;
constexpr double kDegPerRad = 57.29577951308232;
// Slack of a grid time against a focus bound, seconds.
constexpr double kTraceFocusSlack = 1e-8;
// Largest smoothing span of the quadratic smoother, seconds, and its smallest half window.
constexpr double kMaxQuadraticSpan = 30.0;
constexpr double kMinQuadraticHalfWindow = 0.25;
// A pivot below this magnitude leaves the weighted mean in place of the fit.
constexpr double kPivotFloor = 1e-12;
// Bearings whose unit vectors cancel below this length have no circular mean.
constexpr double kCircularMeanFloor = 1e-9;

// The continuation of `v` nearest to `prev`: consecutive outputs differ by at most 180 degrees.
double unwrap_next(double prev, double v) {
  // The 540 is 360 + 180: it keeps the argument positive, and taking 180 off again centres the
  // step on zero. From prev 350 to v 10 the argument is 10 - 350 + 540 = 200, so the result is 350
  // + 200 - 180 = 370 and not 10.
  return prev + norm360(norm360(v) - norm360(prev) + 540.0) - 180.0;
}

// Solves the 3x3 system in place by Gaussian elimination with partial pivoting; none for a tiny pivot.
std::optional<double> solve_intercept(std::array<std::array<double, 4>, 3> m) {
  // The matrix comes by value, so the row swaps stay local; column 3 holds the right-hand side.
  for (int col = 0; col < 3; ++col) {
    int pivot = col;
    for (int r = col + 1; r < 3; ++r) {
      if (std::fabs(m[r][col]) > std::fabs(m[pivot][col])) pivot = r;
    }
    // The largest candidate of the column is tested, so a failure here means no row could serve as
    // a pivot. A NaN passes this comparison, which is why the caller still tests the answer with
    // isfinite.
    if (std::fabs(m[pivot][col]) < kPivotFloor) return std::nullopt;
    std::swap(m[col], m[pivot]);
    for (int r = col + 1; r < 3; ++r) {
      const double f = m[r][col] / m[col][col];
      for (int c = col; c < 4; ++c) m[r][c] -= f * m[col][c];
    }
  }
  std::array<double, 3> x{};
  // Back substitution runs from the last row up, because each row needs the unknowns to its right
  // already solved.
  for (int r = 2; r >= 0; --r) {
    double s = m[r][3];
    for (int c = r + 1; c < 3; ++c) s -= m[r][c] * x[c];
    x[r] = s / m[r][r];
  }
  // The caller measures offsets from the sample being smoothed, so the constant term alone is the
  // fitted value there.
  return x[0];
}

}  // namespace

const json::RecordSpec& PackedPointRange::json_record() {
  static const json::RecordSpec record_spec("PackedPointRange", {
                                                                    json::field("pointOffset", &PackedPointRange::point_offset),
                                                                    json::field("pointCount", &PackedPointRange::point_count),
                                                                });
  // The table is built on the first call and lives until the program ends, so the reference stays
  // valid for callers that keep it.
  return record_spec;
}

// Yields exactly last - first slots whatever the column holds, and none for a reversed range, so
// slot i is always row first + i.
void read_column_rows(const ResidentColumn& column, std::uint64_t first, std::uint64_t last, std::vector<double>& out) {
  if (column.storage_mode == StorageMode::dense && column.values) {
    // Each slot written once: the stored value where finite, else NaN.
    out.resize(last > first ? last - first : 0);
    std::visit(
        [&](const auto& v) {
          // The outer max keeps end - first from wrapping below zero when the range starts past
          // the stored rows. With first 5, last 12, 9 values and a row count of 10, end is 9:
          // slots 0 to 3 are read and slots 4 to 6 become NaN.
          const std::uint64_t end = std::max(first, std::min<std::uint64_t>({last, v.size(), column.row_count}));
          for (std::uint64_t r = first; r < end; ++r) {
            const double x = static_cast<double>(v[r]);
            out[r - first] = std::isfinite(x) ? x : kNan;
          }
          // Needed because resize keeps old contents when the caller reuses the buffer.
          std::fill(out.begin() + static_cast<std::ptrdiff_t>(end - first), out.end(), kNan);
        },
        *column.values);
    return;
  }
  out.assign(last > first ? last - first : 0, kNan);
  for (std::uint64_t r = first; r < last; ++r) out[r - first] = value_at(column, r).value_or(kNan);
}

// Returns a view into the column itself when it is dense 64-bit data covering the range, and
// otherwise a view of `scratch`. The span is therefore good only while both the column's values
// and `scratch` stay unchanged. A direct view shows a stored infinity as it is, where the copy has
// NaN, so readers should test with isfinite.
std::span<const double> column_rows_view(const ResidentColumn& column, std::uint64_t first, std::uint64_t last,
                                         std::vector<double>& scratch) {
  if (column.storage_mode == StorageMode::dense && column.values && first <= last && last <= column.row_count) {
    if (const auto* f64 = std::get_if<std::vector<double>>(column.values.get()); f64 && last <= f64->size()) {
      return std::span<const double>(*f64).subspan(first, last - first);
    }
  }
  read_column_rows(column, first, last, scratch);
  return scratch;
}

namespace {

// The bearing converted to the target reference at the row; none when it cannot be.
std::optional<GraphSample> converted_bearing_sample(std::uint64_t row, double v, double timestamp,
                                                    const GraphSampleSettings& s) {
  // Declination and position columns are optional; a null pointer leaves that part of the request
  // at its default.
  BearingConversionRequest request;
  request.bearing = v;
  request.source_reference = s.source_reference;
  request.target_reference = s.target_reference;
  if (s.declination != nullptr) request.declination.logged_declination = value_at(*s.declination, row);
  request.declination.timestamp_ms = timestamp;
  if (s.lat != nullptr) request.declination.lat = value_at(*s.lat, row);
  if (s.lon != nullptr) request.declination.lon = value_at(*s.lon, row);
  const BearingConversionResult converted = convert_bearing_reference(request);
  // The flag, the value and its finiteness are all required, so a failed conversion drops the
  // sample and never passes on the unconverted bearing.
  if (!converted.converted || !converted.bearing || !std::isfinite(*converted.bearing)) return std::nullopt;
  return GraphSample{*converted.bearing, timestamp};
}

}  // namespace

// Reads the two reference names once so the row loops need not. Call it again whenever either
// reference changes, since the readers look only at `bearing_plan` to choose their path.
void plan_graph_bearing(GraphSampleSettings& settings) {
  const std::optional<std::string> source = read_bearing_reference(settings.source_reference);
  const std::optional<std::string> target = read_bearing_reference(settings.target_reference);
  // This test comes before the comparison for equality, so "unknown" to "unknown" is refused and
  // not taken as unchanged.
  if (!source || !target || *source == "unknown" || *target == "unknown") {
    settings.bearing_plan = GraphBearingPlan::refused;
  } else {
    settings.bearing_plan = *source == *target ? GraphBearingPlan::unchanged : GraphBearingPlan::per_row;
  }
}

// Scales first and tests afterwards, so an overflowing product is dropped like a missing value.
// The timestamp is passed through untested; the block reader checks it on its own.
std::optional<GraphSample> read_graph_sample(std::uint64_t row, double stored, double timestamp,
                                             const GraphSampleSettings& s) {
  if (std::isnan(stored)) return std::nullopt;
  double v = stored * s.unit_factor;
  if (!std::isfinite(v)) return std::nullopt;
  if (s.is_bearing) {
    // The same results as the conversion gives for these references, without reading them per row.
    if (s.bearing_plan == GraphBearingPlan::refused) return std::nullopt;
    if (s.bearing_plan == GraphBearingPlan::unchanged) return GraphSample{remainder360(v), timestamp};
    return converted_bearing_sample(row, v, timestamp, s);
  }
  // Bearings have returned by now, so `absolute` has no effect on them.
  if (s.absolute) v = std::fabs(v);
  return GraphSample{v, timestamp};
}

// Keeps one output per input pair, with NaN for a missing sample, so the result stays aligned with
// `times`. `first_row` matters only for the per-row conversion, which looks up declination and
// position by row.
void read_graph_sample_block(std::uint64_t first_row, std::span<const double> times, std::span<const double> stored,
                             const GraphSampleSettings& s, std::vector<double>& out) {
  const std::size_t n = std::min(times.size(), stored.size());
  out.resize(n);
  // Plain pointers: the loops then do not read the list's buffer again after every store.
  const double* t = times.data();
  const double* x = stored.data();
  double* o = out.data();
  const double factor = s.unit_factor;
  // The plain and the unchanged bearing reads of `read_graph_sample`, one loop each: a NaN or
  // infinite stored value gives a product that is not finite.
  if (!s.is_bearing && !s.absolute) {
    for (std::size_t i = 0; i < n; ++i) {
      const double v = x[i] * factor;
      // The time is tested too: a value without a finite time could not be placed, so it becomes
      // NaN.
      o[i] = std::isfinite(t[i]) && std::isfinite(v) ? v : kNan;
    }
  } else if (!s.is_bearing) {
    for (std::size_t i = 0; i < n; ++i) {
      const double v = x[i] * factor;
      o[i] = std::isfinite(t[i]) && std::isfinite(v) ? std::fabs(v) : kNan;
    }
  } else if (s.bearing_plan == GraphBearingPlan::unchanged) {
    for (std::size_t i = 0; i < n; ++i) {
      const double v = x[i] * factor;
      o[i] = std::isfinite(t[i]) && std::isfinite(v) ? remainder360(v) : kNan;
    }
  } else {
    // Handles both the per-row and the refused plan; under a refused plan each read returns none
    // and the whole block is NaN.
    for (std::size_t i = 0; i < n; ++i) {
      std::optional<GraphSample> sample;
      if (std::isfinite(t[i])) sample = read_graph_sample(first_row + i, x[i], t[i], s);
      o[i] = sample ? sample->value : kNan;
    }
  }
}

// Fills two lists of equal length holding just the rows that gave a sample, so an index in them is
// not an index in `rows`. `settings.column` must not be null.
void read_graph_samples(std::span<const std::pair<std::uint64_t, double>> rows, const GraphSampleSettings& settings,
                        std::vector<double>& times, std::vector<double>& values) {
  times.clear();
  values.clear();
  times.reserve(rows.size());
  values.reserve(rows.size());
  const auto take = [&](std::uint64_t row, double stored, double t) {
    if (auto s = read_graph_sample(row, stored, t, settings)) {
      times.push_back(s->timestamp);
      values.push_back(s->value);
    }
  };
  const ResidentColumn& column = *settings.column;
  if (column.storage_mode != StorageMode::dense || !column.values) {
    for (const auto& [row, t] : rows) take(row, value_at(column, row).value_or(kNan), t);
    return;
  }
  std::visit(
      [&](const auto& v) {
        // A row must lie inside both the value buffer and the declared row count; rows beyond
        // either count as missing.
        const std::uint64_t end = std::min<std::uint64_t>(v.size(), column.row_count);
        if (settings.is_bearing) {
          for (const auto& [row, t] : rows) {
            const double x = row < end ? static_cast<double>(v[row]) : kNan;
            // An infinity becomes NaN here, so the sample reader rejects it at its first test.
            take(row, std::isfinite(x) ? x : kNan, t);
          }
          return;
        }
        // The plain read of `read_graph_sample`, kept inline in the row loop; slots are written by
        // index and the lists cut to the samples kept.
        times.resize(rows.size());
        values.resize(rows.size());
        const double factor = settings.unit_factor;
        const bool absolute = settings.absolute;
        std::size_t n = 0;
        for (const auto& [row, t] : rows) {
          if (row >= end) continue;
          const double x = static_cast<double>(v[row]);
          const double y = x * factor;
          if (!std::isfinite(x) || !std::isfinite(y)) continue;
          times[n] = t;
          values[n] = absolute ? std::fabs(y) : y;
          ++n;
        }
        // `n` moved on for kept samples only. Of three rows whose second is NaN, the first and
        // third land in slots 0 and 1 and both lists are cut to 2.
        times.resize(n);
        values.resize(n);
      },
      *column.values);
}

std::uint64_t range_points(std::span<const PackedPointRange> ranges) {
  std::uint64_t n = 0;
  for (const PackedPointRange& r : ranges) n += r.point_count;
  return n;
}

// Milliseconds in, seconds out. Repeated and backward timestamps give no gap: 0, 200, 200, 400
// yields 0.2 and 0.2.
std::vector<double> positive_time_gaps(std::span<const double> t) {
  std::vector<double> gaps;
  if (t.size() > 1) gaps.reserve(t.size() - 1);
  for (std::size_t i = 1; i < t.size(); ++i) {
    const double g = (t[i] - t[i - 1]) / 1000.0;
    if (std::isfinite(g) && g > 0) gaps.push_back(g);
  }
  return gaps;
}

std::optional<double> median_sample_cadence(std::span<const double> timestamps_ms) {
  // A log samples at a steady rate, so its gaps take a handful of distinct values: counted per
  // value, the middle one is found without a list of gaps or a selection. More values than that
  // take the general way.
  constexpr std::size_t kFewValues = 8;
  std::array<std::pair<double, std::size_t>, kFewValues> counted{};
  std::size_t distinct = 0, total = 0;
  bool few = true;
  // Stops at the ninth distinct gap; the partial counts are then dropped and the fallback below
  // reads all the timestamps afresh.
  for (std::size_t i = 1; i < timestamps_ms.size() && few; ++i) {
    const double g = (timestamps_ms[i] - timestamps_ms[i - 1]) / 1000.0;
    // The same filter as `positive_time_gaps`, so both ways take the median of the same gaps.
    if (!std::isfinite(g) || !(g > 0)) continue;
    ++total;
    std::size_t j = 0;
    while (j < distinct && counted[j].first != g) ++j;
    if (j < distinct) ++counted[j].second;
    else if (distinct < kFewValues) counted[distinct++] = {g, 1};
    else few = false;
  }
  if (few) {
    if (total == 0) return std::nullopt;
    for (std::size_t j = 1; j < distinct; ++j) {  // insertion sort of a few values
      for (std::size_t k = j; k > 0 && counted[k].first < counted[k - 1].first; --k) {
        std::swap(counted[k], counted[k - 1]);
      }
    }
    // The value at sorted position `rank`; as `median_in_place`: the middle value, or the mean of
    // the two middle values.
    const auto at_rank = [&](std::size_t rank) {
      // Walks past whole groups of equal gaps, taking their counts off the rank. It ends because
      // the callers pass a rank below `total`.
      std::size_t j = 0;
      while (rank >= counted[j].second) rank -= counted[j++].second;
      return counted[j].first;
    };
    // With 0.2 counted twice and 0.4 twice, total is 4: rank 2 falls in the second group and gives
    // 0.4, rank 1 gives 0.2, and the median is 0.3.
    const double upper = at_rank(total / 2);
    return total % 2 == 1 ? upper : (at_rank(total / 2 - 1) + upper) / 2.0;
  }
  std::vector<double> gaps = positive_time_gaps(timestamps_ms);
  if (gaps.empty()) return std::nullopt;
  return median_in_place(gaps);
}

double maximum_gap_seconds(std::optional<double> cadence) {
  // Two and a half sample intervals, held between 0.5 and 5 seconds: a cadence of 0.1 gives 0.5, 1
  // gives 2.5, and 3 gives 5. A missing, zero or NaN cadence takes the lower limit.
  if (cadence && *cadence > 0) return std::min(5.0, std::max(0.5, 2.5 * *cadence));
  return 0.5;
}

// Works in place from front to back, since each step reads the value just unwrapped: 350, 10, 20
// becomes 350, 370, 380. The samples should be finite, as a NaN output would carry into each later
// one.
void unwrap_bearing_samples(std::vector<GraphSample>& samples) {
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i].value = i == 0 ? norm360(samples[i].value) : unwrap_next(samples[i - 1].value, samples[i].value);
  }
}

void unwrap_bearing_values(std::span<double> values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    values[i] = i == 0 ? norm360(values[i]) : unwrap_next(values[i - 1], values[i]);
  }
}

std::vector<RelativePoint> thin_window_points(std::span<const double> times, std::span<const double> values,
                                              double start_ms, double end_ms, double event_ms) {
  std::vector<RelativePoint> out;
  thin_window_points(times, values, start_ms, end_ms, event_ms, out);
  return out;
}

// Keeps samples from start to end, both included, and restates their times as seconds from the
// event: 8500 ms against an event at 10000 ms becomes -1.5. `values` must be at least as long as
// `times`.
void thin_window_points(std::span<const double> times, std::span<const double> values, double start_ms, double end_ms,
                        double event_ms, std::vector<RelativePoint>& out) {
  out.clear();
  out.reserve(times.size());
  for (std::size_t i = 0; i < times.size(); ++i) {
    if (start_ms <= times[i] && times[i] <= end_ms) out.push_back({(times[i] - event_ms) / 1000.0, values[i]});
  }
}

// Centred moving average with a sliding window. The points must be in ascending time, because both
// window edges only move forward. Results go to a separate list so each mean is taken over
// unsmoothed input.
std::vector<RelativePoint> smooth_thin_points(std::vector<RelativePoint> points, double window_seconds, bool bearing) {
  if (!(window_seconds > 0) || points.size() < 2) return points;
  const double h = window_seconds / 2.0;
  std::vector<RelativePoint> out(points.size());
  std::size_t first = 0, last = 0;  // window [first, last)
  for (std::size_t i = 0; i < points.size(); ++i) {
    const double t = points[i].seconds;
    while (first < points.size() && points[first].seconds < t - h) ++first;
    // Keeps the window from turning inside out, so last - first cannot wrap.
    if (last < first) last = first;
    while (last < points.size() && points[last].seconds <= t + h) ++last;
    double value = points[i].value;
    if (!bearing) {
      double sum = 0;
      for (std::size_t k = first; k < last; ++k) sum += points[k].value;
      if (last > first) value = sum / static_cast<double>(last - first);
    } else {
      // Adding unit vectors lets bearings average across north: 350 and 20 give 5, where a plain
      // mean would give 185.
      double sn = 0, cs = 0;
      bool any = false;
      for (std::size_t k = first; k < last; ++k) {
        if (!std::isfinite(points[k].value)) continue;
        any = true;
        const double a = norm360(points[k].value) * kRadPerDeg;
        sn += std::sin(a);
        cs += std::cos(a);
      }
      // Opposite bearings such as 90 and 270 cancel and leave no direction, so the point keeps its
      // own value.
      if (any && (std::fabs(sn) >= kCircularMeanFloor || std::fabs(cs) >= kCircularMeanFloor)) {
        value = norm360(std::atan2(sn, cs) * kDegPerRad);
      }
    }
    out[i] = {t, value};
  }
  return out;
}

// Gives the first and last grid index inside the focus, both included. The two are set together,
// so testing one for presence is enough.
std::pair<std::optional<std::size_t>, std::optional<std::size_t>> focus_index_bounds(std::span<const double> grid,
                                                                                     double focus_start,
                                                                                     double focus_end) {
  // A NaN end turns the focus into the single instant at its start.
  if (std::isnan(focus_end)) focus_end = focus_start;
  const double lo = std::min(focus_start, focus_end), hi = std::max(focus_start, focus_end);
  std::optional<std::size_t> first, last;
  for (std::size_t i = 0; i < grid.size(); ++i) {
    if (lo <= grid[i] + kTraceFocusSlack && hi >= grid[i] - kTraceFocusSlack) {
      if (!first) first = i;
      last = i;
    }
  }
  return {first, last};
}

std::optional<TypicalCurve> median_typical_curve(std::span<const std::vector<double>> traces,
                                                 std::span<const double> grid, double focus_start, double focus_end) {
  if (traces.empty()) return std::nullopt;
  TypicalCurve curve;
  const std::size_t n = traces.size(), m = grid.size();
  // At least half the traces, rounded up, must have a value at a grid point: 5 traces need 3, 4
  // need 2, and 1 needs 1.
  curve.minimum_support = std::max<std::uint64_t>(1, (n + 1) / 2);
  curve.values.assign(m, kNan);
  curve.support.assign(m, 0);
  std::vector<double> column;
  column.reserve(n);
  for (std::size_t i = 0; i < m; ++i) {
    column.clear();
    for (const std::vector<double>& t : traces) {
      if (i < t.size() && std::isfinite(t[i])) column.push_back(t[i]);
    }
    // The count is stored even where support is too low for a median, and the trimming below
    // leaves it alone.
    curve.support[i] = column.size();
    if (!column.empty() && column.size() >= curve.minimum_support) curve.values[i] = median_in_place(column);
  }
  const auto [first, last] = focus_index_bounds(grid, focus_start, focus_end);
  if (!first) return std::nullopt;
  // Walks outward from the focus and blanks everything beyond the first hole, so no detached piece
  // is left before it. With the focus starting at index 6 and a hole at 3, indexes 0 to 3 become
  // NaN. Holes inside the focus stay as they are.
  for (std::size_t k = *first; k-- > 0;) {
    if (!std::isfinite(curve.values[k])) {
      std::fill(curve.values.begin(), curve.values.begin() + static_cast<std::ptrdiff_t>(k) + 1, kNan);
      break;
    }
  }
  for (std::size_t k = *last + 1; k < m; ++k) {
    if (!std::isfinite(curve.values[k])) {
      std::fill(curve.values.begin() + static_cast<std::ptrdiff_t>(k), curve.values.end(), kNan);
      break;
    }
  }
  return curve;
}

// Fits a weighted parabola around each sample and takes its value at that sample. The output
// begins as a copy of `y`, so any sample skipped below keeps its input value.
std::vector<double> local_quadratic_smooth(std::span<const double> y, std::span<const double> x, double seconds) {
  std::vector<double> out(y.begin(), y.end());
  const std::size_t n = y.size();
  if (n < 3) return out;
  const double span = std::min(std::max(seconds, 0.0), kMaxQuadraticSpan);
  // Zero, negative and NaN spans all end here with the data unsmoothed.
  if (!(span > 0)) return out;
  const double c = std::max(span / 2.0, kMinQuadraticHalfWindow);
  // The small margin keeps a neighbour at exactly the half window from being lost to rounding.
  const double radius = c + 1e-9;
  const std::size_t m = std::min(n, x.size());
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < m; ++i) {
    if (!std::isfinite(y[i])) {
      run_start = i + 1;
      continue;
    }
    std::size_t run_end = i;  // last finite index of the run
    while (run_end + 1 < m && std::isfinite(y[run_end + 1])) ++run_end;
    // The window grows outward only within the current finite run, so values on the far side of a
    // gap never affect the fit.
    std::size_t lo = i, hi = i;
    while (lo > run_start && std::fabs(x[lo - 1] - x[i]) <= radius) --lo;
    while (hi < run_end && std::fabs(x[hi + 1] - x[i]) <= radius) ++hi;
    // A parabola has three unknowns, so fewer than three samples cannot fix it.
    if (hi - lo + 1 < 3) continue;
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0, r0 = 0, r1 = 0, r2 = 0;
    for (std::size_t q = lo; q <= hi; ++q) {
      const double h = x[q] - x[i];
      const double u = std::min(std::fabs(h) / c, 1.0);
      const double base = 1.0 - u * u * u;
      // The weight falls with distance: at half the window u is 0.5, base is 0.875 and w is about
      // 0.67. The floor keeps the weight sum above zero, which the division by s0 relies on.
      const double w = std::max(base * base * base, 1e-12);
      const double h2 = h * h;
      s0 += w;
      s1 += w * h;
      s2 += w * h2;
      s3 += w * h2 * h;
      s4 += w * h2 * h2;
      r0 += w * y[q];
      r1 += w * h * y[q];
      r2 += w * h2 * y[q];
    }
    const std::optional<double> a = solve_intercept({{{s0, s1, s2, r0}, {s1, s2, s3, r1}, {s2, s3, s4, r2}}});
    // The fit fails when, for instance, all the x values in the window coincide, as s1 to s4 are
    // then zero; the weighted mean still exists.
    out[i] = a && std::isfinite(*a) ? *a : r0 / s0;
  }
  return out;
}

std::vector<double> local_quadratic_smooth_bearing(std::span<const double> values, std::span<const double> grid,
                                                   double seconds) {
  std::vector<double> unwrapped(values.size(), kNan);
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!std::isfinite(values[i])) continue;
    // After a gap the unwrapping starts again inside one turn. The smoother never mixes runs, so
    // their turn counts need not agree.
    unwrapped[i] = i > 0 && std::isfinite(unwrapped[i - 1]) ? unwrap_next(unwrapped[i - 1], values[i])
                                                             : norm360(values[i]);
  }
  std::vector<double> out = local_quadratic_smooth(unwrapped, grid, seconds);
  for (double& v : out) {
    if (std::isfinite(v)) v = norm360(v);
  }
  return out;
}

// Appends to `packed` and returns the runs of consecutive finite points. Counting first gives the
// buffer its exact final size in one step.
std::vector<PackedPointRange> pack_graph_points(Bytes& packed, std::span<const RelativePoint> points,
                                                std::span<const std::uint64_t> support) {
  std::vector<PackedPointRange> ranges;
  std::size_t finite = 0;
  for (const RelativePoint& p : points) finite += std::isfinite(p.seconds) && std::isfinite(p.value) ? 1 : 0;
  const std::size_t start = packed.size();
  packed.resize(start + finite * kGraphPointStride);
  // Taken after the resize, which may move the buffer.
  std::uint8_t* at = packed.data() + start;
  bool open = false;
  for (std::size_t j = 0; j < points.size(); ++j) {
    const RelativePoint& p = points[j];
    if (!std::isfinite(p.seconds) || !std::isfinite(p.value)) {
      open = false;
      continue;
    }
    if (!open) {
      // Offsets count points from the start of the whole buffer, not of this call, so what is
      // already packed must be a whole number of points of this stride.
      ranges.push_back({static_cast<std::uint64_t>(at - packed.data()) / kGraphPointStride, 0});
      open = true;
    }
    put_point_f32(at, p.seconds);
    put_point_f32(at, p.value);
    // A point without a support entry counts as backed by one trace.
    put_point_f32(at, j < support.size() ? static_cast<double>(support[j]) : 1.0);
    ++ranges.back().point_count;
  }
  return ranges;
}

}  // namespace bw::core
