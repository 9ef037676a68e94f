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
// |s| <= 1/4 the terms left out stay below 1e-12 of one sample's peak (the largest, at t = sqrt(12),
// is e^-6 (sqrt(12)/4)^12 / 12!), below what the densities' 32-bit floats keep of a curve.
constexpr double kBoxWidthInBandwidths = 0.5;
constexpr std::size_t kSeriesTerms = 12;
// Beyond this many bandwidths exp(-t^2/2) is zero in double precision.
constexpr double kKernelReachInBandwidths = 39.0;
constexpr double kTurn = 360.0;

// Bandwidths the samples may span for their boxes' lattice index to stay exact.
constexpr double kMaxLatticeBandwidths = 1e15;
// Boxes within the kernel's reach of a grid point, on either side.
constexpr std::int64_t kReachInBoxes = static_cast<std::int64_t>(kKernelReachInBandwidths / kBoxWidthInBandwidths);

// The samples in boxes on a lattice of half a bandwidth starting at the smallest sample.
struct SampleBoxes {
  double first = 0;
  double width = 0;
  std::vector<struct SampleBox> boxes;
};

struct SampleBox {
  std::int64_t index = 0;  // on the lattice of boxes from the smallest sample
  double centre = 0;
  std::array<double, kSeriesTerms> moments{};
};

// exp(u) for u in [-1/32, 0] (a box's -s^2/2) by its Taylor polynomial of degree 6, evaluated in
// pairs of terms so that the products do not wait on each other: the first term left out,
// (1/32)^7 / 7!, is 6e-15 of the result, far below the densities' 32-bit floats.
double box_gaussian(double u) {
  const double u2 = u * u;
  const double low = 1.0 + u;
  const double mid = 1.0 / 2 + u * (1.0 / 6);
  const double high = 1.0 / 24 + u * (1.0 / 120);
  return low + u2 * (mid + u2 * (high + u2 * (1.0 / 720)));
}

// The moments are summed as raw powers, sum exp(-s^2/2) s^k, and divided by k! once per box: the
// per-sample work is products and sums only.
void scale_moments(SampleBox& box) {
  double factorial = 1;
  for (std::size_t k = 1; k < kSeriesTerms; ++k) {
    factorial *= static_cast<double>(k);
    box.moments[k] /= factorial;
  }
}

SampleBoxes sample_boxes(std::span<const double> sorted, double bandwidth) {
  SampleBoxes out;
  std::vector<SampleBox>& boxes = out.boxes;
  const double width = bandwidth * kBoxWidthInBandwidths;
  const double first = sorted.front();
  const double inverse_bandwidth = 1.0 / bandwidth;
  const double inverse_width = 1.0 / width;
  out.first = first;
  out.width = width;
  // The open box's moments are summed in a local array, kept in registers rather than in the list.
  std::array<double, kSeriesTerms> moments{};
  double centre = 0;
  const auto close_box = [&] {
    boxes.back().moments = moments;
    scale_moments(boxes.back());
    moments = {};
  };
  for (const double v : sorted) {
    // v - first >= 0, so truncation is the floor.
    const auto index = static_cast<std::int64_t>((v - first) * inverse_width);
    if (boxes.empty() || index != boxes.back().index) {
      if (!boxes.empty()) close_box();
      centre = first + (static_cast<double>(index) + 0.5) * width;
      boxes.push_back({index, centre, {}});
    }
    const double s = (v - centre) * inverse_bandwidth;
    const double s2 = s * s;
    const double s4 = s2 * s2;
    // Powers in blocks of four, so the products of one block do not wait on each other.
    const double g = box_gaussian(-0.5 * s2);
    double p0 = g, p1 = g * s, p2 = g * s2, p3 = g * s2 * s;
    // Written out so that the twelve sums stay in registers.
    const auto add_block = [&](std::size_t k) {
      moments[k] += p0;
      moments[k + 1] += p1;
      moments[k + 2] += p2;
      moments[k + 3] += p3;
      p0 *= s4;
      p1 *= s4;
      p2 *= s4;
      p3 *= s4;
    };
    static_assert(kSeriesTerms == 12);
    add_block(0);
    add_block(4);
    add_block(8);
  }
  if (!boxes.empty()) close_box();
  return out;
}

double box_series(const SampleBox& box, double t) {
  double series = 0;
  for (std::size_t k = kSeriesTerms; k-- > 0;) series = series * t + box.moments[k];
  return series;
}

// Σ over the boxes within reach of x of exp(-t^2/2) Σ_k moments[k] t^k. Box centres lie half a
// bandwidth apart, so exp(-t^2/2) is carried from box to box by its ratio, exp(±t/2 - 1/8), which
// itself shrinks by exp(-1/4) a step: walking out from the box nearest x, four exponentials a grid
// point instead of one a box, and the factors only shrink, so none is lost to underflow early.
double boxed_kernel_sum(const SampleBoxes& lattice, double x, double bandwidth) {
  static const double kRatioStep = std::exp(-0.25);
  const std::vector<SampleBox>& boxes = lattice.boxes;
  const double offset = std::floor((x - lattice.first) / lattice.width);
  if (!std::isfinite(offset) || offset < static_cast<double>(boxes.front().index - kReachInBoxes - 1) ||
      offset > static_cast<double>(boxes.back().index + kReachInBoxes + 1)) {
    return 0;
  }
  const auto nearest = static_cast<std::int64_t>(offset);
  const double t0 = (x - (lattice.first + (offset + 0.5) * lattice.width)) / bandwidth;
  const double e0 = std::exp(-0.5 * t0 * t0);
  auto right = std::lower_bound(boxes.begin(), boxes.end(), nearest,
                                [](const SampleBox& b, std::int64_t at) { return b.index < at; });
  double sum = 0;
  // Rightwards t falls by 1/2 a box: exp(-(t - 1/2)^2/2) = exp(-t^2/2) exp(t/2 - 1/8).
  double e = e0, ratio = std::exp(0.5 * t0 - 0.125);
  for (std::int64_t m = nearest; right != boxes.end() && right->index <= nearest + kReachInBoxes; ++m) {
    if (right->index == m) {
      sum += e * box_series(*right, (x - right->centre) / bandwidth);
      ++right;
    }
    e *= ratio;
    ratio *= kRatioStep;
  }
  // Leftwards t rises by 1/2: exp(-(t + 1/2)^2/2) = exp(-t^2/2) exp(-t/2 - 1/8).
  auto left = std::make_reverse_iterator(std::lower_bound(boxes.begin(), boxes.end(), nearest,
                                                          [](const SampleBox& b, std::int64_t at) { return b.index < at; }));
  ratio = std::exp(-0.5 * t0 - 0.125);
  e = e0 * ratio;
  ratio *= kRatioStep;
  for (std::int64_t m = nearest - 1; left != boxes.rend() && left->index >= nearest - kReachInBoxes; --m) {
    if (left->index == m) {
      sum += e * box_series(*left, (x - left->centre) / bandwidth);
      ++left;
    }
    e *= ratio;
    ratio *= kRatioStep;
  }
  return sum;
}

// The sum sample by sample, for data spread over more boxes than their lattice index can count.
double direct_kernel_sum(std::span<const double> samples, double x, double bandwidth) {
  double sum = 0;
  for (const double v : samples) {
    const double z = (x - v) / bandwidth;
    sum += std::exp(-0.5 * z * z);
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
  const bool finite = !samples.empty() && std::isfinite(bandwidth) && bandwidth > 0 &&
                      std::isfinite(samples.front()) && std::isfinite(samples.back());
  const bool expandable = finite && (samples.back() - samples.front()) / bandwidth < kMaxLatticeBandwidths;
  const SampleBoxes boxes = expandable ? sample_boxes(samples, bandwidth) : SampleBoxes{};
  for (std::size_t i = 0; i < grid.size(); ++i) {
    const double x = grid[i];
    double sum = std::numeric_limits<double>::quiet_NaN();
    if (expandable) {
      sum = boxed_kernel_sum(boxes, x, bandwidth);
      if (circular) sum += boxed_kernel_sum(boxes, x + kTurn, bandwidth) + boxed_kernel_sum(boxes, x - kTurn, bandwidth);
    } else if (finite) {
      sum = direct_kernel_sum(samples, x, bandwidth);
      if (circular) sum += direct_kernel_sum(samples, x + kTurn, bandwidth) + direct_kernel_sum(samples, x - kTurn, bandwidth);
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
