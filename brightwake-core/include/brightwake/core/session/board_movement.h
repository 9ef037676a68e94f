// Streaming detection of board movements (up or down by 300 mm from the last extreme) from one
// board's height samples in time order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace bw::core {

inline constexpr double kBoardMovementMm = 300.0;        // distance from the extreme that counts as a movement
inline constexpr double kBoardJumpMm = 1600.0;           // a larger step within the jump window is implausible
inline constexpr double kBoardJumpWindowMs = 1000.0;
inline constexpr double kBoardMovementKeepMs = 60000.0;  // movements older than this leave the list

struct BoardMovement {
  double end_time = 0;  // extended while the movement continues
  double detection_time = 0;
  double start_time = 0;   // when the extreme it left was reached
  double start_value = 0;  // that extreme, mm
  double value = 0;        // at detection
  bool rising = false;
  bool operator==(const BoardMovement&) const = default;
};

struct BoardSample {
  double time = 0;
  bool finite = false;
  double value = 0;
};

struct BoardMovementDetector {
  std::optional<BoardSample> last;
  std::optional<double> run_start;
  double minimum = 0;
  double minimum_time = 0;
  double maximum = 0;
  double maximum_time = 0;
  std::int8_t direction = 0;  // 0 undecided, 1 rising, -1 falling
  std::vector<BoardMovement> movements;
  std::uint64_t gap_count = 0;
};

struct NoBoardMovement {
  bool operator==(const NoBoardMovement&) const = default;
};
// A sample that goes back in time or contradicts the last one; the caller replays from the source.
struct BoardSampleRefused {
  std::string message;
  bool operator==(const BoardSampleRefused&) const = default;
};
using BoardMovementStep = std::variant<NoBoardMovement, BoardMovement, BoardSampleRefused>;

BoardMovementStep step_board_movement(BoardMovementDetector& detector, double time, std::optional<double> value);

}  // namespace bw::core
