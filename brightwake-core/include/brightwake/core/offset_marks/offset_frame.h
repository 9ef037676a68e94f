// The offset-mark detection's inputs and the wind-aligned frame all its geometry works in: +y'
// points upwind and +x' to starboard for a sailor looking upwind, so port is -x'. Times are Unix
// ms, distances metres.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "brightwake/core/columns/column_rows.h"

namespace bw::core {

// `OffsetTrackInput`: one log's columns, read in place where the log allows; the detection reads
// every non-finite value as NaN.
struct OffsetTrackInput {
  std::optional<double> race_start_time;
  std::string log_id;
  std::string race_key;
  ColumnRows ts;
  ColumnRows x;
  ColumnRows y;
  std::vector<std::uint64_t> pivots;
};

struct FramePoint {
  double x = 0;
  double y = 0;
};

// `CorridorCandidate`: the two corners of a three-section fit, moved 2 m to port of the path.
struct CorridorCandidate {
  FramePoint ww;
  FramePoint off;
  double cost = 0;
  double ww_bend = 0;
  double off_bend = 0;
};

// `PivotWindow`: one rounding of one track with its corridor candidates.
struct PivotWindow {
  std::vector<CorridorCandidate> candidates;
  std::size_t track = 0;  // position in the sorted track list
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t pivot = 0;
};

// A track in the wind-aligned frame. Time searches look at every sample with a time, whatever its
// position: a sample without a time cannot be placed among the others, so it is passed over.
class FrameTrack {
 public:
  FrameTrack(OffsetTrackInput input, double sin_theta, double cos_theta);
  // Its spans look into its own buffers, which a move keeps and a copy would not.
  FrameTrack(const FrameTrack&) = delete;
  FrameTrack& operator=(const FrameTrack&) = delete;
  FrameTrack(FrameTrack&&) noexcept = default;
  FrameTrack& operator=(FrameTrack&&) noexcept = default;

  const OffsetTrackInput& input() const { return input_; }
  std::size_t length() const { return length_; }  // usable length: the shortest column
  bool usable(std::size_t i) const { return i < length_ && usable_mask_[i] != 0; }
  double ts(std::size_t i) const { return ts_[i]; }
  // Rotated when asked: most samples are never looked at. Any non-finite position reads as NaN.
  FramePoint at(std::size_t i) const {
    const double x = std::isfinite(xs_[i]) ? xs_[i] : std::numeric_limits<double>::quiet_NaN();
    const double y = std::isfinite(ys_[i]) ? ys_[i] : std::numeric_limits<double>::quiet_NaN();
    return {x * cos_theta_ - y * sin_theta_, x * sin_theta_ + y * cos_theta_};
  }
  // Usable samples in index order: the k-th of `usable_count()`.
  std::size_t usable_count() const { return usable_count_; }
  std::size_t usable_sample(std::size_t k) const { return usable_.empty() ? k : usable_[k]; }

  // Sample indexes by time; `length()` (or none) when no timed sample qualifies.
  std::size_t first_at_or_after(double t) const;
  std::size_t first_after(double t) const;
  std::optional<std::size_t> last_at_or_before(double t) const;
  // `first_at_or_after` for rising times `t`: `cursor` (a position among the timed samples, 0 at the
  // first call) moves forward instead of searching again when the times never fall.
  std::size_t first_at_or_after(double t, std::size_t& cursor) const;
  // The first usable position at or after `k` whose time lies at least `spacing` after `base`
  // (`usable_count()` when none). `stride` carries the distance found last, the likely next one.
  std::size_t next_spaced(std::size_t k, double base, double spacing, std::size_t& stride) const;
  // The first usable position whose sample index is at least `i`.
  std::size_t usable_position(std::size_t i) const;

 private:
  OffsetTrackInput input_;
  std::size_t length_ = 0;
  std::span<const double> ts_;
  std::vector<double> own_ts_;      // the times with every non-finite one as NaN, when they held others
  std::span<const double> xs_;
  std::span<const double> ys_;
  double sin_theta_ = 0;
  double cos_theta_ = 1;
  std::size_t usable_count_ = 0;
  // Both left empty when every sample is usable.
  std::vector<std::size_t> usable_;
  std::vector<double> usable_ts_;
  std::span<const double> usable_times_;  // the usable samples' times
  bool usable_times_rise_ = true;
  // Both left empty when every time is finite.
  std::vector<std::size_t> timed_;
  std::vector<double> timed_ts_;
  std::span<const double> search_ts_;  // the finite times, searched by time
  std::vector<std::uint8_t> usable_mask_;  // 1 where time and position are finite
  bool times_rise_ = true;                 // the searched times never fall

  std::size_t timed_sample(std::size_t k) const;
};

// Rotation of the detection's plane for one wind direction.
struct WindFrame {
  double sin_theta = 0;
  double cos_theta = 1;

  explicit WindFrame(double wind_deg);
  FramePoint to_frame(double x, double y) const;
  FramePoint from_frame(FramePoint p) const;
};

// Median of the finite values (mean of the two middle ones for an even count); 0 when none.
double median_of_finite(std::vector<double> values);

// Usable samples of [start, end] at least max(span / 160, 3 s) apart, and `end` when usable.
std::vector<std::size_t> downsample_window(const FrameTrack& track, std::size_t start, std::size_t end);

// A plain square root: hypot's overflow care costs more than the whole search around it. Inline:
// the consensus score takes it for every pair of candidates.
inline double distance(FramePoint a, FramePoint b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  return std::sqrt(dx * dx + dy * dy);
}

// Distances from the line through `at` running along dir_from->dir_to, its length computed once for
// many points (a length below 1e-9 counts as 1e-9).
class FrameLine {
 public:
  FrameLine(FramePoint at, FramePoint dir_from, FramePoint dir_to)
      : at_(at), dx_(dir_to.x - dir_from.x), dy_(dir_to.y - dir_from.y),
        length_(std::max(std::sqrt(dx_ * dx_ + dy_ * dy_), 1e-9)) {}
  double distance(FramePoint m) const { return std::fabs(dx_ * (m.y - at_.y) - dy_ * (m.x - at_.x)) / length_; }

 private:
  FramePoint at_;
  double dx_;
  double dy_;
  double length_;
};
// 1 - cos of the angle between a->b and b->c: 0 straight on, 2 a full reversal.
double bend(FramePoint a, FramePoint b, FramePoint c);
// 5 x the median positive time step of (from, to], within 3 s and 30 s: longer steps are gaps.
double gap_limit_ms(const FrameTrack& track, std::size_t from, std::size_t to);

// One member window's samples in the frame, each rotated once, with a box over every run of usable
// samples: the scans that look at a window again and again (nearest samples, crossings, port-going
// steps) read these. `assign` reuses the buffers from one window to the next.
class WindowPoints {
 public:
  // The samples of [start, end], `end` limited to the track.
  void assign(const FrameTrack& track, std::size_t start, std::size_t end);
  const FrameTrack& track() const { return *track_; }
  std::size_t start() const { return start_; }
  bool empty() const { return points_.empty(); }
  std::size_t end() const { return start_ + points_.size() - 1; }  // inclusive; only when not empty
  FramePoint at(std::size_t i) const { return points_[i - start_]; }
  // `gap_limit_ms` of (from, to] inside the window, from the window's steps when they are steady.
  double gap_limit_ms(std::size_t from, std::size_t to) const;
  // The usable sample of the window nearest each of two points (the earlier of equal distances),
  // else `fallback`.
  std::array<std::size_t, 2> nearest_usable(std::array<FramePoint, 2> points, std::size_t fallback) const;
  // When the step into sample `i` lies inside one boxed run and every usable sample of that run lies
  // to one side of x' = `x`, the run's last sample: no step up to it goes from one side to the other.
  // Else `i`.
  std::size_t run_end_beside(std::size_t i, double x) const;

 private:
  struct Box {
    double min_x;
    double min_y;
    double max_x;
    double max_y;
  };
  struct Nearest {
    std::size_t index;
    double distance;
  };
  void scan_box(std::size_t b, FramePoint p, Nearest& best, bool& found) const;

  const FrameTrack* track_ = nullptr;
  std::size_t start_ = 0;
  std::vector<FramePoint> points_;
  std::vector<Box> boxes_;
  std::vector<std::uint32_t> positive_steps_;  // positive time steps up to each sample
  double steady_step_ = 0;                     // the one positive step length, else 0
  bool steady_ = false;
};

}  // namespace bw::core
