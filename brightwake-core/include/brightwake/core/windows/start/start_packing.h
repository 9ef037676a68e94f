// The start window's packed points: every drawn boat's path thinned by one shared step, then its
// hull outlines whole, as little-endian f32 (x, y) pairs in one buffer.
#pragma once

#include <cstdint>
#include <vector>

#include "brightwake/core/windows/start/start_window_payload.h"

namespace bw::core {

// A boat to pack: its series record without ranges, its path in local metres in time order and its
// hull outlines in the boat frame (not placed at the boat).
struct StartSeriesInput {
  StartSeries series;
  std::vector<BoatPoint> path;
  std::vector<BoatOutline> hulls;
};

struct StartPackedPaths {
  std::vector<StartSeries> series;
  Bytes packed;
};

// Keeps the path points whose index counted over all boats together is a multiple of `step` (at least 1).
StartPackedPaths pack_start_local_paths(std::vector<StartSeriesInput> boats, std::uint64_t step);

// ceil(points / budget) and at least 1; 1 when the sum would overflow. `budget` is above zero.
std::uint64_t start_sample_step(std::uint64_t points, std::uint64_t budget);

}  // namespace bw::core
