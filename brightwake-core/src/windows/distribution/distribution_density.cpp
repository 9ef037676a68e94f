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

constexpr double kTurn = 360.0;
// Past 38.6 bandwidths exp(-z^2/2) underflows to exactly 0; the margin covers the rounding of z.
constexpr double kKernelReach = 38.75;
// A term below this share of a positive total is under half the total's last place (with a margin
// of four for the rounding of the terms), so adding it leaves the total as it is.
constexpr double kAbsorbedShare = 0x1p-56;
// Below this many bandwidths between neighbours the terms can grow by no more than a factor of
// e^38.75 from one sample to the next: too little for the sum before to vanish into the next term.
constexpr double kSmallestAbsorbingGap = 1.0;
constexpr std::size_t kLanes = 4;
constexpr std::size_t kDoneCheckEvery = 64;

double kernel_term(double x, double v, double bandwidth) {
  const double z = (x - v) / bandwidth;
  return std::exp(-0.5 * z * z);
}

// The sum as written: every sample in order, on the circle with its terms at v, v - 360 and v + 360.
double plain_kernel_sum(std::span<const double> samples, double x, double bandwidth, bool circular) {
  double sum = 0;
  for (const double v : samples) {
    sum += kernel_term(x, v, bandwidth);
    if (circular) {
      sum += kernel_term(x, v - kTurn, bandwidth);
      sum += kernel_term(x, v + kTurn, bandwidth);
    }
  }
  return sum;
}

// The fast sums below give the plain sum bit for bit. On sorted samples they leave out only terms
// that change nothing: terms that are exactly 0, terms under half a last place of the running total
// (past the grid point the terms only shrink, so once one is, all after it are), and a run of terms
// whose whole total is under half a last place of the term that follows it (the total is then that
// term exactly, whatever the run held).
struct KernelSamples {
  std::span<const double> values;
  std::vector<std::size_t> gaps;  // indices k with values[k] - values[k - 1] > kSmallestAbsorbingGap bandwidths
  double bandwidth = 0;
};

KernelSamples kernel_samples(std::span<const double> values, double bandwidth) {
  KernelSamples out{values, {}, bandwidth};
  const double gap = kSmallestAbsorbingGap * bandwidth;
  for (std::size_t k = 1; k < values.size(); ++k) {
    if (values[k] - values[k - 1] > gap) out.gaps.push_back(k);
  }
  return out;
}

// The range of samples one grid point's sum must walk, and where its terms start to shrink.
struct KernelSumRange {
  std::size_t begin = 0, peak = 0, end = 0;
};

KernelSumRange kernel_sum_range(const KernelSamples& s, double x) {
  const std::span<const double> v = s.values;
  const double reach = kKernelReach * s.bandwidth;
  KernelSumRange r;
  r.begin = static_cast<std::size_t>(std::lower_bound(v.begin(), v.end(), x - reach) - v.begin());
  r.end = static_cast<std::size_t>(std::upper_bound(v.begin() + r.begin, v.end(), x + reach) - v.begin());
  r.peak = static_cast<std::size_t>(std::lower_bound(v.begin() + r.begin, v.begin() + r.end, x) - v.begin());
  if (r.end == r.begin) return r;
  // The latest gap before the peak where the terms before it vanish into the term after it.
  const std::size_t top = std::min(r.peak, r.end - 1);
  auto it = std::upper_bound(s.gaps.begin(), s.gaps.end(), top);
  while (it != s.gaps.begin()) {
    const std::size_t k = *--it;
    if (k <= r.begin) break;
    const double before = (x - v[k - 1]) / s.bandwidth, at = (x - v[k]) / s.bandwidth;
    const double count = static_cast<double>(k - r.begin);
    // The terms grow by exp((before^2 - at^2) / 2); the test below needs count * 2^57.
    if (0.5 * (before * before - at * at) < std::log(count) + 39.0) continue;
    const double largest_before = kernel_term(x, v[k - 1], s.bandwidth);
    // The computed total of count terms, each at most largest_before, stays under twice their sum.
    if (2 * count * largest_before < kernel_term(x, v[k], s.bandwidth) * kAbsorbedShare) {
      r.begin = k;
      break;
    }
  }
  return r;
}

// The sums of up to kLanes neighbouring grid points, walked together over the union of their
// ranges: the sums do not wait on each other, and terms outside a lane's own range change nothing.
void sorted_line_sums(const KernelSamples& s, std::span<const double> xs, std::span<double> sums) {
  const std::span<const double> v = s.values;
  const double h = s.bandwidth;
  const std::size_t lanes = xs.size();
  std::array<double, kLanes> x{}, sum{}, last{};
  std::array<bool, kLanes> empty{};
  std::size_t begin = v.size(), end = 0;
  for (std::size_t i = 0; i < lanes; ++i) {
    x[i] = xs[i];
    const KernelSumRange r = kernel_sum_range(s, x[i]);
    empty[i] = r.begin == r.end;
    if (empty[i]) continue;
    begin = std::min(begin, r.begin);
    end = std::max(end, r.end);
  }
  for (std::size_t j = begin; j < end;) {
    const std::size_t stop = std::min(end, j + kDoneCheckEvery);
    for (; j < stop; ++j) {
      const double at = v[j];
      for (std::size_t i = 0; i < kLanes; ++i) {
        last[i] = kernel_term(x[i], at, h);
        sum[i] += last[i];
      }
    }
    bool done = true;
    for (std::size_t i = 0; i < lanes && done; ++i) {
      done = empty[i] || (v[j - 1] >= x[i] && last[i] < sum[i] * kAbsorbedShare);
    }
    if (done) break;
  }
  for (std::size_t i = 0; i < lanes; ++i) sums[i] = sum[i];
}

// On the circle, when the windows around x - 360, x and x + 360 do not overlap, each sample has at
// most one term that is not 0, and the samples of the three windows come in that order.
double sorted_circle_sum(const KernelSamples& s, double x) {
  const std::span<const double> v = s.values;
  const double reach = kKernelReach * s.bandwidth;
  double sum = 0;
  for (const double shift : {kTurn, 0.0, -kTurn}) {
    const double centre = x - shift;
    auto first = std::lower_bound(v.begin(), v.end(), centre - reach);
    const auto last = std::upper_bound(first, v.end(), centre + reach);
    for (; first != last; ++first) sum += kernel_term(x, *first + shift, s.bandwidth);
  }
  return sum;
}

}  // namespace

DistributionDensity distribution_kernel_density(std::span<const double> samples, std::span<const double> grid,
                                                double bandwidth, bool circular) {
  DistributionDensity out;
  out.densities.reserve(grid.size());
  const double norm = static_cast<double>(samples.size()) * bandwidth * kSqrtTwoPi;
  const bool sorted = !samples.empty() && std::isfinite(bandwidth) && bandwidth > 0 &&
                      std::isfinite(samples.front()) && std::isfinite(samples.back()) &&
                      std::is_sorted(samples.begin(), samples.end()) &&
                      std::all_of(grid.begin(), grid.end(), [](double x) { return std::isfinite(x); });
  const bool disjoint_turns = 2 * kKernelReach * bandwidth < kTurn;
  std::vector<double> sums(grid.size());
  if (!sorted || (circular && !disjoint_turns)) {
    for (std::size_t i = 0; i < grid.size(); ++i) sums[i] = plain_kernel_sum(samples, grid[i], bandwidth, circular);
  } else {
    const KernelSamples s = kernel_samples(samples, bandwidth);
    if (circular) {
      for (std::size_t i = 0; i < grid.size(); ++i) sums[i] = sorted_circle_sum(s, grid[i]);
    } else {
      for (std::size_t i = 0; i < grid.size(); i += kLanes) {
        const std::size_t lanes = std::min(kLanes, grid.size() - i);
        sorted_line_sums(s, grid.subspan(i, lanes), std::span<double>(sums).subspan(i, lanes));
      }
    }
  }
  for (std::size_t i = 0; i < grid.size(); ++i) {
    const double x = grid[i];
    double density = sums[i] / norm;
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
  if (!(std::isfinite(range) && range > 0 && std::isfinite(bandwidth) && bandwidth > 0)) return kDefaultGridPoints;
  const double raw = std::ceil(range / bandwidth * kGridPointsPerBandwidth) + 1;
  const double limited = std::clamp(raw, static_cast<double>(kMinGridPoints), static_cast<double>(kMaxGridPoints));
  std::uint64_t c = static_cast<std::uint64_t>(limited);
  c = (c + kGridPointStep - 1) / kGridPointStep * kGridPointStep;
  return std::clamp(c, kMinGridPoints, kMaxGridPoints);
}

}  // namespace bw::core
