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

TrackLineProjector::TrackLineProjector(const LineEnds& line, double side_factor)
    : line_(line), side_factor_(side_factor) {
  for (double v : {line.lat1, line.lon1, line.lat2, line.lon2}) {
    if (!std::isfinite(v)) return;
  }
  const MetresPerDegree k = metres_per_degree(line.lat1);
  if (!usable_metres_per_degree(k.lon) || !usable_metres_per_degree(k.lat)) return;
  k_lon_ = k.lon;
  k_lat_ = k.lat;
  ex_ = (line.lon2 - line.lon1) * k.lon;
  ny_ = (line.lat2 - line.lat1) * k.lat;
  // Coincident ends are not refused: their length 0 gives non-finite distances, which measure no
  // crossing and no settled side.
  length_ = std::hypot(ex_, ny_);
  usable_ = true;
}

std::optional<TrackLineProjection> TrackLineProjector::project(const TrackSamples& track, std::size_t index) const {
  if (!usable_ || index >= track.ts.size() || index >= track.lat.size() || index >= track.lon.size()) {
    return std::nullopt;
  }
  const double ts = track.ts[index], lat = track.lat[index], lon = track.lon[index];
  if (!std::isfinite(ts) || !std::isfinite(lat) || !std::isfinite(lon)) return std::nullopt;
  const double px = (lon - line_.lon1) * k_lon_;
  const double py = (lat - line_.lat1) * k_lat_;
  return TrackLineProjection{index, ts, (px * ex_ + py * ny_) / length_,
                             side_factor_ * (py * ex_ - ny_ * px) / length_};
}

std::optional<TrackLineProjection> project_track_sample_on_line(const TrackSamples& track, const LineEnds& line,
                                                                double side_factor, std::size_t index) {
  return TrackLineProjector(line, side_factor).project(track, index);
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
  const TrackLineProjector projector(line, 1.0);
  for (std::size_t i = a; i < b; i += kSettledSampleStride) {
    if (auto p = projector.project(track, i)) offsets.push_back(p->perpendicular_m);
  }
  return rounded_median(std::move(offsets)).value_or(0.0);
}

}  // namespace bw::core
