// Finish crossings of the race cut on a local metric plane.
#include "brightwake/core/race_cut/race_cut_crossings.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "brightwake/core/numeric/geodesy.h"
#include "brightwake/core/race_cut/finish_gap_steps.h"

namespace bw::core {
namespace {

// Marks a distance or parameter that a degenerate line cannot give; find_line_crossings tests for
// it with isfinite and skips the sample pair.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// A side distance this small (metres) lies on the line.
constexpr double kOnLineM = 1e-7;
// A level difference this small lies on the level.
constexpr double kOnLevel = 1e-9;
// Shortest usable line (metres) and the slack of a crossing at a segment's ends.
constexpr double kMinLineM = 0.000001;
constexpr double kSegmentSlack = 0.000001;
// Compared with a squared length, so the shortest line line_segment_parameter accepts is about
// 3.2e-5 m, longer than kMinLineM. A line of 1e-5 m passes race_cut_line_is_valid yet has no
// segment parameter.
constexpr double kMinSquaredLineM2 = 1e-9;
// A scale this near zero would collapse one axis of the plane, and side distances would lose their
// meaning.
constexpr double kMinPlaneScale = 1e-12;
// Samples searched on each side of the anchor for the reference boat's level.
constexpr std::size_t kReferenceWindow = 120;

// A flat frame in metres with its origin at the midpoint of the line, x growing with longitude and
// y with latitude. The scales kx and ky are metres per degree and stay constant over the whole
// plane.
struct LinePlane {
  double lat0 = 0, lon0 = 0, kx = 0, ky = 0;
  double px = 0, py = 0, sx = 0, sy = 0;  // the port and starboard ends

  double x(double lon) const { return (lon - lon0) * kx; }
  double y(double lat) const { return (lat - lat0) * ky; }
};

// The origin and scales must be set before the ends are projected, because x() and y() read them.
LinePlane plane_of(const RaceCutLine& line) {
  LinePlane p;
  p.lat0 = (line.port.lat + line.stbd.lat) / 2;
  p.lon0 = (line.port.lon + line.stbd.lon) / 2;
  p.kx = metres_per_degree_lon(p.lat0);
  p.ky = metres_per_degree_lat(p.lat0);
  p.px = p.x(line.port.lon);
  p.py = p.y(line.port.lat);
  p.sx = p.x(line.stbd.lon);
  p.sy = p.y(line.stbd.lat);
  return p;
}

// Positive on the left of the direction from the starboard end to the port end.
double side_distance(const LinePlane& p, double lat, double lon) {
  const double dx = p.px - p.sx, dy = p.py - p.sy;
  const double length = std::hypot(dx, dy);
  // Written as a negated comparison so that a NaN length also ends here.
  if (!(length > kMinLineM)) return kNaN;
  // Cross product of the line's direction with the offset from the starboard end, divided by the
  // length to give metres. With port at x = -50, starboard at x = 50 and a boat at y = 10, dx is
  // -100 and the result is 10 * -100 / 100 = -10.
  return ((p.y(lat) - p.sy) * dx - (p.x(lon) - p.sx) * dy) / length;
}

bool usable_position(double lat, double lon) {
  return std::isfinite(lat) && std::isfinite(lon) && std::fabs(lat) <= 90 && std::fabs(lon) <= 180;
}

// NaN compares false both ways and so gives 0.
std::int8_t sign_of(double x) { return x > 0 ? 1 : (x < 0 ? -1 : 0); }

}  // namespace

// The longitude difference is wrapped into [-180, 180) so that the short way round is measured.
// From 179.9 to -179.9 the raw difference is -359.8; fmod leaves -179.8, adding 360 gives 180.2,
// and dlon becomes 0.2.
double local_plane_distance_m(double lat_a, double lon_a, double lat_b, double lon_b) {
  double r = std::fmod(lon_b - lon_a + 180, 360);
  if (r < 0) r += 360;
  const double dlon = r - 180;
  const double phi = (lat_a + lat_b) / 2;
  return std::hypot(metres_per_degree_lon(phi) * dlon, metres_per_degree_lat(phi) * (lat_b - lat_a));
}

bool race_cut_line_is_valid(const RaceCutLine& line) {
  for (const RaceCutLinePoint& end : {line.port, line.stbd}) {
    // A point at exactly 0, 0 is refused as an end, even though it lies within the coordinate
    // ranges.
    if (!usable_position(end.lat, end.lon) || (end.lat == 0 && end.lon == 0)) return false;
  }
  return local_plane_distance_m(line.port.lat, line.port.lon, line.stbd.lat, line.stbd.lon) > kMinLineM;
}

// Projects the position onto the line: 0 is the starboard end, 1 the port end, and values outside
// that range lie beyond an end. With starboard at x = 50 and port at x = -50, a point at x = 25
// gives -25 * -100 / 10000 = 0.25.
double line_segment_parameter(double lat, double lon, const RaceCutLine& line) {
  const LinePlane p = plane_of(line);
  const double dx = p.px - p.sx, dy = p.py - p.sy;
  const double squared = dx * dx + dy * dy;
  if (!(squared > kMinSquaredLineM2)) return kNaN;
  return ((p.x(lon) - p.sx) * dx + (p.y(lat) - p.sy) * dy) / squared;
}

// Tests each pair of neighbouring samples for a change of side. The stored index is the later row
// of the pair, so it is at least 1 and callers may read index - 1. A pair with an unusable sample
// is skipped, not bridged.
std::vector<RaceCutCrossing> find_line_crossings(std::span<const double> ts, std::span<const double> lat,
                                                 std::span<const double> lon, const RaceCutLine& line,
                                                 std::string_view geometry_mode) {
  std::vector<RaceCutCrossing> crossings;
  if (!race_cut_line_is_valid(line)) return crossings;
  const LinePlane p = plane_of(line);
  if (!std::isfinite(p.kx) || !std::isfinite(p.ky) || !(std::fabs(p.kx) > kMinPlaneScale) ||
      !(std::fabs(p.ky) > kMinPlaneScale)) {
    return crossings;
  }
  const bool segment_only = geometry_mode == "segment_only";
  const std::size_t n = std::min({ts.size(), lat.size(), lon.size()});
  for (std::size_t j = 1; j < n; ++j) {
    // Time must strictly increase within a pair; repeated or backward timestamps give no crossing.
    if (!std::isfinite(ts[j - 1]) || !std::isfinite(ts[j]) || !(ts[j - 1] < ts[j])) continue;
    if (!usable_position(lat[j - 1], lon[j - 1]) || !usable_position(lat[j], lon[j])) continue;
    const double s1 = side_distance(p, lat[j - 1], lon[j - 1]);
    const double s2 = side_distance(p, lat[j], lon[j]);
    if (!std::isfinite(s1) || !std::isfinite(s2)) continue;
    const bool on1 = std::fabs(s1) <= kOnLineM, on2 = std::fabs(s2) <= kOnLineM;
    double f = 0;
    // Sailing along the line counts as no crossing.
    if (on1 && on2) continue;
    // A sample on the line ends one pair and starts the next. Sides of -5, 0, 5 therefore record
    // the same time twice, with indices 1 and 2.
    if (on1) {
      f = 0;
    } else if (on2) {
      f = 1;
    } else if (s1 * s2 > 0) {
      continue;
    } else {
      // The signs differ here, so the divisor cannot be zero. Sides of 4 and -1 give 4 / 5 = 0.8
      // of the way through the pair.
      f = std::clamp(s1 / (s1 - s2), 0.0, 1.0);
    }
    // A sample on the line keeps its recorded time exactly, without interpolation.
    const double t = on1 ? ts[j - 1] : (on2 ? ts[j] : ts[j - 1] + (ts[j] - ts[j - 1]) * f);
    // Without this mode the line extends without limit beyond both ends.
    if (segment_only) {
      const double u = line_segment_parameter(lat[j - 1] + (lat[j] - lat[j - 1]) * f,
                                              lon[j - 1] + (lon[j] - lon[j - 1]) * f, line);
      if (!std::isfinite(u) || u < -kSegmentSlack || u > 1 + kSegmentSlack) continue;
    }
    crossings.push_back({t, j, sign_of(s2 - s1)});
  }
  return crossings;
}

// The same pairwise search as find_line_crossings, on a scalar column. Direction is positive when
// the values rise through the target.
std::vector<RaceCutCrossing> find_level_crossings(std::span<const double> ts, std::span<const double> values,
                                                  double target) {
  std::vector<RaceCutCrossing> crossings;
  const std::size_t n = std::min(ts.size(), values.size());
  for (std::size_t j = 1; j < n; ++j) {
    const double t0 = ts[j - 1], t1 = ts[j];
    if (!std::isfinite(t0) || !std::isfinite(t1) || !(t0 < t1)) continue;
    if (!std::isfinite(values[j - 1]) || !std::isfinite(values[j])) continue;
    const double e = values[j - 1] - target, f = values[j] - target;
    const bool on0 = std::fabs(e) <= kOnLevel, on1 = std::fabs(f) <= kOnLevel;
    if (on0 && on1) continue;
    if (on0) {
      crossings.push_back({t0, j, sign_of(f)});
    } else if (on1) {
      crossings.push_back({t1, j, sign_of(f - e)});
    } else if (e * f <= 0) {
      // For a target of 100, values 90 and 110 give e = -10 and f = 10, so the crossing falls
      // halfway between the two timestamps.
      const double fraction = std::clamp(e / (e - f), 0.0, 1.0);
      crossings.push_back({t0 + (t1 - t0) * fraction, j, sign_of(f - e)});
    }
  }
  return crossings;
}

// Filters by direction, then picks by time relative to the anchor. A direction other than the two
// named here filters nothing, and a mode other than "next" or "previous" means nearest. The result
// is empty when no crossing passes.
std::optional<RaceCutCrossing> choose_crossing(std::span<const RaceCutCrossing> crossings, double anchor,
                                               std::string_view mode, std::string_view direction) {
  std::optional<RaceCutCrossing> best;
  for (const RaceCutCrossing& c : crossings) {
    if (direction == "starting" && !(c.direction > 0)) continue;
    if (direction == "opposite" && !(c.direction < 0)) continue;
    if (mode == "next") {
      if (c.ts >= anchor && (!best || c.ts < best->ts)) best = c;
    } else if (mode == "previous") {
      // Among equal times the last entry wins here, while "next" keeps the first.
      if (c.ts <= anchor && (!best || c.ts >= best->ts)) best = c;
    } else {
      const double d = std::fabs(c.ts - anchor);
      if (!best) {
        best = c;
        continue;
      }
      const double best_d = std::fabs(best->ts - anchor);
      // An equal distance goes to the earlier crossing: with the anchor at 100, 90 beats 110.
      if (d < best_d || (d == best_d && c.ts < best->ts)) best = c;
    }
  }
  return best;
}

std::optional<RaceCutCrossing> choose_crossing_by_reference(std::span<const RaceCutCrossing> crossings, double anchor,
                                                            std::string_view mode, std::string_view direction,
                                                            std::int8_t reference) {
  // A reference of 0 leaves the direction unmapped, and choose_crossing then accepts either
  // direction.
  std::string_view mapped = direction;
  if (direction == "same_reference" && reference != 0) mapped = reference > 0 ? "starting" : "opposite";
  if (direction == "opposite_reference" && reference != 0) mapped = reference > 0 ? "opposite" : "starting";
  return choose_crossing(crossings, anchor, mode, mapped);
}

// Returns the recorded value of the finite sample nearest the anchor, without interpolating.
std::optional<double> reference_target_updist(std::span<const double> ts, std::span<const double> updistabs,
                                              double anchor) {
  const std::size_t n = std::min(ts.size(), updistabs.size());
  if (n == 0) return std::nullopt;
  const auto first = ts.first(n);
  // Non-finite timestamps count as lying before the anchor.
  const std::size_t p = static_cast<std::size_t>(
      std::partition_point(first.begin(), first.end(), [&](double t) { return !(std::isfinite(t) && t >= anchor); }) -
      first.begin());
  // When no timestamp reaches the anchor, p equals n and the search centres on the last row.
  const std::size_t c = std::min(p, n - 1);
  const std::size_t lo = c > kReferenceWindow ? c - kReferenceWindow : 0;
  const std::size_t hi = std::min(c + kReferenceWindow, n - 1);
  std::optional<double> best;
  double best_d = 0;
  for (std::size_t i = lo; i <= hi; ++i) {
    if (!std::isfinite(ts[i]) || !std::isfinite(updistabs[i])) continue;
    const double d = std::fabs(ts[i] - anchor);
    // The strict comparison keeps the earlier row when two are equally near.
    if (!best || d < best_d) {
      best = updistabs[i];
      best_d = d;
    }
  }
  return best;
}

// Uses the step that spans the anchor. When the anchor equals a timestamp, the step leaving that
// row is preferred and the step into it is the fallback. An anchor outside the samples gives no
// direction.
std::optional<std::int8_t> reference_direction_at(std::span<const double> ts, std::span<const double> updistabs,
                                                  double anchor) {
  const std::size_t n = std::min(ts.size(), updistabs.size());
  if (n == 0) return std::nullopt;
  const auto step = [&](std::size_t j) -> std::optional<std::int8_t> {
    const auto d = change_direction_at_row(ts, updistabs, j);
    if (!d) return std::nullopt;
    return static_cast<std::int8_t>(*d);
  };
  for (std::size_t i = 0; i < n; ++i) {
    if (ts[i] != anchor) continue;
    if (i + 1 < n) {
      // Tests whether a direction is present, not its value, so a direction of 0 is returned too.
      if (auto after = step(i + 1)) return after;
    }
    if (i > 0) return step(i);
    return std::nullopt;
  }
  for (std::size_t j = 1; j < n; ++j) {
    if (ts[j - 1] < anchor && anchor < ts[j]) return step(j);
  }
  return std::nullopt;
}

}  // namespace bw::core
