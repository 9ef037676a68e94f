// Runs of drawable points of a track level (the payload's runs and path breaks) and the boat placed
// on its track at a time, with course, heading and the shown value interpolated.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "brightwake/core/windows/track/geometry/track_level_points.h"
#include "brightwake/core/windows/track/geometry/track_store.h"
#include "brightwake/json/record_fwd.h"

namespace bw::core {

struct TrackRun {
  std::uint64_t point_offset = 0;
  std::uint64_t point_count = 0;
  std::int32_t source_start_index = 0;
  std::int32_t source_end_index = 0;
  bool operator==(const TrackRun&) const = default;

  static const json::RecordSpec& json_record();
};

struct TrackRuns {
  std::vector<TrackRun> runs;
  std::vector<std::uint64_t> path_breaks;  // point offset of every run but the first
};

// Maximal stretches of points with a source row and finite x, y and ts.
TrackRuns track_level_runs(const TrackLevelPoints& level);
// t is finite and within [first ts, last ts] of some run.
bool time_in_track_runs(const TrackLevelPoints& level, double t);

struct TrackBoatAnchor {
  std::uint64_t log_index = 0;
  double timestamp_ms = 0;
  std::int32_t left_source_index = 0;
  std::int32_t right_source_index = 0;
  double interpolation = 0;
  double x = 0;
  double y = 0;
  std::optional<double> cog_deg;
  std::optional<double> heading_deg;
  std::optional<double> value;

  static const json::RecordSpec& json_record();
};

// The boat at time t (or at the end of the last run when t is not asked for or not finite): in the
// run containing t, else the nearest run (earlier on ties), between its two neighbouring points.
// Angles go the short way round. None without runs or when the source columns do not resolve.
std::optional<TrackBoatAnchor> locate_boat_anchor(std::uint64_t log_index, const TrackLevelPoints& level,
                                                  const TrackSourceLog& source, std::span<const float> values,
                                                  bool use_requested_time, double t);
// The same with the level's runs already built (`track_level_runs` of the level).
std::optional<TrackBoatAnchor> locate_boat_anchor(std::uint64_t log_index, const TrackLevelPoints& level,
                                                  const TrackRuns& runs, const TrackSourceLog& source,
                                                  std::span<const float> values, bool use_requested_time, double t);

}  // namespace bw::core
