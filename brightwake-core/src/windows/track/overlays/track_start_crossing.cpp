// The start crossing of a log: the start line from the race files, the boat's state at the signal
// and its distance from the line, then the crossing after the signal.
#include "brightwake/core/windows/track/overlays/track_start_crossing.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "brightwake/core/lines/race_file_lines.h"
#include "brightwake/core/numeric/geodesy.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/sailing_class/sailing_class_resolution.h"
#include "brightwake/core/session/lines/line_sets.h"

namespace bw::core {
namespace {

// Scales no larger than this are not usable.
constexpr double kMinimumScale = 1e-12;
// A line no longer than this (metres) has no direction.
constexpr double kMinimumLineLength = 1e-6;
// Samples closer in time than this cannot be interpolated between.
constexpr double kMinimumSampleStepMs = 1e-9;
// A boat this close to the line at the signal crosses at the signal.
constexpr double kOnLineDistance = 1e-6;

// Turns the short way round and returns 0 up to 360. From 350 to 10 at f 0.5 the raw difference
// -340 becomes 20, and 350 + 10 wraps to 0; plain averaging would give 180. Both angles must be
// present, even when f is 0 or 1.
std::optional<double> angle_between(std::optional<double> a, std::optional<double> b, double f) {
  if (!a || !b || !std::isfinite(*a) || !std::isfinite(*b)) return std::nullopt;
  double delta = std::fmod(*b - *a, 360.0);
  if (delta > 180) delta -= 360;
  if (delta < -180) delta += 360;
  double v = std::fmod(*a + delta * f, 360.0);
  if (v < 0) v += 360;
  return v;
}

// Heading comes first because it tells where the bow points; course over the ground only stands in
// for it. A heading that is not finite counts as absent.
std::optional<double> bearing_of(const std::optional<double>& heading, const std::optional<double>& course) {
  if (heading && std::isfinite(*heading)) return heading;
  if (course && std::isfinite(*course)) return course;
  return std::nullopt;
}

// The distance of a sample (or state) from the line by the chosen reference.
std::optional<double> reference_distance(const GeoPosition& p, std::optional<double> bearing,
                                         const TrackStartLineFrame& frame, std::span<const SailingClassPolygon> hull,
                                         CrossingReference reference) {
  const auto [north, east] = frame.local(p);
  // Without a bearing the hull cannot be turned into place, so the position itself is measured, as
  // it is when the hull yields no distance.
  if (reference == CrossingReference::hull && bearing) {
    if (auto d = hull_min_line_distance(north, east, *bearing, hull, frame)) return d;
  }
  const double d = frame.distance(north, east);
  return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

}  // namespace

std::optional<SessionStartLine> resolve_session_start_line(const ResidentSession& session) {
  const std::vector<RaceLines> files = open_log_race_lines(session);
  const RaceFileLinesResolution resolved = resolve_race_file_lines(std::nullopt, files, std::nullopt);
  const auto& s = resolved.selection;
  // A line needs both ends; one alone gives no direction.
  if (!s.start_port || !s.start_starboard) return std::nullopt;
  // The signal slot when the lines name one, else the start time of the race file they came from.
  std::optional<double> signal;
  if (s.start_time) {
    signal = s.start_time->value.ts_ms;
  } else {
    for (const RaceLines& file : files) {
      // The selection does not say which file it came from, so each file's own selection is built
      // again and compared. The first equal one supplies the time; if none is equal, the signal
      // stays empty and the finite checks below refuse the line.
      if (line_selection_from_race_lines(file) == s) {
        signal = file.race_start_time;
        break;
      }
    }
  }
  const auto& port = s.start_port->value;
  const auto& starboard = s.start_starboard->value;
  const auto finite = [](const std::optional<double>& v) { return v && std::isfinite(*v); };
  if (!finite(port.lat) || !finite(port.lon) || !finite(starboard.lat) || !finite(starboard.lon) || !finite(signal)) {
    return std::nullopt;
  }
  return SessionStartLine{std::round(*signal), {*port.lat, *port.lon}, {*starboard.lat, *starboard.lon}};
}

std::pair<double, double> TrackStartLineFrame::local(const GeoPosition& p) const {
  // Treats the area around the line as flat, in metres north and east of the port end, with both
  // scales taken at that end's latitude.
  return {(p.lat - port.lat) * meters_per_degree_lat, (p.lon - port.lon) * meters_per_degree_lon};
}

// The normal has length one, so this is in metres. It is signed: positive is behind the line, zero
// or less is on it or over it.
double TrackStartLineFrame::distance(double north, double east) const { return normal_north * north + normal_east * east; }

// The port end and both scales must be set before local() is called for the starboard end; the
// normal comes last, because it is derived from that result.
std::optional<TrackStartLineFrame> start_line_frame(const SessionStartLine& line) {
  TrackStartLineFrame frame;
  frame.port = line.port;
  frame.meters_per_degree_lat = metres_per_degree_lat(line.port.lat);
  frame.meters_per_degree_lon = metres_per_degree_lon(line.port.lat);
  const auto usable = [](double s) { return std::isfinite(s) && std::fabs(s) > kMinimumScale; };
  if (!usable(frame.meters_per_degree_lat) || !usable(frame.meters_per_degree_lon)) return std::nullopt;
  const auto [sn, se] = frame.local(line.starboard);
  const double length = std::hypot(sn, se);
  if (!(length > kMinimumLineLength)) return std::nullopt;
  // The normal is the port-to-starboard direction turned a quarter clockwise. With the starboard
  // end 100 m due east it is -1 north and 0 east, so a boat 20 m south of the line gets +20.
  // Swapping the ends would flip every sign.
  frame.normal_north = -se / length;
  frame.normal_east = sn / length;
  return frame;
}

// Needs samples in time order. It refuses times outside the track instead of extrapolating.
std::optional<BoatState> boat_state_at_time(std::span<const TrackSample> samples, double t_ms) {
  if (samples.size() < 2 || !std::isfinite(t_ms) || t_ms < samples.front().ts || t_ms > samples.back().ts) {
    return std::nullopt;
  }
  const auto after = std::upper_bound(samples.begin(), samples.end(), t_ms,
                                      [](double t, const TrackSample& s) { return t < s.ts; });
  // At exactly the last sample's time the search returns the end, so the index is pulled back to
  // the last sample and f becomes 1. The range check above ensures that j is at least 1.
  const std::size_t j = std::min<std::size_t>(static_cast<std::size_t>(after - samples.begin()), samples.size() - 1);
  const TrackSample& a = samples[j - 1];
  const TrackSample& b = samples[j];
  const double step = b.ts - a.ts;
  if (!std::isfinite(step) || step < kMinimumSampleStepMs) return std::nullopt;
  const double f = std::clamp((t_ms - a.ts) / step, 0.0, 1.0);
  return BoatState{{a.lat + (b.lat - a.lat) * f, a.lon + (b.lon - a.lon) * f},
                   angle_between(a.cog, b.cog, f),
                   angle_between(a.heading, b.heading, f)};
}

// The smallest signed distance belongs to the hull point furthest toward the course side, so zero
// or less means some part of the boat has reached the line. Corners are enough, since along a
// straight edge the distance has its extremes at the ends.
std::optional<double> hull_min_line_distance(double north, double east, double bearing_deg,
                                             std::span<const SailingClassPolygon> hull, const TrackStartLineFrame& frame) {
  if (!std::isfinite(bearing_deg)) return std::nullopt;
  const double b = bearing_deg * std::numbers::pi / 180.0;
  const double c = std::cos(b), s = std::sin(b);
  std::optional<double> smallest;
  for (const SailingClassPolygon& polygon : hull) {
    for (const SailingClassPoint& p : polygon) {
      // Hull x to starboard and y forward, turned so that forward points along the bearing.
      const double d = frame.distance(north + p.y * c - p.x * s, east + p.y * s + p.x * c);
      if (std::isfinite(d) && (!smallest || d < *smallest)) smallest = d;
    }
  }
  return smallest;
}

// Gathers every change of side, in both directions, and picks the one nearest the signal on the
// side of it that fits: at or after for a boat behind the line, at or before otherwise. If that
// side has none, the nearest crossing overall is returned, so the result can precede the signal.
std::optional<double> find_line_crossing_after(std::span<const TrackSample> samples, double behind_distance_at_signal,
                                               double signal_ms, const TrackStartLineFrame& frame,
                                               std::span<const SailingClassPolygon> hull, CrossingReference reference) {
  if (std::fabs(behind_distance_at_signal) < kOnLineDistance) return signal_ms;
  std::vector<double> crossings;
  std::optional<double> previous;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const TrackSample& s = samples[i];
    const std::optional<double> d =
        reference_distance({s.lat, s.lon}, bearing_of(s.heading, s.cog), frame, hull, reference);
    if (d && previous && i > 0 && ((*previous > 0) != (*d > 0))) {
      const TrackSample& a = samples[i - 1];
      // Finds where the distance reaches zero between the two samples. From 6 to -2 f is 0.75, so
      // samples at 1000 and 2000 ms give 1750.
      const double f = std::clamp(*previous / (*previous - *d), 0.0, 1.0);
      crossings.push_back(a.ts + (s.ts - a.ts) * f);
    }
    // Assigned even when d is empty, so previous always belongs to the sample just before and no
    // crossing is interpolated over a sample without a distance.
    previous = d;
  }
  const bool behind = behind_distance_at_signal > 0;
  std::optional<double> best, nearest;
  for (const double c : crossings) {
    const double gap = std::fabs(c - signal_ms);
    if (!nearest || gap < std::fabs(*nearest - signal_ms)) nearest = c;
    // With the signal at 1000 and crossings at 900 and 1400, a boat behind the line gets 1400
    // although 900 is nearer.
    const bool on_side = behind ? c >= signal_ms : c <= signal_ms;
    if (on_side && (!best || gap < std::fabs(*best - signal_ms))) best = c;
  }
  return best ? best : nearest;
}

StartCrossing find_start_line_crossing(const ResidentSession& session, const ResidentLog& log) {
  const std::optional<SessionStartLine> line = resolve_session_start_line(session);
  if (!line) return {};
  const std::optional<TrackStartLineFrame> frame = start_line_frame(*line);
  if (!frame) return {};
  const ResidentColumn* ts = resolve_value_column(log, "ts", std::nullopt);
  const ResidentColumn* lat = resolve_value_column(log, "lat", std::nullopt);
  const ResidentColumn* lon = resolve_value_column(log, "lon", std::nullopt);
  if (ts == nullptr || lat == nullptr || lon == nullptr) return {};
  const ResidentColumn* cog = resolve_value_column(log, "cog", std::nullopt);
  const ResidentColumn* heading = resolve_value_column(log, "heading", std::nullopt);
  std::vector<TrackSample> samples;
  samples.reserve(log.length);
  for (std::uint64_t row = 0; row < log.length; ++row) {
    if (auto s = read_track_sample(*ts, *lat, *lon, cog, heading, row)) samples.push_back(*s);
  }
  // Both the state lookup and the crossing search depend on time order. The stable sort keeps rows
  // with equal times in log order.
  std::stable_sort(samples.begin(), samples.end(), [](const TrackSample& a, const TrackSample& b) { return a.ts < b.ts; });
  const std::optional<BoatState> state = boat_state_at_time(samples, line->signal_ms);
  if (!state) return {};
  const auto geometry = resolve_log_sailing_class(log.metadata.sailing_class, log.metadata.gps_device_offset_from_bow_m);
  if (!geometry) return {};
  // A view into geometry, which must stay alive until the crossing search is done.
  const std::span<const SailingClassPolygon> hull = geometry->hull_polygons_meters;
  const auto [north, east] = frame->local(state->position);
  const std::optional<double> bearing = bearing_of(state->heading, state->course);
  std::optional<double> distance = bearing ? hull_min_line_distance(north, east, *bearing, hull, *frame) : std::nullopt;
  // The choice made at the signal is passed on to the crossing search. Measuring one by the hull
  // and the other by the device would shift the crossing by the distance between the device and
  // the hull's leading point.
  const CrossingReference reference = distance ? CrossingReference::hull : CrossingReference::device;
  if (!distance) distance = frame->distance(north, east);
  if (!std::isfinite(*distance)) return {};
  // A boat on or over the line at the signal is given the signal itself as its crossing, without a
  // search.
  if (*distance <= 0) return {true, line->signal_ms};
  const std::optional<double> crossing =
      find_line_crossing_after(samples, *distance, line->signal_ms, *frame, hull, reference);
  if (!crossing) return {};
  // The search may fall back to a crossing before the signal; the flag is then false while the
  // time is still reported.
  return {*crossing >= line->signal_ms, *crossing};
}

}  // namespace bw::core
