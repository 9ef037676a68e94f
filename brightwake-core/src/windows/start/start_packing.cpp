// Packing the start window's paths and hulls.
#include "brightwake/core/windows/start/start_packing.h"

#include <algorithm>
#include <cstring>

namespace bw::core {
namespace {

// Flattens the boats' paths and hulls into one buffer of float x, y pairs and gives each series
// its offsets and counts, measured in points. Paths are thinned by a common step, while hull
// points are kept in full.
void append_start_point(Bytes& out, BoatPoint p) {
  const float xy[2] = {static_cast<float>(p.x), static_cast<float>(p.y)};
  const std::size_t at = out.size();
  out.resize(at + sizeof xy);
  std::memcpy(out.data() + at, xy, sizeof xy);  // the host is little-endian, as the envelope
}

}  // namespace

// Rounds points / budget up: 1000 points with a budget of 300 give step 4. A zero budget or an
// overflowing sum gives 1, which thins nothing.
std::uint64_t start_sample_step(std::uint64_t points, std::uint64_t budget) {
  if (budget == 0) return 1;
  std::uint64_t sum = 0;
  if (__builtin_add_overflow(points, budget - 1, &sum)) return 1;
  return std::max<std::uint64_t>(1, sum / budget);
}

StartPackedPaths pack_start_local_paths(std::vector<StartSeriesInput> boats, std::uint64_t step) {
  step = std::max<std::uint64_t>(step, 1);
  StartPackedPaths out;
  out.series.reserve(boats.size());
  std::uint64_t total = 0;
  for (const StartSeriesInput& b : boats) {
    total += b.path.size() / step + 1;
    for (const BoatOutline& hull : b.hulls) total += hull.size();
  }
  out.packed.reserve(total * kStartPackedPointStride);
  std::uint64_t source_index = 0;
  std::uint64_t written = 0;
  for (StartSeriesInput& b : boats) {
    StartSeries series = std::move(b.series);
    const std::uint64_t path_offset = written;
    for (const BoatPoint& p : b.path) {
      // The index runs on across boats. With step 4 and paths of 6 and 5 points, indexes 0, 4 and
      // 8 are kept, so the second boat loses its first point.
      if (source_index % step == 0) {
        append_start_point(out.packed, p);
        ++written;
      }
      ++source_index;
    }
    series.path = {path_offset, written - path_offset};
    series.source_path_point_count = b.path.size();
    series.hull_polygons.clear();
    for (const BoatOutline& hull : b.hulls) {
      series.hull_polygons.push_back({written, hull.size()});
      for (const BoatPoint& p : hull) append_start_point(out.packed, p);
      written += hull.size();
    }
    out.series.push_back(std::move(series));
  }
  return out;
}

}  // namespace bw::core
