// Physical legs of one log on a day without race structure: stretches of steady progress along the
// wind axis, separated by confirmed reversals, recording breaks or invalid samples.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "brightwake/core/legs/shared_day/shared_day_records.h"
#include "brightwake/core/session/resident_session.h"

namespace bw::core {

// Never fails; a log that cannot be placed on the wind axis gets one "no_valid_positions" stretch.
SharedDayDetection detect_physical_legs(const ResidentLog& log, double wind_deg, double min_leg_dist_m);

// The log's columns placed on the wind axis, shared by the scan and the legs it emits.
struct PhysicalLegAxis {
  std::span<const double> ts;
  std::span<const double> lat;
  std::span<const double> lon;
  std::span<const double> x;
  std::span<const double> y;
  double ref_lat = 0;
  double ref_lon = 0;
  double metres_per_degree_lat = 0;
  double metres_per_degree_lon = 0;
  double sin_axis = 0;
  double cos_axis = 0;

  bool valid(std::uint64_t i) const;
  double east(std::uint64_t i) const;
  double north(std::uint64_t i) const;
};

// Appends one physical leg over [start, end), or an "insufficient_progress" stretch when the
// direction is unsettled (0) or the progress stays below the minimum leg distance.
void emit_physical_leg(SharedDayDetection& detection, std::string_view log_id, const PhysicalLegAxis& axis,
                       std::uint64_t start, std::uint64_t end, int direction, bool partial_start, bool partial_end,
                       std::string_view boundary_reason, double min_leg_dist_m);

}  // namespace bw::core
