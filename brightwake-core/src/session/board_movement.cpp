// The board movement detector, one step per sample.
#include "brightwake/core/session/board_movement.h"

#include <cmath>

namespace bw::core {

namespace {

// Follows the extremes of the current run of finite samples and reports a movement once the value
// is kBoardMovementMm or more away from the run's minimum or maximum. A missing or non-finite
// sample, or a jump, ends the run and clears the direction, but movements already found stay until
// they age out. Each start is returned once; after that only its end_time in the list moves.
// Samples must come in time order.
void drop_old_movements(BoardMovementDetector& d, double now) {
  std::erase_if(d.movements, [now](const BoardMovement& m) { return !(m.end_time > now - kBoardMovementKeepMs); });
}

}  // namespace

BoardMovementStep step_board_movement(BoardMovementDetector& d, double x, std::optional<double> value) {
  if (d.last) {
    if (d.last->time > x) return BoardSampleRefused{"board samples precede continuation; replay from source"};
    if (d.last->time == x) {
      // A repeat returns before any state changes, so sending a gap twice does not raise gap_count
      // twice.
      const bool repeat = value ? (d.last->finite && d.last->value == *value) : !d.last->finite;
      if (repeat) return NoBoardMovement{};
      return BoardSampleRefused{"conflicting board sample; replay from source"};
    }
  }
  if (!value || !std::isfinite(*value)) {
    d.last = BoardSample{x, false, 0};
    d.run_start.reset();
    d.direction = 0;
    ++d.gap_count;
    return NoBoardMovement{};
  }
  const double v = *value;
  const bool last_finite = d.last && d.last->finite;
  const bool jump = last_finite && x - d.last->time <= kBoardJumpWindowMs && std::fabs(v - d.last->value) > kBoardJumpMm;
  if (jump) ++d.gap_count;

  BoardMovementStep result = NoBoardMovement{};
  // Both extremes restart at this sample, so no movement spans a gap or a jump.
  if (!d.run_start || jump || !last_finite) {
    d.run_start = x;
    d.minimum = d.maximum = v;
    d.minimum_time = d.maximum_time = x;
    d.direction = 0;
  } else {
    if (d.direction != -1 && v > d.maximum) {
      d.maximum = v;
      d.maximum_time = x;
      // Movements can age out while the direction still stands, so the list may be empty here.
      if (d.direction == 1 && !d.movements.empty() && d.movements.back().rising) d.movements.back().end_time = x;
    }
    bool new_minimum = false;
    if (d.direction != 1 && v < d.minimum) {
      d.minimum = v;
      d.minimum_time = x;
      new_minimum = true;
      if (d.direction == -1 && !d.movements.empty() && !d.movements.back().rising) d.movements.back().end_time = x;
    }
    std::optional<BoardMovement> started;
    if ((d.direction == -1 || (d.direction == 0 && !new_minimum)) && v - d.minimum >= kBoardMovementMm) {
      started = BoardMovement{x, x, d.minimum_time, d.minimum, v, true};
      d.direction = 1;
      // The maximum restarts here, so the next fall is measured from this rise's own peak.
      d.maximum = v;
      d.maximum_time = x;
    }
    if (!started && (d.direction == 1 || d.direction == 0) && d.maximum - v >= kBoardMovementMm) {
      started = BoardMovement{x, x, d.maximum_time, d.maximum, v, false};
      d.direction = -1;
      d.minimum = v;
      d.minimum_time = x;
    }
    if (started) {
      d.movements.push_back(*started);
      result = *started;
    }
  }
  d.last = BoardSample{x, true, v};
  drop_old_movements(d, x);
  return result;
}

}  // namespace bw::core
