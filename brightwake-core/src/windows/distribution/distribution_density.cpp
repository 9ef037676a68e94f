// Distribution window: request check, kernel density and grid size.
#include "brightwake/core/windows/distribution/distribution_density.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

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

namespace {

// The kernel sum by a series expansion over boxes of samples: for the samples v of a box of
// centre c, exp(-(x-v)^2/2h^2) = exp(-t^2/2) exp(-s^2/2) exp(t s) with t = (x-c)/h and s = (v-c)/h,
// and exp(t s) is summed as its Taylor series. Each box keeps the moments sum exp(-s^2/2) s^k/k!,
// so a grid point costs one polynomial per box instead of one exponential per sample. With
// |s| <= 1/4 the terms left out stay below 1e-16 of one sample's peak, below what the densities'
// 32-bit floats keep.
constexpr double kBoxWidthInBandwidths = 0.5;
constexpr std::size_t kSeriesTerms = 16;
// Beyond this many bandwidths exp(-t^2/2) is zero in double precision.
constexpr double kKernelReachInBandwidths = 39.0;
constexpr double kTurn = 360.0;

struct SampleBox {
  double centre = 0;
  std::array<double, kSeriesTerms> moments{};
};

std::vector<SampleBox> sample_boxes(std::span<const double> sorted, double bandwidth) {
  std::vector<SampleBox> boxes;
  const double width = bandwidth * kBoxWidthInBandwidths;
  const double first = sorted.front();
  std::int64_t current = -1;
  for (const double v : sorted) {
    const auto index = static_cast<std::int64_t>(std::floor((v - first) / width));
    if (boxes.empty() || index != current) {
      current = index;
      boxes.push_back({first + (static_cast<double>(index) + 0.5) * width, {}});
    }
    SampleBox& box = boxes.back();
    const double s = (v - box.centre) / bandwidth;
    double term = std::exp(-0.5 * s * s);
    for (std::size_t k = 0; k < kSeriesTerms; ++k) {
      box.moments[k] += term;
      term *= s / static_cast<double>(k + 1);
    }
  }
  return boxes;
}

// Σ over the boxes within reach of x of exp(-t^2/2) Σ_k moments[k] t^k.
double boxed_kernel_sum(const std::vector<SampleBox>& boxes, double x, double bandwidth) {
  const double reach = kKernelReachInBandwidths * bandwidth;
  auto box = std::lower_bound(boxes.begin(), boxes.end(), x - reach,
                              [](const SampleBox& b, double at) { return b.centre < at; });
  double sum = 0;
  for (; box != boxes.end() && box->centre <= x + reach; ++box) {
    const double t = (x - box->centre) / bandwidth;
    double series = 0;
    for (std::size_t k = kSeriesTerms; k-- > 0;) series = series * t + box->moments[k];
    sum += std::exp(-0.5 * t * t) * series;
  }
  return sum;
}

}  // namespace

DistributionDensity distribution_kernel_density(std::span<const double> samples, std::span<const double> grid,
                                                double bandwidth, bool circular) {
  DistributionDensity out;
  out.densities.reserve(grid.size());
  const double norm = static_cast<double>(samples.size()) * bandwidth * kSqrtTwoPi;
  std::vector<double> sorted;
  if (!std::is_sorted(samples.begin(), samples.end())) {
    sorted.assign(samples.begin(), samples.end());
    std::sort(sorted.begin(), sorted.end());
    samples = sorted;
  }
  const bool expandable = !samples.empty() && std::isfinite(bandwidth) && bandwidth > 0 &&
                          std::isfinite(samples.front()) && std::isfinite(samples.back());
  const std::vector<SampleBox> boxes = expandable ? sample_boxes(samples, bandwidth) : std::vector<SampleBox>{};
  for (std::size_t i = 0; i < grid.size(); ++i) {
    const double x = grid[i];
    double sum = std::numeric_limits<double>::quiet_NaN();
    if (expandable) {
      sum = boxed_kernel_sum(boxes, x, bandwidth);
      if (circular) sum += boxed_kernel_sum(boxes, x + kTurn, bandwidth) + boxed_kernel_sum(boxes, x - kTurn, bandwidth);
    } else if (samples.empty()) {
      sum = 0;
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
