// Every boat left the mark to port, so a mark estimate is moved by the least distance that puts it
// 2 m to port of each boat's nearest port-going path segment: one tight passage outweighs any
// number of wide ones.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "brightwake/core/offset_marks/offset_frame.h"

namespace bw::core {

struct FrameSegment {
  FramePoint from;
  FramePoint to;
};

// `EnvelopeSolution`.
struct EnvelopeSolution {
  FramePoint point;
  double shift = 0;
  std::uint64_t boats_checked = 0;
  std::uint64_t wrong_side_at_prior = 0;
  std::uint64_t wrong_side_at_solution = 0;
  double largest_violation = 0;
  bool bounded = false;
};

// The port-going segments of a window: the boat moved to port along them, without a gap.
std::vector<FrameSegment> port_going_segments(const WindowPoints& window);

// Positive when the point lies to port of the segment's direction of travel; metres.
double port_side(const FrameSegment& segment, FramePoint m);

EnvelopeSolution solve_port_side_envelope(FramePoint prior, const std::vector<std::vector<FrameSegment>>& members,
                                          bool manual);
// The solves of two marks over the same members, which share one search structure of their segments.
std::array<EnvelopeSolution, 2> solve_port_side_envelopes(std::array<FramePoint, 2> priors,
                                                          const std::vector<std::vector<FrameSegment>>& members,
                                                          std::array<bool, 2> manual);

}  // namespace bw::core
