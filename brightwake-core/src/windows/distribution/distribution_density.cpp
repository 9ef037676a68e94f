// Distribution window: request check, kernel density and grid size.
#include "brightwake/core/windows/distribution/distribution_density.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <iterator>
#include <limits>

#include "brightwake/core/metrics/speed_units.h"
#include "brightwake/core/columns/value_key.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::core {
// The resolution mode as its request reads it: a name, or an object of one name holding null;
// anything else, an object holding another value included, is refused with "expected value".
struct ResolutionModeText {};
}  // namespace bw::core

namespace bw::json {
template <>
struct Codec<core::ResolutionModeText> : Codec<core::DistributionResolutionMode> {
  static bool read_text(core::DistributionResolutionMode& out, TextReader& r) {
    std::size_t index = 0;
    if (!read_enum_text(kNames, index, r, NonNullMember::expected_value)) return false;
    out = static_cast<core::DistributionResolutionMode>(index);
    return true;
  }
};
template <>
struct ShapeOf<core::ResolutionModeText> : ShapeOf<core::DistributionResolutionMode> {};
}  // namespace bw::json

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
  static const json::RecordSpec record_spec = json::RecordSpec("DistributionWindowRequest",
                                            {
                                                field("contractName", &R::contract_name),
                                                field("contractVersion", &R::contract_version),
                                                field("metricKey", &R::metric_key),
                                                field("cropLowPct", &R::crop_low_pct).defaulted(),
                                                field("cropHighPct", &R::crop_high_pct).defaulted(),
                                                field("bandwidthMultiplier", &R::bandwidth_multiplier).defaulted(),
                                                json::FieldDef<R, DistributionResolutionMode, ResolutionModeText>(
                                                    "resolutionMode", &R::resolution_mode),
                                                field("manualGridPoints", &R::manual_grid_points).usize().defaulted(),
                                                field("fleetRoleScope", &R::fleet_role_scope).defaulted(),
                                                field("speedUnit", &R::speed_unit).defaulted(),
                                                field("bearingReference", &R::bearing_reference).defaulted(),
                                            }).count_skipped_nesting();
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
    if (lanes == kLanes) {
      for (; j < stop; ++j) {
        const double at = v[j];
        for (std::size_t i = 0; i < kLanes; ++i) {
          last[i] = kernel_term(x[i], at, h);
          sum[i] += last[i];
        }
      }
    } else {
      for (; j < stop; ++j) {
        const double at = v[j];
        for (std::size_t i = 0; i < lanes; ++i) {
          last[i] = kernel_term(x[i], at, h);
          sum[i] += last[i];
        }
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


// Exact sums of the grid points at the given indices, up to kLanes neighbours of the list at a time.
void exact_sums_at(const KernelSamples& s, std::span<const double> grid, std::span<const std::size_t> at,
                   std::span<double> sums) {
  std::array<double, kLanes> x{}, out{};
  for (std::size_t i = 0; i < at.size(); i += kLanes) {
    const std::size_t lanes = std::min(kLanes, at.size() - i);
    for (std::size_t l = 0; l < lanes; ++l) x[l] = grid[at[i + l]];
    sorted_line_sums(s, std::span<const double>(x).first(lanes), std::span<double>(out).first(lanes));
    for (std::size_t l = 0; l < lanes; ++l) sums[at[i + l]] = out[l];
  }
}

// The certified fast path (on the circle over the shifted values as one line). Each grid point's
// plain sum P is bracketed as |P - A| <= E from a Hermite expansion of boxes of sorted samples;
// where the bracket gives one f32 density the density is settled, otherwise the loose boxes are
// split, and failing that the point is summed exactly. The bracket, with u = 2^-53:
//  - Box: centre c, offsets d = fl(fl(v - c) / h) within r of 0, s = fl(fl(x - c) / h). Taylor in d:
//    exp(-(s - d)^2 / 2) = sum_n d^n / n! He_n(s) exp(-s^2 / 2); the rest after p terms is at most
//    K r^p / sqrt(p!) exp(-(|s| - r)^2 / 4) a sample (Lagrange's rest and Cramer's bound
//    |He_n(y)| <= K sqrt(n!) exp(y^2 / 4), K = 1.086435).
//  - Its rounding: moments M_n = sum d^n / n! within gamma(3n + m) m r^n / n!; He_n by its recurrence
//    within 2n u H_n, H_n the recurrence with |s| and + (a bound of |He_n|); the dot product within
//    (p + 2) u sum |M_n| H_n; exp(-s^2 / 2) within (s^2 / 2 + 4) u (2 ulp for exp, glibc gives 1).
//  - s and d are off from (x - c) / h and (v - c) / h by 2u of themselves, which moves each term's
//    exponent by rho = 2u (|s| + r)^2 and the term by a share expm1(rho).
//  - Boxes past the reach are counted as their sample count times the term at their nearest edge.
//  - A box summed term by term instead (where its expansion is too loose): gamma(m) of the sum, and
//    each term off by (5 a + 4) u of itself (a = z^2 / 2: 5 roundings before exp, 2 ulp of exp) plus
//    2^-1072 where it underflows.
//  - The plain sum itself: gamma(n) of its total plus the same error of each of its n terms (three
//    a sample on the circle).
// Every bound is widened by a few percent and by 4u of A for its own rounding.
constexpr std::size_t kTerms = 16;
static_assert(kTerms % 2 == 0);
using Pair = double __attribute__((vector_size(2 * sizeof(double))));
constexpr std::size_t kNotSplit = static_cast<std::size_t>(-1);
constexpr double kBoxWidth = 0.5;         // bandwidths
constexpr double kCramer = 1.086436;
constexpr double kNarrowestBox = kBoxWidth / 64;
constexpr double kSummedDirectly = 16;       // samples: a box this small is summed term by term
constexpr double kSureReach = 4.0;        // bandwidths past the nearest sample always expanded
constexpr double kLeftOutShare = 0x1p-58;  // past the sure reach, boxes go on until the rest is this small
constexpr double kUnit = 0x1p-53;
constexpr double kUnderflowSlack = 0x1p-1072;
constexpr double kTermExponentLimit = 746;  // a term that is not 0 has z^2 / 2 below 745.2
// Fewer samples a box on average: the kernel is narrow beside their spacing, the exact sums walk
// few terms, and boxes would only cost memory.
constexpr std::size_t kFewestInBox = 16;
// Below this many terms a grid point the exact sums cost little.
constexpr double kFastPathWork = 20000;
// The samples must span fewer bandwidths than this for the offsets to stay far from overflow.
constexpr double kFastPathSpan = 1e12;

constexpr double factorial(std::size_t n) { return n == 0 ? 1.0 : static_cast<double>(n) * factorial(n - 1); }
// 1 / sqrt(kTerms!), a little above.
const double kRestScale = 1.0000001 / std::sqrt(factorial(kTerms));

double gamma_of(double n) { return n * kUnit / (1 - n * kUnit); }

struct HermiteBox {
  std::size_t begin = 0, end = 0;
  double low = 0, high = 0;  // its first and last sample
  double centre = 0, radius = 0, count = 0;
  double rest = 0;  // bound of the expansion's rest, before its factor exp(-(|s| - r)^2 / 4)
  std::array<double, kTerms> moment{}, moment_error{};
  std::size_t split = kNotSplit;  // where its boxes a quarter as wide are kept, once made
};

// How many boxes of kBoxWidth bandwidths the sorted values fill.
std::size_t hermite_box_count(std::span<const double> v, double h) {
  std::size_t count = 0;
  for (std::size_t j = 0; j < v.size(); ++count) {
    const double limit = v[j] + kBoxWidth * h;
    while (j < v.size() && v[j] <= limit) ++j;
  }
  return count;
}

// Boxes of the given width in bandwidths over v[begin, end).
std::vector<HermiteBox> hermite_boxes(std::span<const double> v, std::size_t begin, std::size_t end, double h,
                                      double box_width) {
  std::array<double, kTerms + 1> reciprocal{};
  for (std::size_t n = 1; n <= kTerms; ++n) reciprocal[n] = 1.0 / static_cast<double>(n);
  std::vector<HermiteBox> boxes;
  const double width = box_width * h;
  for (std::size_t j = begin; j < end;) {
    HermiteBox b;
    b.begin = j;
    b.low = v[j];
    const double limit = v[j] + width;
    while (j < end && v[j] <= limit) ++j;
    b.end = j;
    b.high = v[j - 1];
    b.centre = b.low + (b.high - b.low) * 0.5;
    b.count = static_cast<double>(b.end - b.begin);
    // Two samples a step, with the even and the odd powers in separate chains; the power sums are
    // divided by n! (exact in double up to 18!) at the end.
    std::array<Pair, kTerms / 2> even{}, odd{};
    double radius = 0;
    // The powers of two offsets at once; `te` starts at 1 for each lane that holds a sample.
    const auto add_powers = [&](Pair d, Pair te) {
      radius = std::max(radius, std::max(std::abs(d[0]), std::abs(d[1])));
      const Pair square = d * d;
      Pair to = d;
      for (std::size_t i = 0; i < kTerms / 2; ++i) {
        even[i] += te;
        odd[i] += to;
        te *= square;
        to *= square;
      }
    };
    std::size_t k = b.begin;
    for (; k + 1 < b.end; k += 2) add_powers(Pair{(v[k] - b.centre) / h, (v[k + 1] - b.centre) / h}, Pair{1, 1});
    if (k < b.end) add_powers(Pair{(v[k] - b.centre) / h, 0}, Pair{1, 0});
    for (std::size_t i = 0; i < kTerms / 2; ++i) {
      b.moment[2 * i] = (even[i][0] + even[i][1]) / factorial(2 * i);
      b.moment[2 * i + 1] = (odd[i][0] + odd[i][1]) / factorial(2 * i + 1);
    }
    b.radius = radius;
    const double r = radius * (1 + 4 * kUnit);
    double rest = b.count * kCramer * kRestScale;
    for (std::size_t n = 0; n < kTerms; ++n) rest *= r;
    b.rest = rest * (1 + 64 * kUnit);
    double power = b.count;  // m r^n / n!
    for (std::size_t n = 0; n < kTerms; ++n) {
      b.moment_error[n] = 1.01 * gamma_of(static_cast<double>(3 * n) + b.count + 4) * power;
      power *= radius * reciprocal[n + 1] * (1 + 4 * kUnit);
    }
    boxes.push_back(b);
  }
  return boxes;
}

struct Bracket {
  double value = 0, bound = 0;
};

// The box's expansion at s = fl(fl(x - c) / h).
Bracket hermite_box_sum(const HermiteBox& b, double x, double h) {
  const double s = (x - b.centre) / h;
  const double as = std::abs(s);
  double he0 = 1, he1 = s, mag0 = 1, mag1 = as;
  double sum = b.moment[0], magnitude = std::abs(b.moment[0]), moment_part = b.moment_error[0];
  for (std::size_t n = 1; n < kTerms; ++n) {
    sum += b.moment[n] * he1;
    magnitude += std::abs(b.moment[n]) * mag1;
    moment_part += b.moment_error[n] * mag1;
    const double k = static_cast<double>(n);
    const double he2 = s * he1 - k * he0, mag2 = as * mag1 + k * mag0;
    he0 = he1, he1 = he2, mag0 = mag1, mag1 = mag2;
  }
  const double gauss = std::exp(-0.5 * s * s);
  const double r = b.radius * (1 + 4 * kUnit);
  const double outside = std::max(as - r, 0.0);
  const double quarter = std::exp(-0.25 * outside * outside);
  const double rounding =
      gauss * ((3.2 * static_cast<double>(kTerms) + 0.51 * s * s + 8) * kUnit * magnitude + moment_part);
  const double shift = 2.02 * kUnit * (as + r) + 0x1p-1000;
  const double rho = shift * (as + r + shift);
  // exp(-outside^2 / 2 + rho) expm1(rho), simpler for the small rho of the boxes near x.
  const double position = rho < 1e-3 ? b.count * quarter * quarter * rho * 1.002
                                     : b.count * std::exp(-0.5 * outside * outside + 2 * rho);
  const double value = gauss * sum;
  // A gauss that underflows is off by up to 2^-1074 of itself, not by a share.
  return {value, 1.04 * (b.rest * quarter + rounding + position) + 4 * kUnit * std::abs(value) +
                     (b.count + magnitude) * kUnderflowSlack};
}

// The box summed term by term as the plain sum writes its terms, in any order.
Bracket direct_box_sum(std::span<const double> v, const HermiteBox& b, double x, double h) {
  double sum = 0;
  for (std::size_t k = b.begin; k < b.end; ++k) sum += kernel_term(x, v[k], h);
  const double as = std::abs((x - b.centre) / h), r = b.radius;
  const double exponent = std::min(kTermExponentLimit, 0.5 * (as + r) * (as + r) * 1.001 + 1);
  const double share = gamma_of(b.count + 1) + (5.1 * exponent + 4.1) * kUnit;
  return {sum, 1.04 * share * sum + b.count * kUnderflowSlack};
}

// At most this many terms: the farther side of a left-out run of samples at least `distance`
// bandwidths away.
double left_out_bound(double count, double distance) {
  const double d = std::max(distance * (1 - 1e-9), 0.0);
  return 1.01 * count * std::exp(-0.5 * d * d) + count * kUnderflowSlack;
}

struct FastPoint {
  double low = 0, high = 0;  // bounds of the plain sum
  double value = 0;          // the approximation between them
};

// How far a sum may move, roughly, before its f32 density changes: a guide for how tight its bounds
// must be, never the test.
double f32_room(double sum, double norm) {
  const double density = sum / norm;
  const float f = static_cast<float>(density);
  if (!std::isfinite(f)) return 0;
  const double wide = static_cast<double>(f);
  const double up = 0.5 * (wide + static_cast<double>(std::nextafter(f, std::numeric_limits<float>::infinity())));
  const double down = 0.5 * (wide + static_cast<double>(std::nextafter(f, -std::numeric_limits<float>::infinity())));
  return std::max(std::min(up - density, density - down), 0.0) * norm;
}

class HermiteLine {
 public:
  // `plain_terms`: the plain sum's count of terms, at least v.size(); the others each under 2^-1074.
  HermiteLine(std::span<const double> v, double h, double widen, double plain_terms)
      : v_(v), h_(h), widen_(widen), boxes_(hermite_boxes(v, 0, v.size(), h, kBoxWidth)),
        n_(static_cast<double>(v.size())), plain_terms_(plain_terms) {}

  // Bounds of the plain sum at x from the boxes' expansions.
  FastPoint bracket(double x) {
    const std::size_t nb = boxes_.size();
    // The first box whose last sample is at or past x, and its left neighbour: the nearest two.
    const auto it = std::lower_bound(boxes_.begin(), boxes_.end(), x,
                                     [](const HermiteBox& b, double at) { return b.high < at; });
    std::size_t right = static_cast<std::size_t>(it - boxes_.begin());
    std::size_t left = right;  // boxes [left, right) are taken
    double nearest = std::numeric_limits<double>::infinity();
    if (right < nb) nearest = std::min(nearest, distance(boxes_[right], x));
    if (right > 0) nearest = std::min(nearest, distance(boxes_[right - 1], x));
    const double sure = nearest + kSureReach;
    parts_.clear();
    double total = 0;
    const auto take = [&](std::size_t k) {
      const Bracket b = hermite_box_sum(boxes_[k], x, h_);
      parts_.push_back({k, b});
      total += b.value;
    };
    while (left > 0 && distance(boxes_[left - 1], x) <= sure) take(--left);
    while (right < nb && distance(boxes_[right], x) <= sure) take(right++);
    double left_out = 0;
    while (left > 0) {
      const double bound = left_out_bound(static_cast<double>(boxes_[left - 1].end), distance(boxes_[left - 1], x));
      if (bound <= kLeftOutShare * total) {
        left_out += bound;
        break;
      }
      take(--left);
    }
    while (right < nb) {
      const double bound =
          left_out_bound(n_ - static_cast<double>(boxes_[right].begin), distance(boxes_[right], x));
      if (bound <= kLeftOutShare * total) {
        left_out += bound;
        break;
      }
      take(right++);
    }
    left_out_ = left_out;
    return finish();
  }

  // The last point's bounds again, its boxes too loose to settle it within `room` of its sum split
  // into narrower boxes or summed term by term. Near a gap in the samples the sum is small beside the
  // terms of boxes a few bandwidths away, whose expansions converge slowly; the narrower boxes are
  // kept for the next points.
  FastPoint refine(double x, double value, double room) {
    const double fixed = left_out_ + plain_share_ * value * 1.1 + 3 * plain_terms_ * kUnderflowSlack;
    double allowed = 0.8 * (room - 4 * kUnit * value) / (widen_ * 1.02) - fixed;
    if (!(allowed > 0)) return finish();
    std::size_t loose = 0;
    const double even = allowed / static_cast<double>(parts_.size());
    for (const Part& p : parts_) {
      if (p.sum.bound > even) {
        ++loose;
      } else {
        allowed -= p.sum.bound;
      }
    }
    if (!(allowed > 0)) return finish();
    const double target = allowed / static_cast<double>(std::max<std::size_t>(loose, 1));
    for (Part& p : parts_) {
      if (p.sum.bound > even) p.sum = refined_sum(boxes_[p.box], x, target, kBoxWidth);
    }
    return finish();
  }

 private:
  struct Part {
    std::size_t box;
    Bracket sum;
  };

  FastPoint finish() const {
    double value = 0, bound = left_out_;
    for (const Part& p : parts_) value += p.sum.value, bound += p.sum.bound;
    const double plain = plain_share_ * (value + bound) * 1.01 + 3 * plain_terms_ * kUnderflowSlack;
    bound = widen_ * 1.02 * (bound + plain) + 4 * kUnit * std::abs(value);
    if (!(bound < std::numeric_limits<double>::infinity())) return FastPoint{0, bound, value};
    return FastPoint{std::max(value - bound, 0.0), value + bound, value};
  }

  Bracket refined_sum(HermiteBox& b, double x, double target, double width) {
    if (b.count <= kSummedDirectly || width <= kNarrowestBox) return direct_box_sum(v_, b, x, h_);
    if (b.split == kNotSplit) {
      b.split = splits_.size();
      splits_.push_back(hermite_boxes(v_, b.begin, b.end, h_, width * 0.25));
    }
    std::vector<HermiteBox>& parts = splits_[b.split];
    const double share = target / static_cast<double>(parts.size());
    Bracket out;
    for (HermiteBox& part : parts) {
      Bracket e = hermite_box_sum(part, x, h_);
      if (e.bound > share) e = refined_sum(part, x, share, width * 0.25);
      out.value += e.value;
      out.bound += e.bound;
    }
    return out;
  }

  // Bandwidths from x to the box's nearest sample, rounded down a little.
  double distance(const HermiteBox& b, double x) const {
    const double gap = x < b.low ? b.low - x : (x > b.high ? x - b.high : 0.0);
    return gap / h_ * (1 - 4 * kUnit);
  }

  std::span<const double> v_;
  double h_, widen_;
  std::vector<HermiteBox> boxes_;
  std::deque<std::vector<HermiteBox>> splits_;  // a deque: a new split moves no box being summed
  double n_, plain_terms_;
  // The plain sum's rounding as a share of its total.
  double plain_share_ = 1.01 * (gamma_of(plain_terms_) + (5.1 * kTermExponentLimit + 4.1) * kUnit);
  std::vector<Part> parts_;
  double left_out_ = 0;
};

// The density of a plain sum; one that is not a number counts as 0.
double density_of(double sum, double norm) {
  const double density = sum / norm;
  return std::isfinite(density) ? density : 0;
}

// A bound's f32 density; rounding is monotonic, so equal bounds pin down the density between them.
float f32_bound(double sum, double norm) { return static_cast<float>(sum / norm); }

}  // namespace

DistributionDensity distribution_kernel_density(std::span<const double> samples, std::span<const double> grid,
                                                double bandwidth, bool circular, DistributionDensityWork* work) {
  DistributionDensity out;
  out.densities.reserve(grid.size());
  const double norm = static_cast<double>(samples.size()) * bandwidth * kSqrtTwoPi;
  const bool sorted = !samples.empty() && std::isfinite(bandwidth) && bandwidth > 0 &&
                      std::isfinite(samples.front()) && std::isfinite(samples.back()) &&
                      std::is_sorted(samples.begin(), samples.end()) &&
                      std::all_of(grid.begin(), grid.end(), [](double x) { return std::isfinite(x); });
  const bool disjoint_turns = 2 * kKernelReach * bandwidth < kTurn;
  std::vector<double> sums(grid.size());
  const auto peak_of_sums = [&] {
    for (std::size_t i = 0; i < grid.size(); ++i) {
      const double x = grid[i];
      const double density = density_of(sums[i], norm);
      out.densities.push_back(static_cast<float>(density));
      if (i == 0) out.peak_position = x;
      if (density > out.peak_density) {
        out.peak_density = density;
        out.peak_position = x;
      }
    }
  };
  if (!sorted || (circular && !disjoint_turns)) {
    for (std::size_t i = 0; i < grid.size(); ++i) sums[i] = plain_kernel_sum(samples, grid[i], bandwidth, circular);
    peak_of_sums();
    return out;
  }
  const KernelSamples s = kernel_samples(samples, bandwidth);
  // On the circle the bounded sums see the samples at v - 360, v and v + 360 as one sorted line,
  // each shifted value rounded as the plain sum rounds it; those farther than the kernel's reach
  // from every grid point add exactly 0 to the plain sum and under 2^-1074 each to the true one.
  std::vector<double> turned;
  std::span<const double> line_values = samples;
  double grid_low = std::numeric_limits<double>::infinity(), grid_high = -grid_low;
  for (const double x : grid) grid_low = std::min(grid_low, x), grid_high = std::max(grid_high, x);
  if (circular) {
    const double reach = kKernelReach * bandwidth * 1.01;
    for (const double shift : {-kTurn, 0.0, kTurn}) {
      for (const double v : samples) {
        const double at = v + shift;
        if (at >= grid_low - reach && at <= grid_high + reach) turned.push_back(at);
      }
    }
    line_values = turned;
  }
  const double plain_terms = static_cast<double>(samples.size()) * (circular ? 3 : 1);
  const auto exact_sums = [&](std::span<const std::size_t> at) {
    if (!circular) return exact_sums_at(s, grid, at, sums);
    for (const std::size_t i : at) sums[i] = sorted_circle_sum(s, grid[i]);
  };
  const double lowest = std::min(grid_low, line_values.empty() ? grid_low : line_values.front());
  const double highest = std::max(grid_high, line_values.empty() ? grid_high : line_values.back());
  const double span = (highest - lowest) / bandwidth;
  const bool fast = plain_terms * static_cast<double>(grid.size()) >= kFastPathWork && !line_values.empty() &&
                    std::is_sorted(line_values.begin(), line_values.end()) &&
                    static_cast<double>(samples.size()) / norm < 1e300 && std::isfinite(norm) &&
                    std::isfinite(span) && span < kFastPathSpan && (work == nullptr || work->widen >= 1) &&
                    hermite_box_count(line_values, bandwidth) * kFewestInBox <= line_values.size();
  if (!fast) {
    std::vector<std::size_t> every(grid.size());
    for (std::size_t i = 0; i < grid.size(); ++i) every[i] = i;
    exact_sums(every);
    peak_of_sums();
    return out;
  }
  HermiteLine line(line_values, bandwidth, work ? work->widen : 1.0, plain_terms);
  std::vector<double> low(grid.size()), high(grid.size());
  std::vector<std::size_t> exact;
  out.densities.resize(grid.size());
  std::size_t refined = 0;
  for (std::size_t i = 0; i < grid.size(); ++i) {
    FastPoint p = line.bracket(grid[i]);
    float lo = f32_bound(p.low, norm), hi = f32_bound(p.high, norm);
    if (lo != hi) {
      ++refined;
      p = line.refine(grid[i], p.value, f32_room(p.value, norm));
      lo = f32_bound(p.low, norm), hi = f32_bound(p.high, norm);
    }
    low[i] = p.low / norm;
    high[i] = p.high / norm;
    if (lo == hi) {
      out.densities[i] = lo;
    } else {
      exact.push_back(i);
    }
  }
  // The peak: only points whose upper bound reaches the largest lower bound can hold it; their
  // plain sums decide it, the first of the largest keeping it.
  const double reach = grid.empty() ? 0 : *std::max_element(low.begin(), low.end());
  std::vector<std::size_t> candidates;
  for (std::size_t i = 0; i < grid.size(); ++i) {
    if (!(high[i] < reach)) candidates.push_back(i);  // a bound that is not a number keeps the point
  }
  std::vector<std::size_t> summed;
  std::set_union(exact.begin(), exact.end(), candidates.begin(), candidates.end(), std::back_inserter(summed));
  exact_sums(summed);
  for (const std::size_t i : exact) out.densities[i] = static_cast<float>(density_of(sums[i], norm));
  out.peak_position = grid.empty() ? 0 : grid[0];
  for (const std::size_t i : candidates) {
    const double density = density_of(sums[i], norm);
    if (density > out.peak_density) {
      out.peak_density = density;
      out.peak_position = grid[i];
    }
  }
  if (work) {
    work->refined += refined;
    work->summed_exactly += summed.size();
    work->exact_densities += exact.size();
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
