// The distribution window's request check, its Gaussian kernel density on a grid with the peak,
// and the automatic number of grid points.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/windows/fleet_role_scope.h"

namespace bw::core {

// The fields of a distribution window request that the check reads.
struct DistributionRequestFields {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  FleetRoleScope fleet_role_scope;
  std::string speed_unit;
  std::string metric_key;
  std::string bearing_reference;
  double crop_low_pct = 0;
  double crop_high_pct = 0;
  double bandwidth_multiplier = 0;
  std::uint64_t manual_grid_points = 0;
};

// The normalised metric key and every broken rule's diagnostic, in order; valid when empty.
std::pair<std::string, std::vector<SessionDiagnostic>> check_distribution_window_request(
    const DistributionRequestFields& request);

struct DistributionDensity {
  std::vector<float> densities;  // one per grid point
  double peak_density = 0;
  double peak_position = 0;  // the grid point of the first largest density
  bool operator==(const DistributionDensity&) const = default;
};

// Σ exp(−½((x − v)/h)²) / (n h √(2π)) per grid point; circular samples also count at v ± 360.
DistributionDensity distribution_density(std::span<const double> samples, std::span<const double> grid,
                                         double bandwidth, bool circular);

// ⌈range / bandwidth × 8⌉ + 1 rounded up to a multiple of 10, within 50 to 500; 200 when either
// argument is not a finite positive number.
std::uint64_t automatic_grid_points(double range, double bandwidth);

}  // namespace bw::core
