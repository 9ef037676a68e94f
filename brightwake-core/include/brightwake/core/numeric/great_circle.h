// Great-circle distance and initial bearing on the sphere the importers use for derived speed and course.
#pragma once

#include <optional>

namespace bw::core {

// Twice the mean Earth radius of 6371008.8 m.
inline constexpr double kImportEarthDiameterM = 12742017.6;
// Knots per metre per second (3600 / 1852) as the XML readers write it.
inline constexpr double kKnotsPerMetrePerSecond = 1.9438444924406;

// Haversine distance in metres; the longitude step is wrapped into [-180, 180). NaN for non-finite input.
double great_circle_distance_m(double lat_a, double lon_a, double lat_b, double lon_b);
// The cosine of a latitude in degrees, as the distance takes it.
double great_circle_latitude_cosine(double lat);
// The same distance given both latitudes' cosines, for a walk along a track that works out each point's
// cosine once.
double great_circle_distance_m(double lat_a, double lon_a, double lat_b, double lon_b, double cos_lat_a,
                               double cos_lat_b);
// The same with the latitude step taken between the latitudes in radians rather than converted from
// the step in degrees, as the Expedition reader writes it; the two differ in the last bits.
double great_circle_distance_of_radian_latitudes_m(double lat_a, double lon_a, double lat_b, double lon_b,
                                                   double cos_lat_a, double cos_lat_b);
// Initial bearing from A to B in [0, 360); none when undefined (coincident points, non-finite input).
std::optional<double> great_circle_bearing_deg(double lat_a, double lon_a, double lat_b, double lon_b);
// The bearing when the distance between the points is above zero, none otherwise: the two computed together.
std::optional<double> great_circle_bearing_if_apart_deg(double lat_a, double lon_a, double lat_b, double lon_b);

}  // namespace bw::core
