// One level of detail of one log as drawn points: parallel columns in source row order, in the
// wind frame. A separator point (x, y, ts NaN; seq and source index -1) splits it into pieces.
#pragma once

#include <cstdint>
#include <vector>

namespace bw::core {

struct TrackLevelPoints {
  std::vector<float> x;  // metres, NaN when unknown
  std::vector<float> y;
  std::vector<double> ts;  // Unix ms
  std::vector<std::int32_t> seq;
  std::vector<std::int32_t> source_index;  // row of the point in its log; negative without one
  std::uint32_t lod = 0;
};

}  // namespace bw::core
