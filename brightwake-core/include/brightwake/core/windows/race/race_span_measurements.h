// What the race window measures of one boat over one span (a leg or its race): maneuvers, distance
// sailed, distance along the wind axis, speed made good towards a mark, a metric's aggregate, and
// the boat's identity and signed time texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/windows/fleet_role_scope.h"
#include "brightwake/core/windows/race/race_leg_spans.h"
#include "brightwake/core/windows/race/race_window_records.h"

namespace bw::core {

// Knots per metre per second, as the race window writes it.
inline constexpr double kRaceKnotsPerMs = 1.943844492;

// The team name, marked when the log's race cut left an estimated finish or a finish gap.
std::string race_boat_display_name(const LogMetadata& metadata);
RaceWindowLog race_window_log_identity(const ResidentLog& log, std::uint64_t log_handle, FleetRole role);

// "0:00" for a delta that rounds to 0 ms, else "+" or "-" and "m:ss" or "h:mm:ss" of its magnitude.
std::string format_time_delta(double ms);

// Maneuver samples after the span's start, at least 12 s after the last one counted.
std::optional<double> span_maneuver_count(const RaceWindowLogEntry& entry, const LegSpan& span);
// Track length in steps of at least one second, metres.
std::optional<double> span_distance_sailed_m(const RaceWindowLogEntry& entry, const LegSpan& span);
// Progress along the wind axis ("updistabs", in the leg's direction), or the track projected on
// the wind direction when the log has no "updistabs"; metres.
std::optional<double> span_wind_axis_distance_m(const RaceWindowLogEntry& entry, const LegSpan& span,
                                                double wind_degrees);
// Leg progress over the span (towards the target on reach and offset legs, else along the wind)
// per second, knots; none when any stretch of the span could not be measured.
std::optional<double> span_vmc_knots(const RaceWindowLogEntry& entry, const LegSpan& span, double wind_degrees,
                                     PlanePoint target);
// The metric's time-weighted aggregate over the span, in the requested speed unit and bearing
// reference; a failed bearing conversion is reported once in the warnings.
std::optional<double> span_metric_value(const ResidentSession& session, const RaceWindowLogEntry& entry,
                                        const LegSpan& span, std::string_view metric_key,
                                        std::string_view speed_unit, std::string_view bearing_reference,
                                        std::vector<SessionDiagnostic>& warnings);
// Straight-line distance from the log's position at the sample to the point, metres.
std::optional<double> distance_to_point_m(const ResidentLog& log, std::uint64_t sample, PlanePoint point);

}  // namespace bw::core
