// Projection of the start window's path samples into the start line's local plane.
#include "brightwake/core/windows/maneuver_visuals/start_sample_projection.h"

namespace bw::core {

std::vector<StartLocalPoint> collect_start_local_points(std::span<const StartPathSamplePosition> samples, double from_ms,
                                                        double to_ms, double origin_latitude, double origin_longitude,
                                                        MetresPerDegreeScale scale) {
  std::vector<StartLocalPoint> out;
  for (const StartPathSamplePosition& s : samples) {
    // NaN times and bounds fail both comparisons, so they fall outside the window.
    if (!(from_ms <= s.time && s.time <= to_ms)) continue;
    out.push_back({(s.longitude - origin_longitude) * scale.longitude, (s.latitude - origin_latitude) * scale.latitude});
  }
  return out;
}

}  // namespace bw::core
