// The port-side envelope solve: convex cuts of a 400 m square by each boat's nearest segment.
#include "brightwake/core/offset_marks/port_side_envelope.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "brightwake/core/numeric/numbers.h"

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
double squared_distance_to_segment(const FrameSegment& s, FramePoint p) {
  const FramePoint q = nearest_on_frame_segment(s.from, s.to, p);
  return (q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y);
}

// Consecutive segments share a box: a box farther than the best distance so far holds no nearer one.
constexpr std::size_t kSegmentsPerBox = 16;
// Boxes are widened by this share of their coordinates (and as much in metres): the nearest point of
// a segment, rounded, may stray from its end points by a few units in the last place.
constexpr double kBoxWidening = 1e-9;

struct SegmentBox {
  double min_x = kInf;
  double min_y = kInf;
  double max_x = -kInf;
  double max_y = -kInf;

  // Never above the squared distance of any point in the box, as rounded arithmetic gives it.
  double squared_distance_below(FramePoint p) const {
    const double dx = std::max({min_x - p.x, p.x - max_x, 0.0});
    const double dy = std::max({min_y - p.y, p.y - max_y, 0.0});
    return dx * dx + dy * dy;
  }
};

// One member's port-going segments with a box over every run of consecutive segments.
class SegmentIndex {
 public:
  explicit SegmentIndex(const std::vector<FrameSegment>& segments) : segments_(segments) {
    for (std::size_t first = 0; first < segments.size(); first += kSegmentsPerBox) {
      SegmentBox box;
      for (std::size_t k = first; k < std::min(first + kSegmentsPerBox, segments.size()); ++k) {
        for (const FramePoint e : {segments[k].from, segments[k].to}) {
          box.min_x = std::min(box.min_x, e.x);
          box.min_y = std::min(box.min_y, e.y);
          box.max_x = std::max(box.max_x, e.x);
          box.max_y = std::max(box.max_y, e.y);
        }
      }
      const double widen =
          kBoxWidening * (1 + std::max({std::fabs(box.min_x), std::fabs(box.min_y), std::fabs(box.max_x), std::fabs(box.max_y)}));
      box.min_x -= widen;
      box.min_y -= widen;
      box.max_x += widen;
      box.max_y += widen;
      boxes_.push_back(box);
    }
  }

  // The first segment (in track order) at the least squared distance below infinity, else none.
  const FrameSegment* nearest(FramePoint p) const {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return nearest_in_order(p);
    std::vector<double>& below = below_;
    below.resize(boxes_.size());
    std::size_t closest = 0;
    for (std::size_t b = 0; b < boxes_.size(); ++b) {
      below[b] = boxes_[b].squared_distance_below(p);
      if (below[b] < below[closest]) closest = b;
    }
    Best best;
    if (!boxes_.empty()) scan_box(closest, p, best);
    for (std::size_t b = 0; b < boxes_.size(); ++b) {
      if (b != closest && !(below[b] > best.squared)) scan_box(b, p, best);
    }
    return best.segment;
  }

 private:
  struct Best {
    const FrameSegment* segment = nullptr;
    double squared = kInf;
  };

  // Boxes are looked at out of order: an equal distance goes to the earlier segment.
  void scan_box(std::size_t b, FramePoint p, Best& best) const {
    const std::size_t end = std::min((b + 1) * kSegmentsPerBox, segments_.size());
    for (std::size_t k = b * kSegmentsPerBox; k < end; ++k) {
      const double d = squared_distance_to_segment(segments_[k], p);
      if (d < best.squared || (best.segment != nullptr && d == best.squared && &segments_[k] < best.segment)) {
        best.squared = d;
        best.segment = &segments_[k];
      }
    }
  }

  const FrameSegment* nearest_in_order(FramePoint p) const {
    const FrameSegment* best = nullptr;
    double best_distance = kInf;
    for (const FrameSegment& s : segments_) {
      const double d = squared_distance_to_segment(s, p);
      if (d < best_distance) {
        best_distance = d;
        best = &s;
      }
    }
    return best;
  }

  const std::vector<FrameSegment>& segments_;
  std::vector<SegmentBox> boxes_;
  mutable std::vector<double> below_;
};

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
  std::vector<SegmentIndex> indexes;
  indexes.reserve(members.size());
  for (const auto& segments : members) indexes.emplace_back(segments);
  if (!manual) {
    std::vector<FramePoint> region = {{prior.x - kHalfRegionM, prior.y - kHalfRegionM},
                                      {prior.x + kHalfRegionM, prior.y - kHalfRegionM},
                                      {prior.x + kHalfRegionM, prior.y + kHalfRegionM},
                                      {prior.x - kHalfRegionM, prior.y + kHalfRegionM}};
    for (int round = 0; round < kMaxRounds; ++round) {
      std::vector<const FrameSegment*> active;
      for (const SegmentIndex& segments : indexes) {
        const FrameSegment* s = segments.nearest(current);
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
  for (const SegmentIndex& segments : indexes) {
    const FrameSegment* at_prior = segments.nearest(prior);
    if (at_prior == nullptr) continue;
    ++out.boats_checked;
    if (port_side(*at_prior, prior) < kWrongSideM) ++out.wrong_side_at_prior;
    const FrameSegment* at_solution = segments.nearest(current);
    const double side = port_side(*at_solution, current);
    if (side < kWrongSideM) ++out.wrong_side_at_solution;
    out.largest_violation = std::max(out.largest_violation, std::max(0.0, -side));
  }
  out.shift = distance(current, prior);
  return out;
}

}  // namespace bw::core
