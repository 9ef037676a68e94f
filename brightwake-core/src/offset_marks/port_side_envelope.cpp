// The port-side envelope solve: convex cuts of a 400 m square by each boat's nearest segment.
#include "brightwake/core/offset_marks/port_side_envelope.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace bw::core {

namespace {

constexpr double kClearanceM = 2;
constexpr double kActiveBelowM = 1.99;
constexpr double kCutTolerance = 1e-8;
constexpr double kHalfRegionM = 200;
constexpr int kMaxRounds = 64;
constexpr double kConvergedM = 1e-6;
constexpr double kWrongSideM = -0.05;
constexpr double kMinSegmentM = 0.05;
constexpr double kPortShare = 0.05;  // x' must fall by more than this share of the segment length
constexpr double kEnvelopeLengthFloor = 1e-9;
constexpr double kSquaredLengthFloor = 1e-12;

FramePoint nearest_on_frame_segment(FramePoint a, FramePoint b, FramePoint p) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / std::max(dx * dx + dy * dy, kSquaredLengthFloor),
                              0.0, 1.0);
  return {a.x + t * dx, a.y + t * dy};
}

// Squared distances order the segments as the distances do, without a root per segment.
const FrameSegment* nearest_segment(const std::vector<FrameSegment>& segments, FramePoint p) {
  const FrameSegment* best = nullptr;
  double best_distance = std::numeric_limits<double>::infinity();
  for (const FrameSegment& s : segments) {
    const FramePoint q = nearest_on_frame_segment(s.from, s.to, p);
    const double d = (q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y);
    if (d < best_distance) {
      best_distance = d;
      best = &s;
    }
  }
  return best;
}

std::vector<FramePoint> cut(const std::vector<FramePoint>& region, const FrameSegment& segment) {
  std::vector<FramePoint> out;
  for (std::size_t k = 0; k < region.size(); ++k) {
    const FramePoint r = region[k];
    const FramePoint s = region[(k + 1) % region.size()];
    const double vr = port_side(segment, r) - kClearanceM;
    const double vs = port_side(segment, s) - kClearanceM;
    if (vr >= -kCutTolerance) out.push_back(r);
    if ((vr >= 0) != (vs >= 0)) {
      const double f = vr / (vr - vs);
      out.push_back({r.x + (s.x - r.x) * f, r.y + (s.y - r.y) * f});
    }
  }
  return out;
}

FramePoint nearest_on_boundary(const std::vector<FramePoint>& region, FramePoint p) {
  FramePoint best = region.size() == 1 ? region[0] : nearest_on_frame_segment(region[0], region[1], p);
  double best_distance = distance(best, p);
  for (std::size_t k = 1; k < region.size(); ++k) {
    const FramePoint q = nearest_on_frame_segment(region[k], region[(k + 1) % region.size()], p);
    const double d = distance(q, p);
    if (d < best_distance) {
      best_distance = d;
      best = q;
    }
  }
  return best;
}

}  // namespace

std::vector<FrameSegment> port_going_segments(const FrameTrack& track, std::size_t start, std::size_t end) {
  std::vector<FrameSegment> out;
  const double gap = gap_limit_ms(track, start, end);
  // Each sample is rotated once: its point is the next step's start.
  FramePoint b = start + 1 <= end && start < track.length() ? track.at(start) : FramePoint{};
  for (std::size_t i = start + 1; i <= end && i < track.length(); ++i) {
    const FramePoint a = b;
    b = track.at(i);
    if (!track.usable(i) || !track.usable(i - 1)) continue;
    const double dt = track.ts(i) - track.ts(i - 1);
    // A step that does not move to port fails the share test below whatever its length.
    if (!(dt > 0 && dt <= gap && b.x - a.x < 0)) continue;
    const double len = distance(a, b);
    if (len >= kMinSegmentM && b.x - a.x < -kPortShare * len) out.push_back({a, b});
  }
  return out;
}

double port_side(const FrameSegment& s, FramePoint m) {
  const double dx = s.to.x - s.from.x;
  const double dy = s.to.y - s.from.y;
  return (dx * (m.y - s.from.y) - dy * (m.x - s.from.x)) / std::max(std::sqrt(dx * dx + dy * dy), kEnvelopeLengthFloor);
}

EnvelopeSolution solve_port_side_envelope(FramePoint prior, const std::vector<std::vector<FrameSegment>>& members,
                                          bool manual) {
  EnvelopeSolution out;
  FramePoint current = prior;
  if (!manual) {
    std::vector<FramePoint> region = {{prior.x - kHalfRegionM, prior.y - kHalfRegionM},
                                      {prior.x + kHalfRegionM, prior.y - kHalfRegionM},
                                      {prior.x + kHalfRegionM, prior.y + kHalfRegionM},
                                      {prior.x - kHalfRegionM, prior.y + kHalfRegionM}};
    for (int round = 0; round < kMaxRounds; ++round) {
      std::vector<const FrameSegment*> active;
      for (const auto& segments : members) {
        const FrameSegment* s = nearest_segment(segments, current);
        if (s != nullptr && port_side(*s, current) < kActiveBelowM) active.push_back(s);
      }
      if (active.empty()) break;
      for (const FrameSegment* s : active) region = cut(region, *s);
      if (region.empty()) {
        out.bounded = true;
        break;
      }
      const FramePoint next = nearest_on_boundary(region, prior);
      if (distance(next, current) < kConvergedM) {
        current = next;
        break;
      }
      current = next;
    }
  }
  out.point = current;
  for (const auto& segments : members) {
    const FrameSegment* at_prior = nearest_segment(segments, prior);
    if (at_prior == nullptr) continue;
    ++out.boats_checked;
    if (port_side(*at_prior, prior) < kWrongSideM) ++out.wrong_side_at_prior;
    const FrameSegment* at_solution = nearest_segment(segments, current);
    const double side = port_side(*at_solution, current);
    if (side < kWrongSideM) ++out.wrong_side_at_solution;
    out.largest_violation = std::max(out.largest_violation, std::max(0.0, -side));
  }
  out.shift = distance(current, prior);
  return out;
}

}  // namespace bw::core
