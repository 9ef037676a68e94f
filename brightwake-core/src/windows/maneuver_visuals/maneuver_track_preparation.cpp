// Preparation of the maneuver tracks in the wind frame, and the resampling both windows share.
#include "brightwake/core/windows/maneuver_visuals/maneuver_track_preparation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <variant>

#include "brightwake/core/numeric/angles.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/windows/maneuver_visuals/maneuver_trace_kernels.h"
#include "brightwake/core/windows/maneuver_visuals/maneuver_visual_request.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/foundation/text.h"

namespace bw::core {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Seconds of path read on each side of the window, so the grid's ends can be interpolated.
constexpr double kWindowMarginSeconds = 5.0;
// Two sample times closer than this (ms) are one sample; the later one wins.
constexpr double kSameSampleMs = 1e-6;
// Largest distance from zero, in seconds, at which a grid value still counts as the anchor.
constexpr double kAnchorSlack = 1e-7;
// Seconds by which both focus ends are widened, so that a grid point lying on an end is not lost
// to rounding.
constexpr double kPreparationFocusSlack = 1e-8;

// True only when the key holds a string of exactly one character, equal to `a` or `b`. Nothing is
// trimmed, so a missing key, a number or a two-letter text gives false.
bool one_letter(const json::Value& event, std::string_view key, char a, char b) {
  const json::Value* v = event.find(key);
  if (v == nullptr || !v->is_string() || v->as_string().size() != 1) return false;
  const char c = v->as_string()[0];
  return c == a || c == b;
}

}  // namespace

// The anchor is the grid point at relative time zero, the moment of the event. A grid that runs
// from 2 to 10 seconds has none, and `prepare_maneuver_tracks` can then place no track.
std::optional<std::size_t> grid_anchor_index(std::span<const double> grid) {
  for (std::size_t i = 0; i < grid.size(); ++i) {
    if (std::fabs(grid[i]) <= kAnchorSlack) return i;
  }
  return std::nullopt;
}

std::vector<std::pair<std::uint64_t, double>> rows_in_time_window(const ResidentLog& log, double a, double b) {
  std::vector<std::pair<std::uint64_t, double>> rows;
  rows_in_time_window(log, a, b, rows);
  return rows;
}

// Fills `rows` with pairs of row index and time in milliseconds for the times from `a` to `b`,
// both ends included. The buffer is cleared first so that a caller can reuse it for one event
// after another; without a time column it stays empty.
void rows_in_time_window(const ResidentLog& log, double a, double b, std::vector<std::pair<std::uint64_t, double>>& rows) {
  rows.clear();
  const ResidentColumn* ts = resolve_value_column(log, "ts", std::nullopt);
  if (ts == nullptr) return;
  // The rows up to the first time above b are read as one block; a row without a time at the block's
  // end sends the scan on row by row, as a gap in the times would.
  const std::uint64_t first = first_row_not_below(*ts, log.length, a);
  // `nextafter` turns the search into one for the first time above `b`, so rows exactly at `b`
  // stay in the block. The outer `max` keeps `last` from falling below `first`, where the unsigned
  // difference in `reserve` would wrap to a huge number.
  const std::uint64_t last = std::max(first, first_row_not_below(*ts, log.length, std::nextafter(b, kInfinity)));
  rows.reserve(last - first);
  // Whether a time above b ended the block. A dense column is read in place (a time that is not
  // finite is no time); any other through `value_at`.
  bool ended = false;
  if (ts->storage_mode == StorageMode::dense && ts->values) {
    std::visit(
        [&](const auto& v) {
          // The values are indexed without a check, so the end is held to the stored values and
          // the row count as well. The `max` makes a column that ends before `first` an empty
          // loop.
          const std::uint64_t end = std::max(first, std::min<std::uint64_t>({last, v.size(), ts->row_count}));
          for (std::uint64_t i = first; i < end; ++i) {
            const double t = static_cast<double>(v[i]);
            if (!std::isfinite(t)) continue;
            if (t > b) {
              ended = true;
              // This leaves only the lambda, so `ended` has to carry the stop out to the function.
              return;
            }
            // A time below `a` is skipped without ending the scan.
            if (t >= a) rows.emplace_back(i, t);
          }
        },
        *ts->values);
  } else {
    for (std::uint64_t i = first; i < last; ++i) {
      const double t = value_at(*ts, i).value_or(kNan);
      if (std::isnan(t)) continue;
      if (t > b) {
        ended = true;
        break;
      }
      if (t >= a) rows.emplace_back(i, t);
    }
  }
  // When the block held no time above `b`, the scan goes on behind it until one turns up. Rows
  // without a time are passed over there and do not stop it.
  if (ended) return;
  for (std::uint64_t i = last; i < log.length; ++i) {
    const std::optional<double> t = value_at(*ts, i);
    if (!t) continue;
    if (*t > b) break;
    if (*t >= a) rows.emplace_back(i, *t);
  }
}

std::vector<std::vector<double>> resample_to_relative_grid(std::span<const double> timestamps,
                                                           std::span<const std::vector<double>> channels,
                                                           double anchor_ms, std::span<const double> grid,
                                                           double maximum_gap_seconds) {
  std::vector<std::vector<double>> out;
  resample_to_relative_grid(timestamps, channels, anchor_ms, grid, maximum_gap_seconds, out);
  return out;
}

// Interpolates each channel linearly at `anchor_ms` plus each grid value, which is in seconds, and
// writes channel `c` at grid point `j` to `out[c][j]`. NaN marks a point without a value: before
// the first sample, after the last, or inside a gap wider than the maximum. The grid must ascend.
void resample_to_relative_grid(std::span<const double> timestamps, std::span<const std::vector<double>> channels,
                               double anchor_ms, std::span<const double> grid, double maximum_gap_seconds,
                               std::vector<std::vector<double>>& out) {
  const std::size_t channel_count = channels.size();
  out.resize(channel_count);
  // Filling with NaN up front lets each later `continue`, `break` or early return simply leave a
  // point without a value.
  for (std::vector<double>& c : out) c.assign(grid.size(), kNan);
  // A sample counts only when its time and its value in every channel are finite. One missing
  // coordinate drops the whole sample, so x and y are always interpolated between the same
  // instants.
  const auto usable = [&](std::size_t i) {
    bool ok = std::isfinite(timestamps[i]);
    for (const std::vector<double>& c : channels) ok = ok && i < c.size() && std::isfinite(c[i]);
    return ok;
  };
  // Usable samples in time order (stable among equal times), samples of one instant merged. A log's
  // samples usually are that already, and are then read in place.
  // Checked one list at a time: a branch-free pass per list instead of every channel per sample.
  // Both checks count failures without a branch per sample. Times that rise by at least the
  // same-sample step between finite ends are all finite.
  const std::size_t n = timestamps.size();
  // The walk indexes the channels without a bounds check, so reading in place needs each of them
  // to be at least as long as the times.
  bool in_place = std::all_of(channels.begin(), channels.end(), [&](const std::vector<double>& c) { return c.size() >= n; });
  if (in_place && n > 0) {
    std::size_t out_of_order = 0;
    // The comparison is negated so that a NaN step, for which `>=` is false, counts as a failure
    // too.
    for (std::size_t i = 1; i < n; ++i) out_of_order += !(timestamps[i] - timestamps[i - 1] >= kSameSampleMs);
    in_place = out_of_order == 0 && std::isfinite(timestamps[0]) && std::isfinite(timestamps[n - 1]);
  }
  for (std::size_t c = 0; c < channel_count && in_place; ++c) {
    std::size_t not_finite = 0;
    for (std::size_t i = 0; i < n; ++i) not_finite += !std::isfinite(channels[c][i]);
    in_place = not_finite == 0;
  }
  std::vector<std::size_t> kept;
  if (!in_place) {
    std::vector<std::size_t> order;
    order.reserve(timestamps.size());
    for (std::size_t i = 0; i < timestamps.size(); ++i) {
      if (usable(i)) order.push_back(i);
    }
    const auto earlier = [&](std::size_t l, std::size_t r) { return timestamps[l] < timestamps[r]; };
    // The stable sort keeps equal times in input order, which the merge below needs for the later
    // sample to win.
    if (!std::is_sorted(order.begin(), order.end(), earlier)) std::stable_sort(order.begin(), order.end(), earlier);
    kept.reserve(order.size());
    for (const std::size_t i : order) {
      // The newer sample takes the place of the last kept one, so times 1000 and 1000.0000005
      // leave only the second.
      if (!kept.empty() && std::fabs(timestamps[i] - timestamps[kept.back()]) < kSameSampleMs) kept.back() = i;
      else kept.push_back(i);
    }
  }
  const std::size_t count = in_place ? timestamps.size() : kept.size();
  // `out` already has its full shape here, so callers may index it even when no sample was usable.
  if (!std::isfinite(anchor_ms) || count == 0 || grid.empty()) return;

  // The slack lets a gap of exactly the allowed length pass despite rounding. A negative maximum
  // is treated as zero.
  const double max_gap_ms = std::max(maximum_gap_seconds, 0.0) * 1000.0 + kSameSampleMs;
  // The grid ascends, so one bisection finds the first sample and the rest is one forward walk.
  const auto walk = [&](auto sample) {
    std::size_t lo = 0, hi = count;
    const double first_target = grid[0] * 1000.0 + anchor_ms;
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (timestamps[sample(mid)] < first_target) lo = mid + 1;
      else hi = mid;
    }
    std::size_t k = lo;
    for (std::size_t j = 0; j < grid.size(); ++j) {
      const double target = grid[j] * 1000.0 + anchor_ms;
      while (k < count && timestamps[sample(k)] < target) ++k;
      // Later targets lie still further past the last sample, so the rest stays NaN and nothing is
      // extrapolated.
      if (k >= count) break;
      const std::size_t s = sample(k);
      // A target that hits a sample takes its values directly. This also serves the very first
      // sample, which has no left neighbour, and a sample that follows a gap too wide to
      // interpolate across.
      if (std::fabs(timestamps[s] - target) < kSameSampleMs) {
        for (std::size_t c = 0; c < channel_count; ++c) out[c][j] = channels[c][s];
        continue;
      }
      if (k == 0) continue;
      const std::size_t p = sample(k - 1);
      const double gap = timestamps[s] - timestamps[p];
      if (!(gap > 0) || gap > max_gap_ms) continue;
      // With samples at 1000 and 1200 ms and a target of 1050, `f` is 0.25; channel values 10 and
      // 14 then give 11.
      const double f = (target - timestamps[p]) / gap;
      if (channel_count == 0 || f < 0 || f > 1) continue;
      for (std::size_t c = 0; c < channel_count; ++c) {
        out[c][j] = (channels[c][s] - channels[c][p]) * f + channels[c][p];
      }
    }
  };
  if (in_place) walk([](std::size_t k) { return k; });
  else walk([&](std::size_t k) { return kept[k]; });
}

// Circular mean of the log's wind direction over the focus part of the grid. Resampling first
// weights the directions evenly in time, whatever the sample rate, under the same gap limit as the
// track. Returns nothing without the column, without a value in the focus, or when the directions
// cancel out.
std::optional<double> sailgp_mean_wind_direction(const ResidentLog& log,
                                                 std::span<const std::pair<std::uint64_t, double>> rows,
                                                 double anchor_ms, std::span<const double> grid,
                                                 double maximum_gap_seconds, double focus_start, double focus_end) {
  const ResidentColumn* twd = resolve_value_column(log, "twd_sgp_deg", std::nullopt);
  if (twd == nullptr) return std::nullopt;
  std::vector<double> times;
  std::vector<std::vector<double>> values(1);
  for (const auto& [row, t] : rows) {
    const std::optional<double> v = value_at(*twd, row);
    if (!v) continue;
    const double a = norm360(*v);
    if (values[0].empty()) {
      values[0].push_back(a);
    } else {
      const double p = values[0].back();
      // Unwraps the direction by adding the shortest turn to the previous value, so interpolation
      // does not run the long way round at north. After 350, a reading of 10 gives a turn of 20
      // and is stored as 370; halfway between them lies 360, not 180.
      values[0].push_back(p + norm360(a - norm360(p) + 540.0) - 180.0);
    }
    times.push_back(t);
  }
  const std::vector<std::vector<double>> resampled =
      resample_to_relative_grid(times, values, anchor_ms, grid, maximum_gap_seconds);
  double sn = 0, cs = 0;
  std::size_t count = 0;
  for (std::size_t i = 0; i < grid.size() && i < resampled[0].size(); ++i) {
    const double v = resampled[0][i];
    if (focus_start <= grid[i] + kPreparationFocusSlack && grid[i] - kPreparationFocusSlack <= focus_end && std::isfinite(v)) {
      const double t = norm360(v) * kPi / 180.0;
      // Summing unit vectors avoids the jump at north: 350 and 10 average to 0, where a plain mean
      // would give 180.
      sn += std::sin(t);
      cs += std::cos(t);
      ++count;
    }
  }
  // Opposed directions cancel to almost no vector, whose angle would be rounding noise. The caller
  // then keeps the requested wind angle.
  if (count == 0 || (std::fabs(sn) < 1e-9 && std::fabs(cs) < 1e-9)) return std::nullopt;
  return norm360(std::atan2(sn, cs) * 180.0 / kPi);
}

bool is_port_to_starboard_change(const json::Value& event) {
  return one_letter(event, "fromTack", 'P', 'p') && one_letter(event, "toTack", 'S', 's');
}

// A single grid point in the focus without a finite position fails the track, and so does a focus
// that holds no grid point. `y` must be as long as `x`, whose length alone is checked.
bool covers_focus_window(const WindFrameTrack& track, std::span<const double> grid, double focus_start,
                         double focus_end) {
  const auto [first, last] = focus_index_bounds(grid, focus_start, focus_end);
  if (!first) return false;
  for (std::size_t i = *first; i <= *last; ++i) {
    if (i >= track.x.size() || !std::isfinite(track.x[i]) || !std::isfinite(track.y[i])) return false;
  }
  return true;
}

// Smoothing shifts the anchor point a little, so the whole track is moved back until the anchor
// lies at the origin again and tracks stay comparable. Without an anchor in the grid the smoothed
// track is returned unmoved.
WindFrameTrack smooth_track_reanchored(const WindFrameTrack& track, std::span<const double> grid, double seconds) {
  WindFrameTrack out;
  out.x = local_quadratic_smooth(track.x, grid, seconds);
  out.y = local_quadratic_smooth(track.y, grid, seconds);
  out.support = track.support;
  const std::optional<std::size_t> anchor = grid_anchor_index(grid);
  if (!anchor) return out;
  const auto base = [&](const std::vector<double>& v) {
    return *anchor < v.size() && std::isfinite(v[*anchor]) ? v[*anchor] : 0.0;
  };
  // The offsets are taken before the loops, because the loops change the anchor value itself on
  // the way.
  const double bx = base(out.x), by = base(out.y);
  for (double& v : out.x) {
    if (std::isfinite(v)) v -= bx;
  }
  for (double& v : out.y) {
    if (std::isfinite(v)) v -= by;
  }
  // Also gives the anchor a position where smoothing left none.
  if (*anchor < out.x.size()) out.x[*anchor] = 0.0;
  if (*anchor < out.y.size()) out.y[*anchor] = 0.0;
  return out;
}

// Turns each event into a track relative to its anchor: read the rows, resample them to the grid,
// shift, rotate by the wind, mirror if asked, then smooth. An event without enough samples or
// without an anchor position is counted and dropped. The result points into `events`, which must
// outlive it.
PreparedManeuverTracks prepare_maneuver_tracks(const ResidentSession& session, const ManeuverTrackWindowRequest& request,
                                               const ManeuverVisualEventSet& events) {
  PreparedManeuverTracks out;
  TrackPreparationCounts& n = out.counts;
  const ManeuverDefaultWindowSec& window = events.presentation.default_window_sec;
  const std::span<const double> grid = events.relative_grid_seconds;
  const std::optional<std::size_t> anchor = grid_anchor_index(grid);
  const bool same_side = request.same_side && events.presentation.supports_same_side_mirror;
  std::vector<double> times, xs, ys;
  std::vector<std::vector<double>> positions(2), xy;
  std::vector<std::pair<std::uint64_t, double>> rows;
  for (const ManeuverVisualEvent& event : events.events) {
    const ResidentLog* log = session.log_for_handle(event.log_handle);
    if (log == nullptr) {
      ++n.rejected_no_samples;
      continue;
    }
    const double anchor_ms = event.event_ts;
    rows_in_time_window(*log, anchor_ms + (window.start - kWindowMarginSeconds) * 1000.0,
                        anchor_ms + (window.end + kWindowMarginSeconds) * 1000.0, rows);
    const ResidentColumn* xc = resolve_value_column(*log, "x", std::nullopt);
    const ResidentColumn* yc = resolve_value_column(*log, "y", std::nullopt);
    if (rows.size() < 2 || xc == nullptr || yc == nullptr) {
      ++n.rejected_no_samples;
      continue;
    }
    times.clear();
    positions[0].clear();
    positions[1].clear();
    // `xs` and `ys` hold the unbroken block from the first to the last row found, so a value sits
    // at `row - base`: with base 100, row 120 is element 20.
    const std::uint64_t base = rows.front().first;
    read_column_rows(*xc, base, rows.back().first + 1, xs);
    read_column_rows(*yc, base, rows.back().first + 1, ys);
    for (const auto& [row, t] : rows) {
      const double x = xs[row - base], y = ys[row - base];
      // Skipping the row before any of the three lists grows keeps times and positions parallel.
      if (std::isnan(x) || std::isnan(y)) continue;
      times.push_back(t);
      positions[0].push_back(x);
      positions[1].push_back(y);
    }
    // Counted before the checks below, so the samples of an event that is then rejected are
    // included.
    n.source_sample_count = saturating_add_u64(n.source_sample_count, times.size());
    if (times.size() < 2) {
      ++n.rejected_no_samples;
      continue;
    }
    PreparedManeuverTrack track;
    track.cadence_seconds = median_sample_cadence(times);
    track.maximum_gap_seconds = maximum_gap_seconds(track.cadence_seconds);
    resample_to_relative_grid(times, positions, anchor_ms, grid, track.maximum_gap_seconds, xy);
    // All positions are measured from the anchor, so a track without one cannot be placed. A grid
    // that does not contain zero rejects each event that gets this far.
    if (!anchor || !std::isfinite(xy[0][*anchor]) || !std::isfinite(xy[1][*anchor])) {
      ++n.rejected_anchor;
      continue;
    }
    const double x0 = xy[0][*anchor], y0 = xy[1][*anchor];
    double wind = request.wind_angle_deg;
    if (request.use_sail_gp_twa_crossing) {
      if (auto w = sailgp_mean_wind_direction(*log, rows, anchor_ms, grid, track.maximum_gap_seconds, window.focus_start,
                                              window.focus_end)) {
        wind = *w;
      }
    }
    const bool mirror = same_side && is_port_to_starboard_change(event.event);
    // The plain remainder: a tiny negative angle turns by a full 360, not by 0.
    const double t = remainder360(wind) * kPi / 180.0;
    // The rotation brings a move along the wind angle onto the positive y axis. With a wind of 90,
    // a step of `dx` 1 and `dy` 0 becomes x 0 and y 1.
    const double cos_w = std::cos(t), sin_w = std::sin(t);
    WindFrameTrack& raw = track.raw;
    raw.x.assign(grid.size(), kNan);
    raw.y.assign(grid.size(), kNan);
    raw.support.assign(grid.size(), 0);
    for (std::size_t i = 0; i < grid.size(); ++i) {
      if (!std::isfinite(xy[0][i]) || !std::isfinite(xy[1][i])) continue;
      const double dx = xy[0][i] - x0, dy = xy[1][i] - y0;
      const double x = cos_w * dx - sin_w * dy;
      // The mirror flips only the side across the wind; progress along the wind axis keeps its
      // sign.
      raw.x[i] = mirror ? -x : x;
      raw.y[i] = sin_w * dx + cos_w * dy;
      raw.support[i] = 1;
    }
    // Mirroring turns a zero into -0.0, so the anchor is written again as plain zeros.
    raw.x[*anchor] = 0.0;
    raw.y[*anchor] = 0.0;
    track.focus_complete = covers_focus_window(raw, grid, window.focus_start, window.focus_end);
    // Counted, but the track stays in the result; `build_typical_series` leaves it out by
    // `focus_complete`.
    if (!track.focus_complete) ++n.rejected_focus_coverage;
    track.thin = request.thin_smoothing_seconds > 0 ? smooth_track_reanchored(raw, grid, request.thin_smoothing_seconds)
                                                    : raw;
    track.event = &event;
    // One shared label puts mirrored and unmirrored tracks into the same direction group when
    // typical tracks are built.
    track.direction_label = same_side ? std::string(kSameSideLabel) : event.direction;
    out.tracks.push_back(std::move(track));
  }
  return out;
}

}  // namespace bw::core
