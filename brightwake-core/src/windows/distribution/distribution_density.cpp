// Distribution window: request check, kernel density and grid size.
#include "brightwake/core/windows/distribution/distribution_density.h"

#include <algorithm>
#include <cmath>

#include "brightwake/core/metrics/speed_units.h"
#include "brightwake/core/columns/value_key.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::core {

namespace {

constexpr std::string_view kRequestName = kDistributionWindowRequestContract;
constexpr std::uint32_t kRequestVersion = kDistributionWindowRequestVersion;
constexpr double kMinBandwidthMultiplier = 0.2;
constexpr double kMaxBandwidthMultiplier = 5.0;
constexpr std::uint64_t kMinGridPoints = 50;
constexpr std::uint64_t kMaxGridPoints = 500;
constexpr std::uint64_t kGridPointStep = 10;
constexpr std::uint64_t kDefaultGridPoints = 200;
constexpr double kGridPointsPerBandwidth = 8.0;
constexpr double kSqrtTwoPi = 2.5066282746310002;

}  // namespace

const json::RecordSpec& DistributionWindowRequest::json_record() {
  using R = DistributionWindowRequest;
  using json::field;
  static const json::RecordSpec record_spec("DistributionWindowRequest",
                                            {
                                                field("contractName", &R::contract_name),
                                                field("contractVersion", &R::contract_version),
                                                field("metricKey", &R::metric_key),
                                                field("cropLowPct", &R::crop_low_pct).defaulted(),
                                                field("cropHighPct", &R::crop_high_pct).defaulted(),
                                                field("bandwidthMultiplier", &R::bandwidth_multiplier).defaulted(),
                                                field("resolutionMode", &R::resolution_mode),
                                                field("manualGridPoints", &R::manual_grid_points).usize().defaulted(),
                                                field("fleetRoleScope", &R::fleet_role_scope).defaulted(),
                                                field("speedUnit", &R::speed_unit).defaulted(),
                                                field("bearingReference", &R::bearing_reference).defaulted(),
                                            });
  return record_spec;
}

std::pair<std::string, std::vector<SessionDiagnostic>> validate_distribution_window_request(
    const DistributionWindowRequest& request) {
  std::vector<SessionDiagnostic> diagnostics;
  if (request.contract_name != kRequestName) {
    diagnostics.push_back(core_error_with_detail("distribution_window_request_contract_name",
                                                 "Expected " + std::string(kRequestName) + ", got " +
                                                     request.contract_name));
  }
  if (request.contract_version != kRequestVersion) {
    diagnostics.push_back(core_error_with_detail("distribution_window_request_contract_version",
                                                 "Expected Distribution request version " +
                                                     std::to_string(kRequestVersion) + ", got " +
                                                     std::to_string(request.contract_version)));
  }
  if (Status scope = validate_fleet_role_scope(request.fleet_role_scope); !scope) {
    diagnostics.push_back(core_error_with_detail("distribution_window_fleet_role_scope", std::move(scope).error()));
  }
  if (!parse_speed_unit(request.speed_unit)) {
    diagnostics.push_back(core_error_with_detail("distribution_window_speed_unit", std::string(kSpeedUnitMessage)));
  }
  const std::string_view bearing = trim(request.bearing_reference);
  if (bearing != "true" && bearing != "magnetic") {
    diagnostics.push_back(core_error_with_detail("distribution_window_bearing_reference",
                                                 "Bearing reference must be true or magnetic"));
  }
  std::string metric_key = normalize_value_key(request.metric_key);
  if (metric_key.empty()) {
    diagnostics.push_back(
        core_error_with_detail("distribution_window_metric_key", "Distribution metricKey must not be empty"));
  }
  const double low = request.crop_low_pct, high = request.crop_high_pct;
  if (!(std::isfinite(low) && std::isfinite(high) && 0 <= low && low < high && high <= 100)) {
    diagnostics.push_back(core_error_with_detail("distribution_window_crop",
                                                 "Distribution crop percentiles must satisfy 0 <= low < high <= 100"));
  }
  const double multiplier = request.bandwidth_multiplier;
  if (!(std::isfinite(multiplier) && multiplier >= kMinBandwidthMultiplier && multiplier <= kMaxBandwidthMultiplier)) {
    diagnostics.push_back(core_error_with_detail("distribution_window_bandwidth",
                                                 "Distribution bandwidthMultiplier must be between 0.2 and 5"));
  }
  const std::uint64_t points = request.manual_grid_points;
  if (points < kMinGridPoints || points > kMaxGridPoints || points % kGridPointStep != 0) {
    diagnostics.push_back(core_error_with_detail("distribution_window_grid_points",
                                                 "Distribution manualGridPoints must be a multiple of 10 between 50 and 500"));
  }
  return {std::move(metric_key), std::move(diagnostics)};
}

DistributionDensity distribution_kernel_density(std::span<const double> samples, std::span<const double> grid,
                                         double bandwidth, bool circular) {
  DistributionDensity out;
  out.densities.reserve(grid.size());
  const double norm = static_cast<double>(samples.size()) * bandwidth * kSqrtTwoPi;
  const auto term = [bandwidth](double x, double v) {
    const double z = (x - v) / bandwidth;
    return std::exp(-0.5 * z * z);
  };
  // Equal samples (neighbours once sorted) share their terms.
  std::vector<std::pair<double, double>> weighted;
  for (const double v : samples) {
    if (!weighted.empty() && weighted.back().first == v) {
      weighted.back().second += 1;
    } else {
      weighted.emplace_back(v, 1.0);
    }
  }
  for (std::size_t i = 0; i < grid.size(); ++i) {
    const double x = grid[i];
    double sum = 0;
    for (const auto& [v, count] : weighted) {
      double terms = term(x, v);
      if (circular) terms += term(x, v - 360.0) + term(x, v + 360.0);
      sum += count * terms;
    }
    double density = sum / norm;
    if (!std::isfinite(density)) density = 0;
    out.densities.push_back(static_cast<float>(density));
    if (i == 0) out.peak_position = x;
    if (density > out.peak_density) {
      out.peak_density = density;
      out.peak_position = x;
    }
  }
  return out;
}

std::uint64_t distribution_auto_grid_points(double range, double bandwidth) {
  if (!(std::isnormal(range) && range > 0 && std::isnormal(bandwidth) && bandwidth > 0)) return kDefaultGridPoints;
  const double raw = std::ceil(range / bandwidth * kGridPointsPerBandwidth) + 1;
  const double limited = std::clamp(raw, static_cast<double>(kMinGridPoints), static_cast<double>(kMaxGridPoints));
  std::uint64_t c = static_cast<std::uint64_t>(limited);
  c = (c + kGridPointStep - 1) / kGridPointStep * kGridPointStep;
  return std::clamp(c, kMinGridPoints, kMaxGridPoints);
}

}  // namespace bw::core
