// Derivation of missing speed and course of GPX points from their neighbours within one segment.
#include <cmath>
#include <optional>

#include "brightwake/core/imports/gpx.h"
#include "brightwake/core/numeric/great_circle.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Fills in missing course and speed on GPX points from positions and times within one track
// segment. The entry cuts the point list into runs of equal track and segment index and passes
// each run on to be edited in place. Course and speed are searched for separately, so a point may
// gain one and not the other. Derived values never feed later ones, because the searches read only
// position and time.
bool same_position(const GpxPoint& a, const GpxPoint& b) { return a.lat == b.lat && a.lon == b.lon; }

// Run bounds let the neighbour searches step over points at the same place or time in one jump, so a
// long stationary stretch does not make the derivation quadratic.
struct SegmentRuns {
  std::vector<std::size_t> next_other_position, prev_other_position, next_other_time, prev_other_time;
};

// Each pass copies the bound of the neighbour already done, so the work grows linearly with n. For
// positions A, A, B the next bounds are 2, 2, 3, where 3 (n) means no later place; the previous
// bounds are none, none, 1.
SegmentRuns build_runs(const GpxPoint* p, std::size_t n) {
  constexpr std::size_t none = static_cast<std::size_t>(-1);
  SegmentRuns r;
  r.next_other_position.assign(n, n);
  r.next_other_time.assign(n, n);
  r.prev_other_position.assign(n, none);
  r.prev_other_time.assign(n, none);
  for (std::size_t i = n; i-- > 0;) {
    if (i + 1 < n) {
      r.next_other_position[i] = same_position(p[i], p[i + 1]) ? r.next_other_position[i + 1] : i + 1;
      r.next_other_time[i] = p[i].time == p[i + 1].time ? r.next_other_time[i + 1] : i + 1;
    }
  }
  for (std::size_t i = 1; i < n; ++i) {
    r.prev_other_position[i] = same_position(p[i], p[i - 1]) ? r.prev_other_position[i - 1] : i - 1;
    r.prev_other_time[i] = p[i].time == p[i - 1].time ? r.prev_other_time[i - 1] : i - 1;
  }
  return r;
}

struct SpeedCandidate {
  double mps = 0;
  double gap_s = 0;
};

void derive_segment(GpxPoint* p, std::size_t n, GpxDerivationCounters& counters) {
  constexpr std::size_t none = static_cast<std::size_t>(-1);
  // Built at the first point that lacks a value: most tracks carry both on every point.
  std::optional<SegmentRuns> built_runs;
  for (std::size_t i = 0; i < n; ++i) {
    GpxPoint& P = p[i];
    if (P.cog && P.sog) continue;
    if (!built_runs) built_runs = build_runs(p, n);
    const SegmentRuns& runs = *built_runs;
    if (!P.cog) {
      std::optional<double> bearing;
      // Later points come first: the course leads towards the next place that yields a bearing,
      // and an earlier place is used only when no later one does.
      for (std::size_t j = i + 1; j < n && !bearing;) {
        if (same_position(P, p[j])) { j = runs.next_other_position[j]; continue; }
        bearing = great_circle_bearing_if_apart_deg(P.lat, P.lon, p[j].lat, p[j].lon);
        ++j;
      }
      for (std::size_t j = i; !bearing && j-- > 0;) {
        if (same_position(P, p[j])) {
          // The bound is raised by one after the jump because the loop condition lowers j again
          // before the next point is read.
          j = runs.prev_other_position[j];
          if (j == none) break;
          ++j;
          continue;
        }
        bearing = great_circle_bearing_if_apart_deg(p[j].lat, p[j].lon, P.lat, P.lon);
      }
      if (bearing) {
        P.cog = bearing;
        // A heading the point already has is kept; only an absent one takes the derived course.
        if (!P.heading) P.heading = bearing;
        counters.derived_cog = bw::saturating_add_u32(counters.derived_cog, 1);
      }
    }
    if (!P.sog) {
      std::optional<SpeedCandidate> backward, forward;
      for (std::size_t j = i; !backward && j-- > 0;) {
        if (same_position(P, p[j])) {
          j = runs.prev_other_position[j];
          if (j == none) break;
          ++j;
          continue;
        }
        // Points of equal time are jumped over, as they would make the time gap below zero.
        if (p[j].time == P.time) {
          j = runs.prev_other_time[j];
          if (j == none) break;
          ++j;
          continue;
        }
        // Times may run out of order, so an earlier entry with a later time is stepped over
        // singly.
        if (p[j].time >= P.time) continue;
        double d = great_circle_distance_m(p[j].lat, p[j].lon, P.lat, P.lon);
        double dt = static_cast<double>(P.time - p[j].time) / 1000.0;
        // A zero distance or an infinite quotient is no candidate, and the search goes on to a
        // point farther away.
        if (d > 0 && !std::isinf(d / dt)) backward = SpeedCandidate{d / dt, dt};
      }
      for (std::size_t j = i + 1; !forward && j < n;) {
        if (same_position(P, p[j])) { j = runs.next_other_position[j]; continue; }
        if (p[j].time == P.time) { j = runs.next_other_time[j]; continue; }
        if (p[j].time > P.time) {
          double d = great_circle_distance_m(P.lat, P.lon, p[j].lat, p[j].lon);
          double dt = static_cast<double>(p[j].time - P.time) / 1000.0;
          if (d > 0 && !std::isinf(d / dt)) forward = SpeedCandidate{d / dt, dt};
        }
        ++j;
      }
      std::optional<SpeedCandidate> chosen = backward;
      // The shorter time gap wins and a tie stays with the earlier point: gaps of 2 s back and 1 s
      // forward choose forward, 1 s and 1 s choose backward.
      if (forward && (!backward || forward->gap_s < backward->gap_s)) chosen = forward;
      if (chosen) {
        P.sog = chosen->mps * kKnotsPerMetrePerSecond;
        counters.derived_sog = bw::saturating_add_u32(counters.derived_sog, 1);
      }
    }
  }
}

}  // namespace

void derive_missing_sog_cog(std::vector<GpxPoint>& points, GpxDerivationCounters& counters) {
  // The reader appends points segment by segment in document order, so each segment is one run.
  std::size_t start = 0;
  while (start < points.size()) {
    std::size_t end = start + 1;
    while (end < points.size() && points[end].track_index == points[start].track_index &&
           points[end].segment_index == points[start].segment_index) {
      ++end;
    }
    derive_segment(points.data() + start, end - start, counters);
    start = end;
  }
}

}  // namespace bw::core
