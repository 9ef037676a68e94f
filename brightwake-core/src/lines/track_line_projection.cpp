// Track samples projected onto a line.
#include "brightwake/core/lines/track_line_projection.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "brightwake/core/numeric/geodesy.h"
#include "brightwake/core/numeric/statistics.h"

namespace bw::core {

namespace {

// The window after the moment over which the boat's settled side is measured, and its thinning.
constexpr double kSettledWindowStartMs = 120000;
constexpr double kSettledWindowEndMs = 300000;
constexpr std::size_t kSettledSampleStride = 20;

}  // namespace

std::optional<TrackLineProjection> project_track_sample_on_line(const TrackSamples& track, const LineEnds& line,
                                                                double side_factor, std::size_t index) {
  if (index >= track.ts.size() || index >= track.lat.size() || index >= track.lon.size()) return std::nullopt;
  const double ts = track.ts[index], lat = track.lat[index], lon = track.lon[index];
  for (double v : {ts, lat, lon, line.lat1, line.lon1, line.lat2, line.lon2}) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  const MetresPerDegree k = metres_per_degree(line.lat1);
  if (!usable_metres_per_degree(k.lon) || !usable_metres_per_degree(k.lat)) return std::nullopt;
  const double ex = (line.lon2 - line.lon1) * k.lon;
  const double ny = (line.lat2 - line.lat1) * k.lat;
  const double length = std::hypot(ex, ny);
  // Coincident ends have no direction: no projection rather than a division by zero.
  if (!(length > 0)) return std::nullopt;
  const double px = (lon - line.lon1) * k.lon;
  const double py = (lat - line.lat1) * k.lat;
  return TrackLineProjection{index, ts, (px * ex + py * ny) / length, side_factor * (py * ex - ny * px) / length};
}

double sustained_line_offset_median(const TrackSamples& track, const LineEnds& line, double t_ms) {
  // No time is before or at a NaN moment: the window is empty (the searches below would not say so).
  if (std::isnan(t_ms)) return 0.0;
  const auto first = std::lower_bound(track.ts.begin(), track.ts.end(), t_ms + kSettledWindowStartMs);
  const auto last = std::upper_bound(track.ts.begin(), track.ts.end(), t_ms + kSettledWindowEndMs);
  const std::size_t a = static_cast<std::size_t>(first - track.ts.begin());
  const std::size_t b = static_cast<std::size_t>(last - track.ts.begin());
  std::vector<double> offsets;
  if (b > a) offsets.reserve((b - a + kSettledSampleStride - 1) / kSettledSampleStride);
  for (std::size_t i = a; i < b; i += kSettledSampleStride) {
    if (auto p = project_track_sample_on_line(track, line, 1.0, i)) offsets.push_back(p->perpendicular_m);
  }
  return rounded_median_of_finite(std::move(offsets)).value_or(0.0);
}

}  // namespace bw::core
