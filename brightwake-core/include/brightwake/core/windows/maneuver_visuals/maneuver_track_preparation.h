// One wind-frame track per maneuver: the path cut around the event, resampled onto the relative
// grid, moved to the origin at the event and turned so that y points into the wind.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "brightwake/core/windows/maneuver_visuals/maneuver_visual_events.h"
#include "brightwake/json/value.h"

namespace bw::core {

struct ResidentColumn;
struct ResidentLog;
struct ResidentSession;
struct ManeuverTrackWindowRequest;

// `WindFrameTrack`: x across the wind, y towards it (metres); support 1 where a position exists.
struct WindFrameTrack {
  std::vector<double> x;
  std::vector<double> y;
  std::vector<std::uint64_t> support;
};

// `PreparedManeuverTrack`; the event stays owned by its event set.
struct PreparedManeuverTrack {
  std::optional<double> cadence_seconds;
  const ManeuverVisualEvent* event = nullptr;
  std::string direction_label;
  WindFrameTrack raw;
  WindFrameTrack thin;
  double maximum_gap_seconds = 0;
  bool focus_complete = false;
};

struct TrackPreparationCounts {
  std::uint64_t rejected_no_samples = 0;
  std::uint64_t rejected_anchor = 0;
  std::uint64_t rejected_focus_coverage = 0;
  std::uint64_t source_sample_count = 0;
};

struct PreparedManeuverTracks {
  std::vector<PreparedManeuverTrack> tracks;
  TrackPreparationCounts counts;
};

// The direction label of every track while same-side mirroring is on.
inline constexpr std::string_view kSameSideLabel = "Same side";

PreparedManeuverTracks prepare_maneuver_tracks(const ResidentSession& session, const ManeuverTrackWindowRequest& request,
                                               const ManeuverVisualEventSet& events);

// (row, ts) of the rows with a finite time in [a, b], found by bisection over the ascending "ts".
std::vector<std::pair<std::uint64_t, double>> rows_in_time_window(const ResidentLog& log, double a, double b);
// The same into `rows` (cleared first), so a caller can keep one list for every event.
void rows_in_time_window(const ResidentLog& log, double a, double b, std::vector<std::pair<std::uint64_t, double>>& rows);

// One list of grid length per channel: the samples (times in ms, one value list per channel)
// interpolated at anchor + grid seconds, NaN where a gap wider than the maximum gap or no sample lies.
std::vector<std::vector<double>> resample_to_relative_grid(std::span<const double> timestamps,
                                                           std::span<const std::vector<double>> channels,
                                                           double anchor_ms, std::span<const double> grid,
                                                           double maximum_gap_seconds);
// The same into `out`, whose lists keep their capacity from one call to the next.
void resample_to_relative_grid(std::span<const double> timestamps, std::span<const std::vector<double>> channels,
                               double anchor_ms, std::span<const double> grid, double maximum_gap_seconds,
                               std::vector<std::vector<double>>& out);

std::optional<double> sailgp_mean_wind_direction(const ResidentLog& log,
                                                 std::span<const std::pair<std::uint64_t, double>> rows,
                                                 double anchor_ms, std::span<const double> grid,
                                                 double maximum_gap_seconds, double focus_start, double focus_end);
bool is_port_to_starboard_change(const json::Value& event);
bool covers_focus_window(const WindFrameTrack& track, std::span<const double> grid, double focus_start, double focus_end);
WindFrameTrack smooth_track_reanchored(const WindFrameTrack& track, std::span<const double> grid, double seconds);
// The first grid index within 1e-7 of 0.
std::optional<std::size_t> grid_anchor_index(std::span<const double> grid);

}  // namespace bw::core
