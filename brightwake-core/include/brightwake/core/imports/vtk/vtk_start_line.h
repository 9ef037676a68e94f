// RTK start-line quantities per boat-log row (time to start, line length and bearing, ranges and
// bearings to the ends, fix ages, signed distance to the line) and the speed and course of each
// start-line end derived from its own fixes.
#pragma once

#include <span>
#include <vector>

#include "brightwake/core/imports/canonical_import_record.h"
#include "brightwake/core/imports/vtk/vtk_log.h"
#include "brightwake/json/value.h"

namespace bw::core {

// Metres per second to knots.
inline constexpr double kVtkKnotsPerMetrePerSecond = 1.9438444924406;
// A mark that moved no more than this has course 0 instead of an undefined bearing.
inline constexpr double kVtkMarkStillMetres = 0.001;

// Signed distance of the point from the line port -> starboard, positive to its left; longitudes are
// wrapped relative to the port end so that a line across the antimeridian measures like any other.
double vtk_signed_distance_to_line(double lat, double lon, double port_lat, double port_lon, double stbd_lat,
                                   double stbd_lon);

void derive_vtk_start_line_fields(std::span<const double> row_times, std::span<const double> boat_latitudes,
                                  std::span<const double> boat_longitudes, const VtkOrigins& origins,
                                  std::vector<VtkDenseColumn>& dense, std::vector<ChangeSeries>& series,
                                  json::Value& catalog);

void derive_mark_speed_and_course(VtkMarkFixSeries& fixes);

}  // namespace bw::core
