// Grouping of the prepared tracks and their typical tracks by geometric median.
#include "brightwake/core/windows/maneuver_visuals/maneuver_typical_tracks.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/numeric/statistics.h"
#include "brightwake/core/windows/maneuver_visuals/maneuver_trace_kernels.h"
#include "brightwake/core/windows/maneuver_visuals/maneuver_visual_request.h"
#include "brightwake/foundation/text.h"

namespace bw::core {
namespace {

// Weiszfeld iterations of the geometric median, and its tolerances in metres.
constexpr int kMedianIterations = 80;
// Below this distance a point counts as lying on the estimate, where its weight of 1/d would grow
// without bound.
constexpr double kCoincident = 1e-10;
constexpr double kConverged = 1e-8;
// A coinciding point is the median when the pull of the others is at most one unit vector.
constexpr double kUnitPull = 1.0000000001;

TypicalSeries series_of(TypicalTrack track) {
  TypicalSeries s;
  s.minimum_support = track.minimum_support;
  s.track = std::move(track);
  return s;
}

// Zero, negative or NaN seconds leave the track as it is. Only the coordinates go through the
// smoothing; the support counts of `t` stay untouched.
void smooth_in_place(TypicalTrack& t, std::span<const double> grid, double seconds) {
  if (!(seconds > 0)) return;
  WindFrameTrack w{std::move(t.x), std::move(t.y), {}};
  WindFrameTrack smoothed = smooth_track_reanchored(w, grid, seconds);
  t.x = std::move(smoothed.x);
  t.y = std::move(smoothed.y);
}

// Takes the raw tracks rather than the thin ones, so a typical track is smoothed once, after the
// median, and not twice.
std::vector<TrackXY> raw_xy(const std::vector<const PreparedManeuverTrack*>& tracks) {
  std::vector<TrackXY> out;
  out.reserve(tracks.size());
  for (const PreparedManeuverTrack* t : tracks) out.emplace_back(t->raw.x, t->raw.y);
  return out;
}

std::vector<std::string> sorted_ids(const std::set<std::string>& ids) { return {ids.begin(), ids.end()}; }

}  // namespace

std::vector<std::pair<double, double>> finite_points_at_grid_index(std::span<const TrackXY> tracks, std::size_t h) {
  std::vector<std::pair<double, double>> points;
  finite_points_at_grid_index(tracks, h, points);
  return points;
}

// Collects the positions of the tracks that have one at grid index `h`. Tracks that are too short
// or have a hole there add nothing, so the number of points is the support at that index.
void finite_points_at_grid_index(std::span<const TrackXY> tracks, std::size_t h,
                                 std::vector<std::pair<double, double>>& points) {
  points.clear();
  for (const TrackXY& t : tracks) {
    if (h < t.first.size() && h < t.second.size() && std::isfinite(t.first[h]) && std::isfinite(t.second[h])) {
      points.emplace_back(t.first[h], t.second[h]);
    }
  }
}

// Finds the point with the smallest sum of distances to all points, which a single stray track
// pulls far less than it would a mean. For two points every position between them qualifies, and
// the midpoint is taken. `typical_track` calls this only with at least one point.
std::pair<double, double> geometric_median(std::span<const std::pair<double, double>> points) {
  if (points.size() == 1) return points[0];
  if (points.size() == 2) return {(points[0].first + points[1].first) / 2, (points[0].second + points[1].second) / 2};
  std::vector<double> xs, ys;
  for (const auto& p : points) {
    xs.push_back(p.first);
    ys.push_back(p.second);
  }
  // The median of each coordinate is a starting estimate that outliers hardly move.
  std::pair<double, double> m{median_in_place(xs), median_in_place(ys)};
  for (int iteration = 1; iteration <= kMedianIterations; ++iteration) {
    double sx = 0, sy = 0, weight = 0;
    const std::pair<double, double>* coincident = nullptr;
    for (const auto& p : points) {
      const double d = std::hypot(p.first - m.first, p.second - m.second);
      if (d < kCoincident) {
        coincident = &p;
        // Left out of the sums, since dividing by its distance would swamp them.
        continue;
      }
      sx += p.first / d;
      sy += p.second / d;
      weight += 1.0 / d;
    }
    if (coincident != nullptr) {
      // Adds up the unit vectors from the coinciding point to the others. For (0,0), (-1,0) and
      // (5,0) the start is (0,0), the two pulls cancel, and that point is returned. For (0,0),
      // (1,0) and (0,1) the pull is about 1.41, so the estimate moves on.
      double ux = 0, uy = 0;
      for (const auto& p : points) {
        const double d = std::hypot(p.first - coincident->first, p.second - coincident->second);
        if (d > kCoincident) {
          ux += (p.first - coincident->first) / d;
          uy += (p.second - coincident->second) / d;
        }
      }
      if (std::hypot(ux, uy) <= kUnitPull) return *coincident;
    }
    // No weight means that every point lies on the estimate; stopping here avoids a division by
    // zero.
    if (!(weight > 0)) return m;
    const std::pair<double, double> next{sx / weight, sy / weight};
    if (std::hypot(next.first - m.first, next.second - m.second) < kConverged || iteration == kMedianIterations) {
      return next;
    }
    m = next;
  }
  return m;
}

// Takes the geometric median at each grid point, then cuts the ends so that no loose pieces remain
// outside the focus. Holes inside the focus stay as NaN. Returns nothing for no tracks or when no
// grid point falls in the focus.
std::optional<TypicalTrack> typical_track(std::span<const TrackXY> tracks, std::span<const double> grid,
                                          double focus_start, double focus_end) {
  if (tracks.empty()) return std::nullopt;
  TypicalTrack t;
  // At least half of the tracks, rounded up, must have a position: 5 tracks need 3, 4 need 2, and
  // 1 needs 1.
  t.minimum_support = std::max<std::uint64_t>(1, (tracks.size() + 1) / 2);
  t.x.assign(grid.size(), kNan);
  t.y.assign(grid.size(), kNan);
  t.support.assign(grid.size(), 0);
  std::vector<std::pair<double, double>> points;
  points.reserve(tracks.size());
  for (std::size_t h = 0; h < grid.size(); ++h) {
    finite_points_at_grid_index(tracks, h, points);
    // The count is recorded even where it is too small for a median.
    t.support[h] = points.size();
    if (points.empty() || points.size() < t.minimum_support) continue;
    std::tie(t.x[h], t.y[h]) = geometric_median(points);
  }
  const auto [first, last] = focus_index_bounds(grid, focus_start, focus_end);
  if (!first) return std::nullopt;
  const auto finite_at = [&](std::size_t i) { return std::isfinite(t.x[i]) && std::isfinite(t.y[i]); };
  // Walks left from the focus and clears everything from the first hole outward. With the focus
  // starting at index 8 and a hole at 5, indices 0 to 5 are cleared while 6 and 7 stay. Testing
  // before decrementing keeps the unsigned index from wrapping.
  for (std::size_t k = *first; k-- > 0;) {
    if (!finite_at(k)) {
      for (std::size_t i = 0; i <= k; ++i) t.x[i] = t.y[i] = kNan;
      break;
    }
  }
  // The same cut to the right of the focus.
  for (std::size_t k = *last + 1; k < grid.size(); ++k) {
    if (!finite_at(k)) {
      for (std::size_t i = k; i < grid.size(); ++i) t.x[i] = t.y[i] = kNan;
      break;
    }
  }
  return t;
}

// Builds one typical track per log and direction first, and the fleet's from those, so a log with
// thirty maneuvers weighs no more than one with three. The checked series goes straight back to
// the single tracks. The result lists per-boat series first, then fleet, then checked, each
// ordered by the key of its map.
std::vector<TypicalSeries> build_typical_series(std::span<const PreparedManeuverTrack> tracks,
                                                std::span<const double> grid, double focus_start, double focus_end,
                                                const ManeuverTrackWindowRequest& request, bool supports_typical_track) {
  const double smoothing = request.typical_smoothing_seconds;
  std::map<std::string, std::vector<const PreparedManeuverTrack*>> per_boat_groups;
  for (const PreparedManeuverTrack& t : tracks) {
    if (t.focus_complete) per_boat_groups[t.event->log_id + "|" + t.direction_label].push_back(&t);
  }
  std::vector<TypicalSeries> per_boat_out, fleet_out, checked_out;
  std::vector<TypicalSeries> candidates;
  for (const auto& [key, group] : per_boat_groups) {
    std::optional<TypicalTrack> typical = typical_track(raw_xy(group), grid, focus_start, focus_end);
    if (!typical) continue;
    smooth_in_place(*typical, grid, smoothing);
    TypicalSeries s = series_of(std::move(*typical));
    const ManeuverVisualEvent& first = *group.front()->event;
    s.series_kind = "per_boat_typical";
    s.key = key;
    s.direction = group.front()->direction_label;
    s.log_id = first.log_id;
    s.boat_identity_key = first.boat_identity_key;
    s.team_name = first.team_name;
    s.color_slot = first.color_slot;
    std::set<std::string> ids;
    s.fleet_role = first.fleet_role;
    for (const PreparedManeuverTrack* t : group) {
      ids.insert(t->event->log_id);
      // The series takes the highest-ranked role found in its group.
      if (fleet_role_rank(t->event->fleet_role) > fleet_role_rank(s.fleet_role)) s.fleet_role = t->event->fleet_role;
    }
    s.log_ids = sorted_ids(ids);
    s.maneuver_count = group.size();
    s.boat_count = 1;
    // A hidden series is not returned by itself but still becomes a candidate below, so it counts
    // towards the fleet track.
    if (request.include_per_boat_typical && supports_typical_track && s.fleet_role != FleetRole::hidden) {
      per_boat_out.push_back(s);
    }
    candidates.push_back(std::move(s));
  }

  if (request.include_fleet_typical && supports_typical_track) {
    // The groups point into `candidates`, which must not grow or move from here on.
    std::map<std::string, std::vector<const TypicalSeries*>> by_direction;
    for (const TypicalSeries& c : candidates) by_direction[c.direction].push_back(&c);
    for (const auto& [direction, group] : by_direction) {
      std::vector<TrackXY> xy;
      std::uint64_t maneuvers = 0;
      for (const TypicalSeries* c : group) {
        // These are the per-boat tracks after smoothing, so the fleet track is a median of
        // smoothed lines.
        xy.emplace_back(c->track.x, c->track.y);
        maneuvers = saturating_add_u64(maneuvers, c->maneuver_count);
      }
      std::optional<TypicalTrack> typical = typical_track(xy, grid, focus_start, focus_end);
      if (!typical) continue;
      smooth_in_place(*typical, grid, smoothing);
      TypicalSeries s = series_of(std::move(*typical));
      s.series_kind = "fleet_typical";
      s.key = "fleet|" + direction;
      s.direction = direction;
      s.team_name = "Fleet";
      s.maneuver_count = maneuvers;
      s.boat_count = group.size();
      fleet_out.push_back(std::move(s));
    }
  }

  // In the "selected_only" mode `collect_maneuver_visual_events` already drops the events that are
  // not selected.
  if (request.include_checked_typical && supports_typical_track && trim(request.selected_draw_mode) != "selected_only") {
    std::map<std::string, std::vector<const PreparedManeuverTrack*>> by_direction;
    for (const PreparedManeuverTrack& t : tracks) {
      if (t.focus_complete && t.event->is_selected) by_direction[t.direction_label].push_back(&t);
    }
    for (const auto& [direction, group] : by_direction) {
      std::optional<TypicalTrack> typical = typical_track(raw_xy(group), grid, focus_start, focus_end);
      if (!typical) continue;
      smooth_in_place(*typical, grid, smoothing);
      TypicalSeries s = series_of(std::move(*typical));
      s.series_kind = "checked_typical";
      s.key = "checked|" + direction;
      s.direction = direction;
      s.team_name = "Checked rows";
      std::set<std::string> ids, boats;
      for (const PreparedManeuverTrack* t : group) {
        ids.insert(t->event->log_id);
        // Boats are told apart by identity key, so two logs of one boat give two log ids but a
        // boat count of one.
        boats.insert(t->event->boat_identity_key);
      }
      s.log_ids = sorted_ids(ids);
      s.maneuver_count = group.size();
      s.boat_count = boats.size();
      checked_out.push_back(std::move(s));
    }
  }

  for (TypicalSeries& s : fleet_out) per_boat_out.push_back(std::move(s));
  for (TypicalSeries& s : checked_out) per_boat_out.push_back(std::move(s));
  return per_boat_out;
}

}  // namespace bw::core
