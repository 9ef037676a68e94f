// Typical tracks over the prepared maneuver tracks: per boat and direction, per direction for the
// fleet, and per direction for the checked maneuvers; at each grid point the geometric median of
// the tracks' positions, where at least half of them have one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "brightwake/core/windows/fleet_role_scope.h"
#include "brightwake/core/windows/maneuver_visuals/maneuver_track_preparation.h"

namespace bw::core {

struct ManeuverTrackWindowRequest;

// `TypicalTrack`.
struct TypicalTrack {
  std::vector<double> x;
  std::vector<double> y;
  std::vector<std::uint64_t> support;
  std::uint64_t minimum_support = 0;
};

// `TypicalSeries`.
struct TypicalSeries {
  std::string series_kind;  // "per_boat_typical", "fleet_typical" or "checked_typical"
  std::string key;
  std::string direction;
  std::string log_id;
  std::vector<std::string> log_ids;
  std::string boat_identity_key;
  std::string team_name;
  std::uint64_t color_slot = 0;
  FleetRole fleet_role = FleetRole::normal;
  std::uint64_t maneuver_count = 0;
  std::uint64_t boat_count = 0;
  std::uint64_t minimum_support = 0;
  TypicalTrack track;
};

// One track's x and y lists.
using TrackXY = std::pair<std::span<const double>, std::span<const double>>;

std::vector<std::pair<double, double>> finite_points_at_grid_index(std::span<const TrackXY> tracks, std::size_t index);
// The same into `points` (cleared first), so a caller can keep one list for every grid point.
void finite_points_at_grid_index(std::span<const TrackXY> tracks, std::size_t index,
                                 std::vector<std::pair<double, double>>& points);
// The geometric median of at least one point.
std::pair<double, double> geometric_median(std::span<const std::pair<double, double>> points);
std::optional<TypicalTrack> typical_track(std::span<const TrackXY> tracks, std::span<const double> grid,
                                          double focus_start, double focus_end);
std::vector<TypicalSeries> build_typical_series(std::span<const PreparedManeuverTrack> tracks,
                                                std::span<const double> grid, double focus_start, double focus_end,
                                                const ManeuverTrackWindowRequest& request, bool supports_typical_track);

}  // namespace bw::core
