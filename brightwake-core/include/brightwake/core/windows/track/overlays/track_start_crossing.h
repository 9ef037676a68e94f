// When a boat started: the start signal when its hull (or, without a bearing, its GPS point) was on
// or over the start line then, else the time it crossed the line after the signal. Distances are
// measured in the start line's own plane, positive on the pre-start side.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "brightwake/core/sailing_class/sailing_class_registry.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/windows/track/request/track_session_inputs.h"

namespace bw::core {

struct GeoPosition {
  double lat = 0;
  double lon = 0;
};

// The start line and signal of the session's open race files (their majority choice).
struct SessionStartLine {
  double signal_ms = 0;  // whole milliseconds
  GeoPosition port;
  GeoPosition starboard;
};
std::optional<SessionStartLine> resolve_session_start_line(const ResidentSession& session);

// North and east metres from the port end, scaled at its latitude; the normal turns the line from
// port to starboard a quarter clockwise.
struct TrackStartLineFrame {
  GeoPosition port;
  double meters_per_degree_lat = 0;
  double meters_per_degree_lon = 0;
  double normal_north = 0;
  double normal_east = 0;

  // Metres north and east of the port end.
  std::pair<double, double> local(const GeoPosition& p) const;
  // Signed distance of a local point from the line.
  double distance(double north, double east) const;
};
// None when a scale is unusable or the line is 1e-6 m or shorter.
std::optional<TrackStartLineFrame> start_line_frame(const SessionStartLine& line);

struct BoatState {
  GeoPosition position;
  std::optional<double> course;
  std::optional<double> heading;
};
// Interpolated between the two samples around `t_ms` (angles the shorter way round).
std::optional<BoatState> boat_state_at_time(std::span<const TrackSample> samples, double t_ms);

// The smallest signed distance of the hull, placed at (north, east) and turned by the bearing.
std::optional<double> hull_min_line_distance(double north, double east, double bearing_deg,
                                             std::span<const SailingClassPolygon> hull, const TrackStartLineFrame& frame);

enum class CrossingReference : std::uint8_t { hull, device };
// The crossing nearest the signal on the side the boat was heading for (after it when behind the
// line, before it when over), else the nearest at all.
std::optional<double> find_line_crossing_after(std::span<const TrackSample> samples, double behind_distance_at_signal,
                                               double signal_ms, const TrackStartLineFrame& frame,
                                               std::span<const SailingClassPolygon> hull, CrossingReference reference);

struct StartCrossing {
  bool started = false;
  double time_ms = 0;
  bool operator==(const StartCrossing&) const = default;
};
StartCrossing find_start_line_crossing(const ResidentSession& session, const ResidentLog& log);

}  // namespace bw::core
