// A boat's samples measured against a line on the local plane: along the line and across it.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

namespace bw::core {

// Sample times (Unix ms, ascending), latitudes and longitudes (degrees), indexed by sample.
struct TrackSamples {
  std::span<const double> ts;
  std::span<const double> lat;
  std::span<const double> lon;
};

// A line from its first point to its second, in degrees.
struct LineEnds {
  double lat1 = 0;
  double lon1 = 0;
  double lat2 = 0;
  double lon2 = 0;
};

struct TrackLineProjection {
  std::size_t index = 0;
  double ts = 0;
  double along_m = 0;          // from the first point towards the second
  double perpendicular_m = 0;  // positive left of the line's direction, times the side factor
};

// The plane is scaled at the first point's latitude; longitudes are not wrapped. None when the index
// is past any list, a sample or line value is not finite or a scale is unusable; coincident ends
// give non-finite distances.
std::optional<TrackLineProjection> project_track_sample_on_line(const TrackSamples& track, const LineEnds& line,
                                                                double side_factor, std::size_t index);

// The same projection with the line's plane set up once, for the many samples of a track.
class TrackLineProjector {
 public:
  TrackLineProjector(const LineEnds& line, double side_factor);
  std::optional<TrackLineProjection> project(const TrackSamples& track, std::size_t index) const;

 private:
  LineEnds line_;
  double side_factor_;
  bool usable_ = false;
  double k_lon_ = 0, k_lat_ = 0;
  double ex_ = 0, ny_ = 0, length_ = 0;
};

// Which side of the line the boat settled on between 2 and 5 minutes after `t_ms`, and how far: the
// rounded median of the signed offsets of every 20th sample of that window; 0 when none measures.
double sustained_line_offset_median(const TrackSamples& track, const LineEnds& line, double t_ms);

}  // namespace bw::core
