// Distribution window: request check, kernel density and grid size.
#include "brightwake/core/windows/distribution/distribution_density.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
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

// The approximate sums: a series expansion over boxes of samples. For the samples v of a box of
// centre c, exp(-(x-v)^2/2h^2) = exp(-t^2/2) exp(-s^2/2) exp(t s) with t = (x-c)/h and s = (v-c)/h,
// and exp(t s) is summed as its Taylor series from moments kept per box: one polynomial per box
// instead of one exponential per sample. Each sum comes with a bound on its distance from the
// plain sum, so only grid points the bound cannot settle are summed exactly.
constexpr double kBoxWidthInBandwidths = 0.5;
constexpr std::size_t kSeriesTerms = 12;
constexpr std::int64_t kReachInBoxes = 78;  // 39 bandwidths: past it every plain term is exactly 0
constexpr double kMaxLatticeBandwidths = 1e12;
constexpr double kUnitRoundoff = 0x1p-53;

struct SampleBox {
  std::int64_t index = 0;  // on the lattice of boxes from the smallest sample
  double centre = 0;
  double count = 0;
  std::size_t begin = 0, end = 0;  // the box's distinct values in SampleBoxes::runs
  std::array<double, kSeriesTerms> moments{};
};

struct SampleBoxes {
  double first = 0;
  double width = 0;
  double largest_count = 0;
  std::vector<SampleBox> boxes;
  std::vector<std::pair<double, double>> runs;  // distinct values in order, with their counts
};

// exp(u) for u in [-1/32, 0] by its Taylor polynomial of degree 6 (relative error under 6e-15).
double box_gaussian(double u) {
  const double u2 = u * u;
  const double low = 1.0 + u;
  const double mid = 1.0 / 2 + u * (1.0 / 6);
  const double high = 1.0 / 24 + u * (1.0 / 120);
  return low + u2 * (mid + u2 * (high + u2 * (1.0 / 720)));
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
  std::array<double, kSeriesTerms> moments{};  // the open box's, kept in registers
  double centre = 0;
  const auto close_box = [&] {
    SampleBox& box = boxes.back();
    double factorial = 1;
    box.moments[0] = moments[0];
    for (std::size_t k = 1; k < kSeriesTerms; ++k) {
      factorial *= static_cast<double>(k);
      box.moments[k] = moments[k] / factorial;
    }
    out.largest_count = std::max(out.largest_count, box.count);
    moments = {};
  };
  for (const double v : sorted) {
    const auto index = static_cast<std::int64_t>((v - first) * inverse_width);  // v >= first: the floor
    if (boxes.empty() || index != boxes.back().index) {
      if (!boxes.empty()) close_box();
      centre = first + (static_cast<double>(index) + 0.5) * width;
      boxes.push_back({index, centre, 0, out.runs.size(), out.runs.size(), {}});
    }
    boxes.back().count += 1;
    if (boxes.back().end == boxes.back().begin || out.runs.back().first != v) {
      out.runs.emplace_back(v, 0.0);
      ++boxes.back().end;
    }
    out.runs.back().second += 1;
    const double s = (v - centre) * inverse_bandwidth;
    const double s2 = s * s;
    const double s4 = s2 * s2;
    const double g = box_gaussian(-0.5 * s2);
    double p0 = g, p1 = g * s, p2 = g * s2, p3 = g * s2 * s;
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

// Per sample of a box j boxes from the grid point's box, bounds on: the series' truncation
// (truncation), the size of its evaluated terms (size: rounding scales with it), and the growth of
// the error per unit of error in t or z (slope: for the lattice's and the plain terms' rounding).
// |t| lies in [j/2 - 1/4, j/2 + 1/4] and |s| <= 1/4, widened a little for rounding.
struct BoxErrorTable {
  std::array<double, kReachInBoxes + 2> truncation{}, size{}, slope{};
};

const BoxErrorTable& box_error_table() {
  static const BoxErrorTable table = [] {
    BoxErrorTable out;
    double factorial = 1;
    for (std::size_t k = 2; k <= kSeriesTerms; ++k) factorial *= static_cast<double>(k);
    for (std::size_t j = 0; j < out.size.size(); ++j) {
      const double a = std::max(0.0, 0.5 * static_cast<double>(j) - 0.26);
      const double b = 0.5 * static_cast<double>(j) + 0.26;
      const double z_low = std::max(0.0, a - 0.26);
      const double ts = b * 0.2501;
      const double size = std::exp(-0.5 * a * a + ts) * 1.01;
      out.truncation[j] = std::pow(ts, static_cast<double>(kSeriesTerms)) / factorial * size * 1.01;
      out.size[j] = size;
      out.slope[j] = ((b + 1.3) * size + (b + 1.6) * std::exp(-0.5 * z_low * z_low)) * 1.01;
    }
    return out;
  }();
  return table;
}

struct BoundedSum {
  double sum = 0;
  double size = 0;   // Σ count * size over the boxes reached
  double slope = 0;  // Σ count * slope
  double truncation = 0;
};

// The series' error grows like (|t|/4)^12 / 12! of a box's own terms: where the boxes nearest x on
// one side are this far or farther, they carry the sum and are summed sample by sample instead.
constexpr std::size_t kDirectFrom = 4;
constexpr std::size_t kDirectBoxes = 10;

// Σ over the boxes within reach of x of exp(-t^2/2) Σ_k moments[k] t^k. Box centres lie half a
// bandwidth apart, so exp(-t^2/2) is carried from box to box by its ratio exp(±t/2 - 1/8), which
// itself shrinks by exp(-1/4) a step: four exponentials a grid point instead of one a box.
void boxed_kernel_sum(const SampleBoxes& lattice, std::span<const double> samples, double x, double bandwidth,
                      BoundedSum& out) {
  static const double kRatioStep = std::exp(-0.25);
  const BoxErrorTable& table = box_error_table();
  const std::vector<SampleBox>& boxes = lattice.boxes;
  const double offset = std::floor((x - lattice.first) / lattice.width);
  if (!(offset >= static_cast<double>(boxes.front().index - kReachInBoxes - 1) &&
        offset <= static_cast<double>(boxes.back().index + kReachInBoxes + 1))) {
    return;
  }
  const auto nearest = static_cast<std::int64_t>(offset);
  const double t0 = (x - (lattice.first + (offset + 0.5) * lattice.width)) / bandwidth;
  const double e0 = std::exp(-0.5 * t0 * t0);
  const auto at_nearest = std::lower_bound(boxes.begin(), boxes.end(), nearest,
                                           [](const SampleBox& b, std::int64_t at) { return b.index < at; });
  const auto add = [&](const SampleBox& box, double e, std::size_t j, std::size_t first_j) {
    out.slope += box.count * table.slope[j];
    if (first_j >= kDirectFrom && j < first_j + kDirectBoxes) {
      double direct = 0;
      for (std::size_t r = box.begin; r < box.end; ++r) {
        direct += lattice.runs[r].second * kernel_term(x, lattice.runs[r].first, bandwidth);
      }
      out.sum += direct;
      out.size += box.count * table.size[j];
      return;
    }
    out.sum += e * box_series(box, (x - box.centre) / bandwidth);
    out.size += box.count * table.size[j];
    out.truncation += box.count * table.truncation[j];
  };
  std::size_t first_j = 0;
  bool found = false;
  // Rightwards t falls by 1/2 a box: exp(-(t - 1/2)^2/2) = exp(-t^2/2) exp(t/2 - 1/8).
  double e = e0, ratio = std::exp(0.5 * t0 - 0.125);
  std::size_t j = 0;
  for (auto right = at_nearest; right != boxes.end() && right->index <= nearest + kReachInBoxes; ++j) {
    if (right->index == nearest + static_cast<std::int64_t>(j)) {
      if (!found) first_j = j, found = true;
      add(*right, e, j, first_j);
      ++right;
    }
    e *= ratio;
    ratio *= kRatioStep;
  }
  // Leftwards t rises by 1/2: exp(-(t + 1/2)^2/2) = exp(-t^2/2) exp(-t/2 - 1/8).
  auto left = std::make_reverse_iterator(at_nearest);
  ratio = std::exp(-0.5 * t0 - 0.125);
  e = e0 * ratio;
  ratio *= kRatioStep;
  j = 1;
  found = false;
  for (; left != boxes.rend() && left->index >= nearest - kReachInBoxes; ++j) {
    if (left->index == nearest - static_cast<std::int64_t>(j)) {
      if (!found) first_j = j, found = true;
      add(*left, e, j, first_j);
      ++left;
    }
    e *= ratio;
    ratio *= kRatioStep;
  }
}

// k roundings of relative size u each stay within gamma_k = k u / (1 - k u).
double gamma_bound(double k) { return k * kUnitRoundoff / (1 - k * kUnitRoundoff); }

// The exact sum of one grid point: the plain sum, or the sorted walks that give it bit for bit.
double exact_kernel_sum(const KernelSamples* sorted, std::span<const double> samples, std::span<const double> grid,
                        std::size_t i, double bandwidth, bool circular) {
  if (sorted == nullptr) return plain_kernel_sum(samples, grid[i], bandwidth, circular);
  if (circular) return sorted_circle_sum(*sorted, grid[i]);
  double sum = 0;
  sorted_line_sums(*sorted, grid.subspan(i, 1), std::span<double>(&sum, 1));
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
  const bool walks = sorted && (!circular || disjoint_turns);
  const KernelSamples walk = walks ? kernel_samples(samples, bandwidth) : KernelSamples{};
  const KernelSamples* exact = walks ? &walk : nullptr;
  const bool approximable = sorted && std::isfinite(norm) && norm > 0 &&
                            (samples.back() - samples.front()) / bandwidth < kMaxLatticeBandwidths;
  if (!approximable) {
    for (std::size_t i = 0; i < grid.size(); ++i) {
      const double x = grid[i];
      double density = exact_kernel_sum(exact, samples, grid, i, bandwidth, circular) / norm;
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

  // Each approximate sum with a bound on its distance from the plain sum: the series' own error,
  // its rounding, and the rounding the plain sum makes in its terms and its total.
  const SampleBoxes boxes = sample_boxes(samples, bandwidth);
  const double n = static_cast<double>(samples.size());
  const double terms = circular ? 3 * n : n;
  const double size_error = gamma_bound(boxes.largest_count + 80) + gamma_bound(600) + 1e4 * kUnitRoundoff + 1e-14;
  const double total_error = gamma_bound(terms + 2) * 1.01;
  const double widest = std::max(std::abs(samples.front()), std::abs(samples.back())) + (circular ? kTurn : 0.0);
  std::vector<double> low(grid.size()), high(grid.size());
  for (std::size_t i = 0; i < grid.size(); ++i) {
    const double x = grid[i];
    BoundedSum b;
    boxed_kernel_sum(boxes, samples, x, bandwidth, b);
    if (circular) {
      boxed_kernel_sum(boxes, samples, x + kTurn, bandwidth, b);
      boxed_kernel_sum(boxes, samples, x - kTurn, bandwidth, b);
    }
    // The error in t or z, in bandwidths, from rounding x, the samples and the box centres.
    const double shift = kUnitRoundoff * (8 * (std::abs(x) + widest + bandwidth) / bandwidth + 200);
    double error = b.truncation + size_error * b.size + shift * b.slope * 1.01 + terms * 1e-300;
    error += total_error * (std::abs(b.sum) + error);
    if (!(shift * 45 < 1e-3) || !std::isfinite(error)) error = std::numeric_limits<double>::infinity();
    low[i] = std::max(0.0, b.sum - error) / norm;
    high[i] = (b.sum + error) / norm;
  }
  // A density needs its exact sum when its f32 could differ across its interval, or when it could
  // be the largest: then the peak and its density come from exact sums only.
  double largest_low = 0;
  for (const double l : low) largest_low = std::max(largest_low, l);
  std::vector<std::size_t> undecided;
  for (std::size_t i = 0; i < grid.size(); ++i) {
    if (high[i] >= largest_low || !(static_cast<float>(low[i]) == static_cast<float>(high[i]))) undecided.push_back(i);
  }
  std::vector<double> exact_sums(undecided.size());
  if (walks && !circular) {
    // Nearby points walk their samples together, as in the exact path.
    for (std::size_t k = 0; k < undecided.size(); k += kLanes) {
      const std::size_t lanes = std::min(kLanes, undecided.size() - k);
      std::array<double, kLanes> xs{};
      for (std::size_t l = 0; l < lanes; ++l) xs[l] = grid[undecided[k + l]];
      sorted_line_sums(walk, std::span<const double>(xs).first(lanes), std::span<double>(exact_sums).subspan(k, lanes));
    }
  } else {
    for (std::size_t k = 0; k < undecided.size(); ++k) {
      exact_sums[k] = exact_kernel_sum(exact, samples, grid, undecided[k], bandwidth, circular);
    }
  }
  std::size_t next = 0;
  for (std::size_t i = 0; i < grid.size(); ++i) {
    const double x = grid[i];
    if (i == 0) out.peak_position = x;
    if (next < undecided.size() && undecided[next] == i) {
      double density = exact_sums[next++] / norm;
      if (!std::isfinite(density)) density = 0;
      out.densities.push_back(static_cast<float>(density));
      if (density > out.peak_density) {
        out.peak_density = density;
        out.peak_position = x;
      }
    } else {
      out.densities.push_back(static_cast<float>(low[i]));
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
