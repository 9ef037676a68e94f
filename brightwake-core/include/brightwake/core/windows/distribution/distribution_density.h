// The distribution window's request, its check, its Gaussian kernel density on a grid with the
// peak, and the automatic number of grid points.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/windows/fleet_role_scope.h"
#include "brightwake/json/record_fwd.h"

namespace bw::core {

inline constexpr std::string_view kDistributionWindowRequestContract = "BrightwakeDistributionWindowRequest";
inline constexpr std::uint32_t kDistributionWindowRequestVersion = 2;

// How many grid points the curves get: chosen from the data, or the request's manual count.
enum class DistributionResolutionMode : std::uint8_t { automatic = 0, manual = 1 };
constexpr auto json_names(DistributionResolutionMode) { return std::to_array<std::string_view>({"auto", "manual"}); }

// `DistributionWindowRequest` ("BrightwakeDistributionWindowRequest" version 2).
struct DistributionWindowRequest {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::string metric_key;
  double crop_low_pct = 1.0;
  double crop_high_pct = 99.0;
  double bandwidth_multiplier = 1.0;
  DistributionResolutionMode resolution_mode = DistributionResolutionMode::automatic;
  std::uint64_t manual_grid_points = 200;
  FleetRoleScope fleet_role_scope = default_fleet_role_scope();
  std::string speed_unit = "kn";
  std::string bearing_reference = "true";

  static const json::RecordSpec& json_record();
};

// The normalised metric key and every broken rule's diagnostic, in order; valid when empty.
std::pair<std::string, std::vector<SessionDiagnostic>> validate_distribution_window_request(
    const DistributionWindowRequest& request);

struct DistributionDensity {
  std::vector<float> densities;  // one per grid point
  double peak_density = 0;
  double peak_position = 0;  // the grid point of the first largest density
  bool operator==(const DistributionDensity&) const = default;
};

// What the bounded approximation left to the exact sums, for tests; `widen` (at least 1) scales
// its error bounds.
struct DistributionDensityWork {
  double widen = 1;
  std::size_t refined = 0;          // points whose loose boxes were split or summed term by term
  std::size_t summed_exactly = 0;   // points summed exactly (unsettled densities and peak candidates)
  std::size_t exact_densities = 0;  // of those, the densities the bounds could not settle
};

// Σ exp(−½((x − v)/h)²) / (n h √(2π)) per grid point, summed over the samples in their order (on
// the circle each adds its terms at v, v − 360 and v + 360); the peak is the first largest density.
// Sorted samples skip only terms that leave the sum bit for bit as it is, and a bounded
// approximation settles the densities whose f32 value its bounds pin down; the exact sums decide
// the rest and the peak.
DistributionDensity distribution_kernel_density(std::span<const double> samples, std::span<const double> grid,
                                                double bandwidth, bool circular,
                                                DistributionDensityWork* work = nullptr);

// ⌈range / bandwidth × 8⌉ + 1 rounded up to a multiple of 10, within 50 to 500; 200 when either
// argument is not a finite number greater than 0 (subnormal numbers included).
std::uint64_t distribution_auto_grid_points(double range, double bandwidth);

}  // namespace bw::core
