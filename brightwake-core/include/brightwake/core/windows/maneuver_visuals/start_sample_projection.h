// The start window's path points: the samples inside the window around the gun, projected from
// latitude and longitude into the plane centred on the start line.
#pragma once

#include <span>
#include <vector>

namespace bw::core {

// The fields of a start path sample this step reads (time in Unix ms, degrees).
struct StartPathSamplePosition {
  double time = 0;
  double latitude = 0;
  double longitude = 0;
};

struct StartLocalPoint {
  double x = 0;  // metres east
  double y = 0;  // metres north
};

// Metres per degree of longitude and of latitude at the origin.
struct MetresPerDegreeScale {
  double longitude = 0;
  double latitude = 0;
};

// Samples with from_ms <= time <= to_ms, in list order; no other test is made.
std::vector<StartLocalPoint> collect_start_local_points(std::span<const StartPathSamplePosition> samples, double from_ms,
                                                        double to_ms, double origin_latitude, double origin_longitude,
                                                        MetresPerDegreeScale scale);

}  // namespace bw::core
