// Board events of a log: each board's heights walked through the board movement detector.
#include "brightwake/core/windows/track/request/track_board_events.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/session/board_movement.h"

namespace bw::core {

// Each board gets its own detector and previous time, so one board's samples never influence the
// other. Without a time column the result is empty; a missing height column skips just that board.
std::vector<TrackBoardEvent> collect_board_events(const ResidentLog& log) {
  constexpr std::array<std::pair<std::string_view, std::string_view>, 2> kBoards = {
      {{"P", "LENGTH_DB_H_P_mm"}, {"S", "LENGTH_DB_H_S_mm"}}};
  std::vector<TrackBoardEvent> events;
  const ResidentColumn* ts = resolve_value_column(log, "ts", std::nullopt);
  if (ts == nullptr) return events;
  for (const auto& [side, key] : kBoards) {
    const ResidentColumn* heights = resolve_value_column(log, key, std::nullopt);
    if (heights == nullptr) continue;
    BoardMovementDetector detector;
    std::optional<double> previous;
    for (std::uint64_t row = 0; row < log.length; ++row) {
      const auto t = value_at(*ts, row), v = value_at(*heights, row);
      // Incomplete rows leave previous untouched, so the gap is measured between usable samples.
      if (!t || !v) continue;
      // A gap exactly at the limit still continues the old detector.
      if (previous && *t - *previous > kBoardEventGapMs) detector = BoardMovementDetector{};
      BoardMovementStep step = step_board_movement(detector, *t, v);
      if (std::holds_alternative<BoardSampleRefused>(step)) {
        // A refused sample is not lost: it becomes the first sample of a fresh detector.
        detector = BoardMovementDetector{};
        (void)step_board_movement(detector, *t, v);
      } else if (const auto* movement = std::get_if<BoardMovement>(&step)) {
        events.push_back({std::string(side), *t, movement->rising});
      }
      previous = t;
    }
  }
  // Events were gathered board by board. Stability keeps P before S when both share a time.
  std::stable_sort(events.begin(), events.end(),
                   [](const TrackBoardEvent& a, const TrackBoardEvent& b) { return total_order_less(a.ts, b.ts); });
  return events;
}

}  // namespace bw::core
