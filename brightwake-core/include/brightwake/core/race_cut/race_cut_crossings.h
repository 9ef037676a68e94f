// Where a boat's cut ends: crossings of a track with a line or of a series through a level on a local
// metric plane, the choice of one crossing by mode and direction, and the reference boat's target.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "brightwake/core/race_cut/race_cut_records.h"

namespace bw::core {

struct RaceCutCrossing {
  double ts = 0;           // interpolated crossing time, Unix ms
  std::size_t index = 0;   // the later of the two samples around the crossing
  std::int8_t direction = 0;
};

double local_plane_distance_m(double lat_a, double lon_a, double lat_b, double lon_b);
bool race_cut_line_is_valid(const RaceCutLine& line);
// Empty for an unusable line; "segment_only" drops crossings beyond the line's ends.
std::vector<RaceCutCrossing> find_line_crossings(std::span<const double> ts, std::span<const double> lat,
                                                 std::span<const double> lon, const RaceCutLine& line,
                                                 std::string_view geometry_mode);
// 0 at the starboard end, 1 at the port end; NaN for a degenerate line.
double line_segment_parameter(double lat, double lon, const RaceCutLine& line);
std::vector<RaceCutCrossing> find_level_crossings(std::span<const double> ts, std::span<const double> values,
                                                  double target);
std::optional<RaceCutCrossing> choose_crossing(std::span<const RaceCutCrossing> crossings, double anchor_ts,
                                               std::string_view line_mode, std::string_view line_direction);
std::optional<RaceCutCrossing> choose_crossing_by_reference(std::span<const RaceCutCrossing> crossings,
                                                            double anchor_ts, std::string_view line_mode,
                                                            std::string_view line_direction,
                                                            std::int8_t reference_direction);
std::optional<double> reference_target_updist(std::span<const double> ts, std::span<const double> updistabs,
                                              double anchor_ts);
std::optional<std::int8_t> reference_direction_at(std::span<const double> ts, std::span<const double> updistabs,
                                                  double anchor_ts);

}  // namespace bw::core
